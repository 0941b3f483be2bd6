/*
 * Nudges a frame's sample count so that audio follows a master clock. Differences are summed with
 * exponential decay, and correction starts only after 20 samples and once the average passes the
 * threshold. Reset must run first, because it sets the decay coefficient.
 */
#include "audiosync.h"

#include <algorithm>

namespace velloran {

namespace {
constexpr int kAverageCount = 20;
constexpr double kNoSyncThreshold = 10.0;
constexpr int kMaxCorrectionPercent = 10;
}  // namespace

void TAudioSyncCorrector::Reset(double threshold) {
  FCum = 0;
  FCount = 0;
  FThreshold = threshold;
  // exp(log2(0.01)/20) gives about 0.717.
  FCoef = std::exp(std::log2(0.01) / kAverageCount);
}

int TAudioSyncCorrector::Adjust(int n, double diff, int freq) {
  // An unknown difference, or one of 10 s or more, clears the average and leaves the count
  // unchanged.
  if (std::isnan(diff) || std::fabs(diff) >= kNoSyncThreshold) {
    FCount = 0;
    FCum = 0;
    return n;
  }
  FCum = diff + FCoef * FCum;
  if (FCount < kAverageCount) {
    ++FCount;
    return n;
  }
  const double avg = FCum * (1.0 - FCoef);
  if (std::fabs(avg) < FThreshold) return n;
  // With n=1024, diff=0.01 and freq=48000, wanted is 1504, which is clamped to high=1126 (low is
  // 921).
  const int wanted = n + static_cast<int>(diff * freq);
  const int low = n * (100 - kMaxCorrectionPercent) / 100;
  const int high = n * (100 + kMaxCorrectionPercent) / 100;
  return std::clamp(wanted, low, high);
}

}  // namespace velloran
