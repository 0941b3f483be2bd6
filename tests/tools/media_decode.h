#pragma once
// Decodes a whole media file with plain libavformat/libavcodec and keeps what
// the fixture tests check: per video frame its time and barcode, per audio
// stream its samples as float.
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace velloran::testing {

struct DecodedVideoFrame {
  double seconds = 0;           // presentation time
  std::optional<int> indexY;    // barcode read from the luma plane
  std::optional<int> indexBGRA; // barcode read after conversion to BGRA
};

struct DecodedVideo {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0;
  int height = 0;
  double frameRate = 0;
  bool packetsReordered = false;           // file order differs from presentation order
  std::vector<DecodedVideoFrame> frames;   // in decoder output order
};

struct DecodedAudio {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int sampleRate = 0;
  double firstSeconds = 0;                // time of the first decoded sample
  std::vector<std::vector<float>> channels;
};

struct DecodedMedia {
  double durationSeconds = 0;             // as the demuxer reports it
  std::optional<DecodedVideo> video;
  std::vector<DecodedAudio> audio;        // in stream order
};

// Throws std::runtime_error on any failure.
DecodedMedia DecodeMedia(const std::string& path);

}  // namespace velloran::testing
