// The refresh's timing rules driven by a test time source: late and early drops, resuming
// after a pause, the external clock's speed tuning and playback at double speed.
#include "frametiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clock.h"

namespace velloran {
namespace {

constexpr double kMaxFrameDuration = 3600.0;

TPictureTiming Timing(double gap, double nextGap, double speed = 1, double diff = NAN, bool mayDrop = true) {
  TPictureTiming t;
  t.gap = gap;
  t.nextGap = nextGap;
  t.speed = speed;
  t.diff = diff;
  t.mayDrop = mayDrop;
  return t;
}

TEST(PictureTiming, ShowsWhenDueAndDropsWhatIsTooLate) {
  // The previous picture became due at 10.0; pictures are 40 ms apart.
  struct Case {
    const char* what;
    TPictureTiming timing;
    double now;
    TPictureStep step;
    double frameTimer;
  } cases[] = {
      {"not due yet", Timing(0.04, 0.04), 10.039, TPictureStep::Wait, 10.0},
      {"due", Timing(0.04, 0.04), 10.04, TPictureStep::Show, 10.04},
      {"late, the next one is due too", Timing(0.04, 0.04), 10.09, TPictureStep::Drop, 10.04},
      {"late but frame drop off", Timing(0.04, 0.04, 1, NAN, false), 10.09, TPictureStep::Show, 10.04},
      {"late but the last one queued", Timing(0.04, NAN), 10.09, TPictureStep::Show, 10.04},
      {"far behind: timing restarts now", Timing(0.04, 0.04), 10.5, TPictureStep::Show, 10.5},
      {"video 0.5 s behind the master", Timing(0.04, 0.04, 1, -0.5), 10.05, TPictureStep::Drop, 10.0},
      {"video 0.2 s ahead: shown twice as long", Timing(0.04, 0.04, 1, 0.2), 10.079, TPictureStep::Wait, 10.0},
      {"double speed: due after 20 ms", Timing(0.04, 0.04, 2), 10.02, TPictureStep::Show, 10.02},
      {"double speed: late after 40 ms", Timing(0.04, 0.04, 2), 10.045, TPictureStep::Drop, 10.02},
      {"half speed: not due after 70 ms", Timing(0.04, 0.04, 0.5), 10.07, TPictureStep::Wait, 10.0},
      {"half speed: due after 80 ms", Timing(0.04, 0.04, 0.5), 10.08, TPictureStep::Show, 10.08},
      // 0.1 media seconds behind at double speed is 50 ms of display, past the 40 ms
      // threshold: the picture is shown at once instead of 20 ms later.
      {"double speed, video behind", Timing(0.04, NAN, 2, -0.1), 10.0, TPictureStep::Show, 10.0},
  };
  for (const auto& c : cases) {
    double frameTimer = 10.0;
    EXPECT_EQ(NextPictureStep(frameTimer, c.timing, c.now, kMaxFrameDuration), c.step) << c.what;
    EXPECT_NEAR(frameTimer, c.frameTimer, 1e-9) << c.what;
  }
}

TEST(PictureTiming, PictureDurationFallsBackToTheRecordedDuration) {
  TVideoFrame a, b;
  a.pts = 1.0;
  a.duration = 0.04;
  a.serial = b.serial = 3;
  for (double next : {1.0, 0.9, std::nan("")}) {
    b.pts = next;
    EXPECT_DOUBLE_EQ(PictureDuration(a, b, 10.0), 0.04) << next;
  }
  b.pts = 1.1;
  EXPECT_DOUBLE_EQ(PictureDuration(a, b, 10.0), 1.1 - 1.0);
  b.serial = 4;
  EXPECT_DOUBLE_EQ(PictureDuration(a, b, 10.0), 0.0) << "a new sequence starts at once";
}

TEST(PictureTiming, ResumingAfterALongPauseDropsNothing) {
  double now = 100.0;
  TClock vidclk{[&] { return now; }};
  vidclk.ResetClockOwnSerial();
  double frameTimer = now;  // picture at 4.0 s shown
  vidclk.UpdateClock(4.0, 1);
  now += 0.01;
  vidclk.SetPaused(true);
  now += 10.0;

  const double resumed = ResumeVideoTiming(vidclk, frameTimer, now, true);
  EXPECT_NEAR(resumed, frameTimer + 10.01, 1e-9);
  EXPECT_FALSE(vidclk.Paused());
  EXPECT_NEAR(vidclk.ClockValue(), 4.0, 1e-9) << "the paused time does not move the clock";
  now += 0.02;
  EXPECT_NEAR(vidclk.ClockValue(), 4.02, 1e-9) << "it runs on from where it stopped";
  now -= 0.02;

  // Video a little behind the master (the output ran on while pausing) has no delay, so the
  // paused time would count as lateness and the queued pictures would be dropped.
  const TPictureTiming behind = Timing(0.04, 0.04, 1, -0.05);
  double unadjusted = frameTimer;
  EXPECT_EQ(NextPictureStep(unadjusted, behind, now + 0.03, kMaxFrameDuration), TPictureStep::Drop);
  double adjusted = resumed;
  EXPECT_EQ(NextPictureStep(adjusted, behind, now + 0.03, kMaxFrameDuration), TPictureStep::Show);

  // On time, the following pictures come 40 ms apart again from the resume, none dropped.
  frameTimer = resumed;
  std::vector<double> shown;
  for (int tick = 1; shown.size() < 5 && tick < 100; ++tick) {
    const double t = now + tick * 0.005;
    const TPictureStep step = NextPictureStep(frameTimer, Timing(0.04, 0.04), t, kMaxFrameDuration);
    ASSERT_NE(step, TPictureStep::Drop) << tick;
    if (step == TPictureStep::Show) shown.push_back(t);
  }
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_NEAR(shown[0], resumed + 0.04, 0.0051);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_NEAR(shown[i] - shown[i - 1], 0.04, 0.0051);
}

TEST(PictureTiming, EarlyDropTakesPicturesBehindTheMaster) {
  struct Case {
    double diff, filterDelay;
    bool drop;
  } cases[] = {
      {-0.05, 0.0, true},   // behind: dropped before filtering
      {0.02, 0.0, false},   // ahead: kept
      {0.005, 0.01, true},  // ahead by less than the filter will take
      {-12.0, 0.0, false},  // beyond the no-sync threshold: not corrected
      {NAN, 0.0, false},    // no master yet
  };
  for (const auto& c : cases) EXPECT_EQ(DropBeforeFiltering(c.diff, c.filterDelay), c.drop) << c.diff;
}

TEST(PictureTiming, ExternalClockSpeedFollowsTheQueues) {
  struct Case {
    double speed;
    int video, audio;
    double expected;
  } cases[] = {
      {1.0, 1, 5, 0.999},                         // one queue low: slower
      {1.0, 5, 11, 1.001},                        // one queue above 10: faster
      {1.0, -1, 1, 0.999},                        // only open kinds count
      {1.0, -1, 5, 1.0},    {0.9, 0, 0, 0.9},     // bounds
      {1.01, 20, 20, 1.01}, {0.95, 5, 5, 0.951},  // in between: back towards 1
      {1.005, 5, 5, 1.004},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(TunedExternalSpeed(c.speed, c.video, c.audio), c.expected, 1e-9) << c.speed << " " << c.video;

  // A real-time source whose queues stay at one packet: the clock slows to 0.9 and runs so.
  double now = 50.0;
  TClock extclk{[&] { return now; }};
  extclk.ResetClockOwnSerial();
  extclk.UpdateClock(0.0, 0);
  for (int refresh = 0; refresh < 200; ++refresh) {
    now += 0.005;
    extclk.ChangeClockSpeed(TunedExternalSpeed(extclk.Speed(), 1, 1));
  }
  EXPECT_NEAR(extclk.Speed(), 0.9, 1e-9);
  const double before = extclk.ClockValue();
  now += 10.0;
  EXPECT_NEAR(extclk.ClockValue() - before, 9.0, 1e-6);
}

// The window's Faster button: "setpts=0.5*PTS" with the video clock as master. Pictures
// keep their media times and are shown twice as fast; the video clock reads media time.
TEST(PictureTiming, DoubleSpeedWithTheVideoClockAsMaster) {
  double now = 0.0;
  TClock vidclk{[&] { return now; }};
  vidclk.ResetClockOwnSerial();
  constexpr double kSpeed = 2.0;
  constexpr double kStep = 0.04;
  std::vector<TVideoFrame> pictures(60);
  for (size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].pts = static_cast<double>(i) * kStep;
    pictures[i].duration = kStep;
    pictures[i].speed = kSpeed;
    pictures[i].serial = 1;
  }
  double frameTimer = now;
  vidclk.UpdateClock(0.0, 1);
  vidclk.SetRate(kSpeed);
  size_t shown = 0;
  std::vector<double> times{0.0};
  for (int tick = 1; tick <= 202; ++tick) {  // 1.01 s of refreshes, 5 ms apart
    now = tick * 0.005;
    const TVideoFrame& last = pictures[shown];
    const TVideoFrame& vp = pictures[shown + 1];
    const double gap = PictureDuration(last, vp, kMaxFrameDuration);
    const double nextGap = PictureDuration(vp, pictures[shown + 2], kMaxFrameDuration);
    const TPictureStep step = NextPictureStep(frameTimer, Timing(gap, nextGap, vp.speed), now, kMaxFrameDuration);
    ASSERT_NE(step, TPictureStep::Drop) << now;
    if (step == TPictureStep::Wait) continue;
    vidclk.UpdateClock(vp.pts, vp.serial);
    vidclk.SetRate(vp.speed);
    ++shown;
    times.push_back(now);
  }
  EXPECT_EQ(shown, 50u) << "one second shows two seconds of pictures";
  for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.02, 0.0051) << i;
  // Between pictures the clock runs at the playback speed, in media seconds.
  EXPECT_NEAR(vidclk.ClockValue(), pictures[shown].pts + kSpeed * (now - times.back()), 1e-9);
  EXPECT_NEAR(vidclk.ClockValue(), 2.02, 0.011);
}

}  // namespace
}  // namespace velloran
