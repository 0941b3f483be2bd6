#pragma once
// The refresh's timing rules as plain functions of their inputs, so that they can be driven
// with any time source. Times are monotonic seconds; picture gaps are media seconds, which a
// picture's playback speed turns into seconds of display.
#include <cmath>

#include "clock.h"
#include "framequeue.h"

namespace velloran {

// Media seconds between pictures a and b: their timestamp gap, or a's own duration when the
// gap is not credible; 0 across a serial change.
double PictureDuration(const TVideoFrame& a, const TVideoFrame& b, double maxFrameDuration);

// The delay before the next picture, corrected for diff = video clock - master clock.
double SyncedFrameDelay(double delay, double diff, double maxFrameDuration);

// What the refresh does with the picture at the head of the queue.
enum class TPictureStep { Wait, Show, Drop };

struct TPictureTiming {
  double gap = 0;        // media seconds since the previous picture
  double nextGap = NAN;  // media seconds to the picture after it; NaN when none is queued
  double speed = 1;      // media seconds per second of display
  double diff = NAN;     // video clock - master clock (media seconds); NaN when video is master
  bool mayDrop = true;   // late pictures may be dropped (FrameDrop on, no picture step pending)
};

// Wait while the picture is not due; once due, frameTimer moves to the time it became due
// (never more than 0.1 s behind now) and the picture is shown, or dropped when the next one
// is due as well.
TPictureStep NextPictureStep(double& frameTimer, const TPictureTiming& timing, double now, double maxFrameDuration);

// Resuming after a pause: returns frame_timer moved on by the time since the video clock was
// last set, so the paused time does not count as lateness, and restarts the video clock from
// the value it stopped at (unpausing it when `unpause`).
double ResumeVideoTiming(TClock& vidclk, double frameTimer, double now, bool unpause);

// A decoded picture `diff` seconds ahead of the master clock (negative: behind) is dropped
// before filtering when it is behind by more than the filter delay.
bool DropBeforeFiltering(double diff, double filterDelay);

// The external clock's next speed for a real-time source: slower while a queue runs low,
// faster while one fills up, else back towards 1. A count below 0 is a kind not open.
double TunedExternalSpeed(double speed, int videoPackets, int audioPackets);

}  // namespace velloran
