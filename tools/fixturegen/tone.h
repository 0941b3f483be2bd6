#pragma once
// Audio content: a mono signal copied to the first channels of each frame,
// silence on the rest.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace velloran::fixtures {

class Synth {
 public:
  // `channels` is how many leading channels carry the signal; 0 means all.
  explicit Synth(int channels) : channels_(channels) {}
  virtual ~Synth() = default;

  // Fills every sample of `frame` (s16, s32, flt, packed or planar), whose
  // first sample is number `firstSample` of the stream. Samples depend only
  // on their number, so output does not drift or depend on frame size.
  void Fill(AVFrame* frame, int64_t firstSample) const;

  // Value of sample `n` in [-1, 1].
  virtual double Sample(int64_t n) const = 0;

 private:
  int channels_;
};

// A steady sine.
class ToneSynth final : public Synth {
 public:
  ToneSynth(int frequencyHz, int sampleRate, double amplitude, int channels = 0);

  double Sample(int64_t n) const override;

 private:
  int frequencyHz_;
  int sampleRate_;
  double amplitude_;
};

// Silence with a short sine burst every period, the first one period in.
// Each burst starts at phase 0 on the sample where its period begins.
class ClickSynth final : public Synth {
 public:
  ClickSynth(int sampleRate, int periodMs, int clickMs, int frequencyHz, double amplitude);

  double Sample(int64_t n) const override;

 private:
  int sampleRate_;
  int64_t period_;  // in samples
  int64_t length_;  // in samples
  int frequencyHz_;
  double amplitude_;
};

}  // namespace velloran::fixtures
