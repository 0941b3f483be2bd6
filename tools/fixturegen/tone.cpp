/*
 * Synth::Fill asks the subclass's Sample for the value of each sample number and writes it into an
 * FFmpeg audio frame as s16, s32 or float, packed or planar, with the value on the sounding
 * channels and zero on the others. ToneSynth gives a steady sine. ClickSynth gives a first period
 * of silence, then a sine burst at the start of each later period. Both reach sin through Sine,
 * which reduces n times the frequency modulo the rate in integers, so a sample's value does not
 * lose precision far into the stream.
 */
#include "tone.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace velloran::fixtures {
namespace {

// sin(2 pi f n / rate) with the phase reduced exactly in integers first.
double Sine(int64_t n, int frequencyHz, int sampleRate) {
  // Example: n = 48000, f = 1000, rate 48000 gives 48,000,000 % 48000 = 0, so phase 0 exactly; n *
  // frequencyHz must fit in int64.
  const int64_t cycle = (n * frequencyHz) % sampleRate;
  return std::sin(2.0 * std::numbers::pi * static_cast<double>(cycle) / sampleRate);
}

}  // namespace

void Synth::Fill(AVFrame* frame, int64_t firstSample) const {
  const int channels = frame->ch_layout.nb_channels;
  // A channels_ of 0, or one not below the frame's count, sounds every channel; channels_ = 1 on a
  // stereo frame sounds only channel 0.
  const int sounding = channels_ > 0 && channels_ < channels ? channels_ : channels;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  for (int i = 0; i < frame->nb_samples; ++i) {
    const double value = Sample(firstSample + i);
    for (int c = 0; c < channels; ++c) {
      const double v = c < sounding ? value : 0.0;
      // Packed formats interleave channels in plane 0, so sample i of channel c sits at i *
      // channels + c; planar formats use index i in plane c.
      const size_t slot = planar ? static_cast<size_t>(i) : static_cast<size_t>(i * channels + c);
      uint8_t* base = frame->extended_data[planar ? c : 0];
      switch (format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          reinterpret_cast<int16_t*>(base)[slot] = static_cast<int16_t>(std::lround(v * 32767.0));
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          reinterpret_cast<int32_t*>(base)[slot] = static_cast<int32_t>(std::lround(v * 2147483647.0));
          break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(base)[slot] = static_cast<float>(v); break;
        default:
          throw std::invalid_argument("synth cannot write sample format " +
                                      std::string(av_get_sample_fmt_name(format)));
      }
    }
  }
}

ToneSynth::ToneSynth(int frequencyHz, int sampleRate, double amplitude, int channels)
    : Synth(channels), frequencyHz_(frequencyHz), sampleRate_(sampleRate), amplitude_(amplitude) {
  if (frequencyHz <= 0 || sampleRate <= 0) throw std::invalid_argument("bad tone parameters");
}

double ToneSynth::Sample(int64_t n) const { return amplitude_ * Sine(n, frequencyHz_, sampleRate_); }

ClickSynth::ClickSynth(int sampleRate, int periodMs, int clickMs, int frequencyHz, double amplitude)
    : Synth(0),
      sampleRate_(sampleRate),
      period_(int64_t{sampleRate} * periodMs / 1000),
      length_(int64_t{sampleRate} * clickMs / 1000),
      frequencyHz_(frequencyHz),
      amplitude_(amplitude) {
  if (sampleRate <= 0 || frequencyHz <= 0 || length_ <= 0 || length_ >= period_ ||
      int64_t{sampleRate} * periodMs % 1000 != 0) {
    throw std::invalid_argument("bad click parameters");
  }
}

double ClickSynth::Sample(int64_t n) const {
  const int64_t at = n % period_;
  // With period 24000 and length 480, sample 24100 has at = 100 and sounds, while 24500 and
  // anything below 24000 are silent; passing `at` restarts each burst at phase 0.
  if (n < period_ || at >= length_) return 0.0;
  return amplitude_ * Sine(at, frequencyHz_, sampleRate_);
}

}  // namespace velloran::fixtures
