#pragma once
// Audio content: a sine tone, identical on every channel.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace velloran::fixtures {

class ToneSynth {
 public:
  ToneSynth(int frequencyHz, int sampleRate, double amplitude);

  // Fills every sample of `frame` (s16, s16p, flt or fltp), whose first sample
  // is number `firstSample` of the stream. The phase depends only on the sample
  // number, so output does not drift or depend on frame size.
  void Fill(AVFrame* frame, int64_t firstSample) const;

 private:
  double Sample(int64_t n) const;

  int frequencyHz_;
  int sampleRate_;
  double amplitude_;
};

}  // namespace velloran::fixtures
