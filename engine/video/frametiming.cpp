/*
 * Timing rules for the picture refresh, written as plain functions of their inputs.
 * PictureDuration gives the gap between pictures, and SyncedFrameDelay corrects that gap against
 * the master clock. NextPictureStep uses both to decide whether the head picture waits, shows or
 * drops, advancing the caller's frame timer. The remaining functions handle resuming after a
 * pause, dropping a picture before filtering, and stepping the external clock's speed for
 * real-time sources.
 */
#include "frametiming.h"

#include <algorithm>
#include <cmath>

namespace velloran {

namespace {
constexpr double kSyncThresholdMin = 0.04;
constexpr double kSyncThresholdMax = 0.1;  // also the catch-up limit of frame_timer
constexpr double kFrameDuplicationThreshold = 0.1;
constexpr double kNoSyncThreshold = 10.0;
constexpr double kDriftTolerance = 0.010;
constexpr double kDriftGain = 0.25;
constexpr double kExternalSpeedMin = 0.900;
constexpr double kExternalSpeedMax = 1.010;
constexpr double kExternalSpeedStep = 0.001;
constexpr int kQueueLowMark = 2;
constexpr int kQueueHighMark = 10;
}  // namespace

double PictureDuration(const TVideoFrame& a, const TVideoFrame& b, double maxFrameDuration) {
  // Across a serial change the previous picture's timing means nothing, so the new picture is not
  // held back.
  if (a.serial != b.serial) return 0;
  const double d = b.pts - a.pts;
  // Example: a.pts 1.00 and b.pts 0.96 give d = -0.04, so a's own duration is used.
  if (std::isnan(d) || d <= 0 || d > maxFrameDuration) return a.duration;
  return d;
}

double SyncedFrameDelay(double delay, double diff, double maxFrameDuration) {
  // The threshold is the delay clamped to 0.04..0.1. A delay of 0.033 gives 0.04, and a delay of
  // 0.2 gives 0.1.
  const double threshold = std::max(kSyncThresholdMin, std::min(kSyncThresholdMax, delay));
  if (std::isnan(diff) || std::fabs(diff) >= maxFrameDuration) return delay;
  // Example: video behind by 0.06 with a delay of 0.04 gives max(0, -0.02) = 0, so the picture
  // shows at once.
  if (diff <= -threshold) return std::max(0.0, delay + diff);
  // A long picture absorbs the lead itself; a short one is doubled instead.
  if (diff >= threshold && delay > kFrameDuplicationThreshold) return delay + diff;
  if (diff >= threshold) return 2 * delay;
  // Inside the threshold a drifting master (every audio device runs on its own clock) is
  // followed gently, so the error does not settle at the threshold.
  if (std::fabs(diff) > kDriftTolerance) return std::max(0.0, delay + diff * kDriftGain);
  return delay;
}

TPictureStep NextPictureStep(double& frameTimer, const TPictureTiming& timing, double now, double maxFrameDuration) {
  // Sync works on seconds of display: a lead of 0.2 media seconds at double speed is 0.1 s.
  const double speed = timing.speed > 0 ? timing.speed : 1.0;
  const double delay = SyncedFrameDelay(timing.gap / speed, timing.diff / speed, maxFrameDuration);
  if (now < frameTimer + delay) return TPictureStep::Wait;
  frameTimer += delay;
  // When the timer lags now by more than 0.1 s, it snaps to now, so later pictures do not all fall
  // due at once.
  if (delay > 0 && now - frameTimer > kSyncThresholdMax) frameTimer = now;
  if (timing.mayDrop && !std::isnan(timing.nextGap) && now > frameTimer + timing.nextGap / speed)
    return TPictureStep::Drop;
  return TPictureStep::Show;
}

double ResumeVideoTiming(TClock& vidclk, double frameTimer, double now, bool unpause) {
  const double resumed = frameTimer + now - vidclk.LastUpdated();
  const double value = vidclk.ClockValue();  // read while paused: where it stopped
  if (unpause) vidclk.SetPaused(false);
  vidclk.UpdateClock(value, vidclk.Serial());
  return resumed;
}

bool DropBeforeFiltering(double diff, double filterDelay) {
  // Example: a diff of 0.01 with a filter delay of 0.02 gives -0.01, so the picture is dropped.
  return !std::isnan(diff) && std::fabs(diff) < kNoSyncThreshold && diff - filterDelay < 0;
}

double TunedExternalSpeed(double speed, int videoPackets, int audioPackets) {
  const auto low = [](int packets) { return packets >= 0 && packets <= kQueueLowMark; };
  const auto high = [](int packets) { return packets > kQueueHighMark; };
  // A low queue wins over a high one.
  if (low(videoPackets) || low(audioPackets)) return std::max(kExternalSpeedMin, speed - kExternalSpeedStep);
  if (high(videoPackets) || high(audioPackets)) return std::min(kExternalSpeedMax, speed + kExternalSpeedStep);
  if (speed == 1.0) return speed;
  // Steps 0.001 towards 1, so 0.950 becomes 0.951 and 1.005 becomes 1.004.
  return speed + kExternalSpeedStep * (1.0 - speed) / std::fabs(1.0 - speed);
}

}  // namespace velloran
