#pragma once
// Description of one stream found at open: decoder name and metadata lines.
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace velloran {

class TAVStreamProperties {
 public:
  explicit TAVStreamProperties(AVStream* stream);

  AVStream* Stream() const { return FStream; }
  const std::vector<std::string>& Metas() const { return FMetas; }
  void SetMetas(const std::vector<std::string>& metas) { FMetas = metas; }
  const std::string& CodecName() const { return FCodecName; }

 private:
  AVStream* FStream;  // owned by the format context
  std::vector<std::string> FMetas;
  std::string FCodecName;
};

}  // namespace velloran
