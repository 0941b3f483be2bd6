#include "tone.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace velloran::fixtures {

ToneSynth::ToneSynth(int frequencyHz, int sampleRate, double amplitude)
    : frequencyHz_(frequencyHz), sampleRate_(sampleRate), amplitude_(amplitude) {
  if (frequencyHz <= 0 || sampleRate <= 0) throw std::invalid_argument("bad tone parameters");
}

double ToneSynth::Sample(int64_t n) const {
  // Reduce the phase exactly in integers before going to floating point.
  const int64_t cycle = (n * frequencyHz_) % sampleRate_;
  return amplitude_ * std::sin(2.0 * std::numbers::pi * static_cast<double>(cycle) / sampleRate_);
}

void ToneSynth::Fill(AVFrame* frame, int64_t firstSample) const {
  const int channels = frame->ch_layout.nb_channels;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  for (int i = 0; i < frame->nb_samples; ++i) {
    const double value = Sample(firstSample + i);
    const auto s16 = static_cast<int16_t>(std::lround(value * 32767.0));
    const auto flt = static_cast<float>(value);
    for (int c = 0; c < channels; ++c) {
      const size_t slot = planar ? static_cast<size_t>(i) : static_cast<size_t>(i * channels + c);
      uint8_t* base = frame->extended_data[planar ? c : 0];
      switch (format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          reinterpret_cast<int16_t*>(base)[slot] = s16;
          break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
          reinterpret_cast<float*>(base)[slot] = flt;
          break;
        default:
          throw std::invalid_argument("tone synth cannot write sample format " +
                                      std::string(av_get_sample_fmt_name(format)));
      }
    }
  }
}

}  // namespace velloran::fixtures
