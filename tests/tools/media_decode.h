#pragma once
// Decodes a whole media file with plain libavformat/libavcodec and keeps what
// the fixture tests check: per video frame its time, barcode and brightness,
// per audio stream its samples as float.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace velloran::testing {

struct DecodedVideoFrame {
  double seconds = 0;                   // presentation time
  std::optional<int> indexY;            // barcode read from the luma plane
  std::optional<int> indexBGRA;         // barcode read after conversion to BGRA
  double meanLuma = 0;                  // 0-255, over the BGRA picture below the barcode band
  std::array<uint8_t, 4> centreBGRA{};  // the BGRA pixel in the middle of the picture
};

struct DecodedVideo {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0;
  int height = 0;
  double frameRate = 0;
  bool packetsReordered = false;          // file order differs from presentation order
  std::vector<DecodedVideoFrame> frames;  // in decoder output order
};

struct DecodedAudio {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int sampleRate = 0;
  double firstSeconds = 0;  // time of the first decoded sample
  std::vector<std::vector<float>> channels;
  int packets = 0;
  int rejectedPackets = 0;  // see DecodeOptions::countAudioErrors
};

struct DecodedMedia {
  double durationSeconds = 0;  // as the demuxer reports it
  std::optional<DecodedVideo> video;
  std::vector<DecodedAudio> audio;  // in stream order
  int undecodableStreams = 0;       // see DecodeOptions::skipUndecodable
};

struct DecodeOptions {
  bool skipUndecodable = false;   // leave out audio/video streams no decoder takes instead of failing
  bool countAudioErrors = false;  // count audio packets the decoder rejects instead of failing
};

// Throws std::runtime_error on any failure the options do not excuse.
DecodedMedia DecodeMedia(const std::string& path, const DecodeOptions& options = {});

// Frequency from rising zero crossings, over the middle 80 % of the signal so
// encoder start-up and padding do not count; 0 for fewer than two crossings.
double ToneFrequency(const std::vector<float>& samples, int sampleRate);
float Peak(const std::vector<float>& samples);

}  // namespace velloran::testing
