#pragma once
// Collects what one player outputs (interleaved 16-bit stereo at 44.1 kHz) and measures it.
#include <cstdint>
#include <mutex>
#include <vector>

#include "player.h"

namespace velloran::testing {

// Filled from SDL's audio thread.
struct TAudioCapture {
  static constexpr int kRate = 44100;
  void Attach(TAVPlayer& player) {
    player.OnAudioBuffer = [this](TAVPlayer*, uint8_t* data, int size) {
      std::lock_guard lock(Lock);
      const auto* samples = reinterpret_cast<const int16_t*>(data);
      Samples.insert(Samples.end(), samples, samples + size / 2);
    };
  }
  size_t Frames() {
    std::lock_guard lock(Lock);
    return Samples.size() / 2;
  }
  // Tone frequency of the left channel over the last `frames` frames (upward zero crossings).
  double RecentFrequency(size_t frames) {
    std::lock_guard lock(Lock);
    const size_t total = Samples.size() / 2;
    if (total < frames + 1) return 0;
    int crossings = 0;
    for (size_t i = total - frames; i < total; ++i)
      if (Samples[2 * (i - 1)] < 0 && Samples[2 * i] >= 0) ++crossings;
    return crossings * static_cast<double>(kRate) / static_cast<double>(frames);
  }
  std::mutex Lock;
  std::vector<int16_t> Samples;
};

}  // namespace velloran::testing
