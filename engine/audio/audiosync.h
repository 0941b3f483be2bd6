#pragma once
// Sample-count correction that lets audio follow a master clock other than its own.
#include <cmath>

namespace velloran {

class TAudioSyncCorrector {
 public:
  // threshold: seconds of average drift tolerated before correcting (device buffer length).
  void Reset(double threshold);
  // n: samples in the frame; diff: audio clock minus master clock (NaN when unknown);
  // freq: the frame's sample rate. Returns the wanted sample count, within ±10 %.
  int Adjust(int n, double diff, int freq);

  double Coefficient() const { return FCoef; }
  int AverageCount() const { return FCount; }

 private:
  double FCum = 0;
  double FCoef = 0;
  double FThreshold = 0;
  int FCount = 0;
};

}  // namespace velloran
