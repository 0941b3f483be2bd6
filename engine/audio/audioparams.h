#pragma once
// Audio formats: a sample format, rate and channel layout, and the checks on them.
#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace velloran {

struct TAudioParams {
  int freq = 0;
  int channels = 0;
  uint64_t channel_layout = 0;  // channel mask; 0 = unspecified
  AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
  int frame_size = 0;  // bytes of one sample for all channels
  int bytes_per_sec = 0;
};

// Whether two formats need a new graph: mono formats are compared in packed form.
bool AudioFormatsDiffer(AVSampleFormat fmt1, int channels1, AVSampleFormat fmt2, int channels2);
// The layout mask when it is set and has `channels` channels, else 0.
uint64_t ValidChannelLayout(uint64_t layout, int channels);
// The mask of a frame's or codec's layout, 0 when it is not a native-order layout.
uint64_t LayoutMask(const AVChannelLayout& layout);

// Rates and channel counts the output can be resampled from. A damaged header can announce
// billions of samples per second, or one, and resampling either to the device rate takes
// seconds and gigabytes (a 1 Hz frame of 4096 samples becomes 180 million at 44.1 kHz).
inline constexpr int kMinSourceSampleRate = 1000;
inline constexpr int kMaxSourceSampleRate = 768000;
inline constexpr int kMaxSourceChannels = 64;
bool PlausibleAudioFormat(int sampleRate, int channels);

}  // namespace velloran
