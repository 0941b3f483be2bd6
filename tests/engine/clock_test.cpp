/*
 * Tests TClock against a hand-driven time source: each clock reads the fixture's now through a
 * lambda, so moving now stands in for waiting. A clock is reset either against a shared serial,
 * such as a packet queue's, or against its own. It is then given a pts and serial with UpdateClock
 * and read with ClockValue. Rate and speed multiply how fast it runs, pausing freezes it, and
 * FollowClock copies a leader's rate and, when far off, its value. A last test checks how
 * SyncedFrameDelay stretches or cuts a picture's delay by the video's distance from the master
 * clock.
 */
#include "clock.h"
#include "frametiming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace velloran {
namespace {

struct ClockTest : ::testing::Test {
  double now = 100.0;
  std::atomic<int> queueSerial{1};
  // Reading now through this lambda lets each test move the clock's time by plain assignment.
  TClock clock{[this] { return now; }};
};

TEST_F(ClockTest, AdvancesWithTimeAtItsSpeed) {
  clock.ResetClock(&queueSerial);
  EXPECT_TRUE(std::isnan(clock.ClockValue())) << "reset clocks have no value";
  clock.UpdateClock(5.0, 1);
  now += 2.0;
  // Set to 5.0 at time 100; two seconds later the clock reads 5 + 2 = 7.
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 7.0);
  clock.ChangeClockSpeed(0.5);
  now += 2.0;
  // At speed 0.5 the next two seconds add only one: 7 + 2 * 0.5 = 8, so the value at the speed
  // change is kept.
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 8.0);
  clock.SetPaused(true);
  now += 5.0;
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 7.0) << "a paused clock reads its last pts";
}

TEST_F(ClockTest, RunsAtThePlaybackRateTimesItsSpeed) {
  clock.ResetClockOwnSerial();
  clock.UpdateClock(10.0, 1);
  clock.SetRate(2.0);
  now += 1.0;
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 12.0) << "two media seconds per second";
  clock.SetRate(0.5);
  now += 2.0;
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 13.0) << "a rate change keeps the value so far";
  clock.ChangeClockSpeed(0.9);
  now += 1.0;
  // Value and time are carried over at each change: 13 + 1 s * 0.5 rate * 0.9 speed = 13.45.
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 13.45);

  TClock follower{[this] { return now; }};
  follower.ResetClockOwnSerial();
  follower.UpdateClock(13.0, 1);
  follower.FollowClock(clock);
  EXPECT_DOUBLE_EQ(follower.Rate(), 0.5) << "a follower runs at its leader's rate";
  clock.ResetClockOwnSerial();
  // Resetting puts the rate back to 1.0 even after a follow or SetRate.
  EXPECT_DOUBLE_EQ(clock.Rate(), 1.0);
}

TEST_F(ClockTest, IsInvalidWhileItsSerialIsNotTheQueues) {
  clock.ResetClock(&queueSerial);
  clock.UpdateClock(1.0, 1);
  // The clock still holds serial 1, so it reads NaN until it is updated with the new serial.
  queueSerial = 2;  // a seek started a new packet sequence
  EXPECT_TRUE(std::isnan(clock.ClockValue()));
  TClock own{[this] { return now; }};
  own.ResetClockOwnSerial();
  // Serial 9 need not match anything here, because the clock compares against its own serial.
  own.UpdateClock(3.0, 9);
  EXPECT_DOUBLE_EQ(own.ClockValue(), 3.0) << "a self-referenced clock is always valid";
}

TEST_F(ClockTest, FollowsALeaderOnlyWhenFarApartOrUnset) {
  TClock leader{[this] { return now; }};
  leader.ResetClockOwnSerial();
  leader.UpdateClock(20.0, 4);
  clock.ResetClockOwnSerial();
  clock.FollowClock(leader);
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 20.0) << "unset follower takes the leader's value";
  clock.UpdateClock(25.0, 4);
  clock.FollowClock(leader);
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 25.0) << "5 s apart is left alone";
  clock.UpdateClock(40.0, 4);
  clock.FollowClock(leader);
  // 40 against the leader's 20 is 20 s apart, past the 10 s limit, so the follower takes the
  // leader's value.
  EXPECT_DOUBLE_EQ(clock.ClockValue(), 20.0) << "more than 10 s apart is reset";
}

}  // namespace
}  // namespace velloran

namespace velloran {
namespace {

TEST(FrameDelay, FollowsTheMasterClock) {
  struct Case {
    double delay, diff, expected;
  } cases[] = {
      {0.04, 0.2, 0.08},      // video ahead, short pictures: shown twice as long
      {0.2, 0.2, 0.4},        // video ahead, long pictures: wait the lead
      {0.04, -0.5, 0.0},      // video behind: shown at once
      {0.04, -0.03, 0.0325},  // drift inside the threshold is followed gently
      {0.04, 0.005, 0.04},    // a few milliseconds are left alone
      {0.04, 12.0, 0.04},     // beyond the credible gap: no correction
      {0.04, std::nan(""), 0.04},
  };
  // The third argument, 10.0, is the largest credible gap: a difference of 12 s lies beyond it and
  // leaves the delay as given, and so does a NaN difference when there is no master.
  for (const auto& c : cases) EXPECT_NEAR(SyncedFrameDelay(c.delay, c.diff, 10.0), c.expected, 1e-9) << c.diff;
}

}  // namespace
}  // namespace velloran
