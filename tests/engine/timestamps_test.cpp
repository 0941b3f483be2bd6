// The rules that put a source's times on one timeline: packet times joined across restarts and
// jumps, sound stamped by its samples where the container's times lie.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "packettimeline.h"
#include "soundtimes.h"

namespace velloran {
namespace {

// Pushes frames of `length` seconds with the given container times, then finishes.
std::vector<double> StampSound(const std::vector<double>& times, double length, double reference = NAN) {
  TSoundTimes sound;
  sound.Restart(reference);
  std::vector<double> stamps;
  for (double t : times) {
    sound.Push(t, length);
    while (sound.Ready()) stamps.push_back(sound.Pop());
  }
  sound.Finish();
  while (sound.Ready()) stamps.push_back(sound.Pop());
  return stamps;
}

std::vector<double> Steps(double start, double step, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(start + step * i);
  return times;
}

constexpr double kFrame = 1024.0 / 48000;

TEST(SoundTimesTest, SamplesDecideWhereTheContainerTimesLie) {
  struct TCase {
    const char* name;
    std::vector<double> times;
    double reference;
    std::vector<double> expected;  // empty: contiguous from expectedStart
    double expectedStart;
  };
  // Times racing ahead 16 times faster than the sound, and jumping back by seconds at "page"
  // starts, from a first time seconds before the pictures.
  std::vector<double> lying;
  for (int page = 0; page < 6; ++page)
    for (int i = 0; i < 10; ++i) lying.push_back(-4.3 + page * 0.5 + i * 16 * kFrame);
  std::vector<double> backwards = Steps(0, kFrame, 20);
  backwards[5] -= 1.33;
  backwards[6] -= 0.33;
  std::vector<double> jitter = Steps(1.0, kFrame, 20);
  for (size_t i = 0; i < jitter.size(); ++i) jitter[i] += (i % 2 == 0 ? 0.015 : -0.015);
  // Short blocks: pairs of frames agree with each other, the pairs race ahead.
  std::vector<double> pairs;
  for (int k = 0; k < 15; ++k) {
    pairs.push_back(0.5 + k * 0.34);
    pairs.push_back(0.5 + k * 0.34 + kFrame);
  }
  const std::vector<TCase> cases = {
      {"consistent times are kept", Steps(0.5, kFrame, 20), 0.0, {}, 0.5},
      {"times that race ahead and jump back are noise", lying, 0.033, {}, 0.033},
      {"times that go back never move the sound back", backwards, NAN, {}, 0.0},
      {"jitter within the tolerance is noise", jitter, NAN, {}, 1.015},
      {"frames that agree in pairs only are noise", pairs, 0.5, {}, 0.5},
      {"no time at all starts at the reference", std::vector<double>(8, NAN), 2.0, {}, 2.0},
  };
  for (const TCase& c : cases) {
    const std::vector<double> stamps = StampSound(c.times, kFrame, c.reference);
    ASSERT_EQ(stamps.size(), c.times.size()) << c.name;
    for (size_t i = 0; i < stamps.size(); ++i)
      EXPECT_NEAR(stamps[i], c.expectedStart + i * kFrame, 1e-9) << c.name << ", frame " << i;
  }
}

TEST(SoundTimesTest, AConfirmedForwardJumpIsAHoleWhereItIs) {
  std::vector<double> times = Steps(0, kFrame, 20);
  for (size_t i = 8; i < times.size(); ++i) times[i] += 1.1;  // nothing from frame 8's start for 1.1 s
  std::vector<double> once = Steps(0, kFrame, 20);
  once[8] += 1.1;  // one frame out of line: not a hole
  const std::vector<double> hole = StampSound(times, kFrame);
  const std::vector<double> noise = StampSound(once, kFrame);
  ASSERT_EQ(hole.size(), 20u);
  ASSERT_EQ(noise.size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(hole[i], times[i], 1e-9) << "frame " << i;
    EXPECT_NEAR(noise[i], i * kFrame, 1e-9) << "frame " << i;
  }
}

// Sound that jumps past where the pictures end, at the end of a file, is no hole.
TEST(SoundTimesTest, AJumpBeyondThePicturesIsNoise) {
  std::vector<double> times = Steps(0, kFrame, 20);
  for (size_t i = 15; i < times.size(); ++i) times[i] += 11.0;
  TSoundTimes sound;
  sound.Restart(NAN);
  sound.SetPicturesReach(8.0);
  std::vector<double> stamps;
  for (double t : times) {
    sound.Push(t, kFrame);
    while (sound.Ready()) stamps.push_back(sound.Pop());
  }
  sound.Finish();
  while (sound.Ready()) stamps.push_back(sound.Pop());
  ASSERT_EQ(stamps.size(), times.size());
  EXPECT_NEAR(stamps.back(), 19 * kFrame, 1e-9);
}

TEST(SoundTimesTest, DecidesWithinHalfASecondOfSound) {
  TSoundTimes sound;
  sound.Restart(NAN);
  sound.Push(0, kFrame);
  sound.Push(1, kFrame);  // contradicts the first: which to believe needs no more frames
  EXPECT_TRUE(sound.Ready());
  TSoundTimes sparse;  // times on every frame but the first few: the first waits, within bounds
  sparse.Restart(NAN);
  sparse.Push(0, kFrame);
  for (int i = 0; i < 30 && !sparse.Ready(); ++i) sparse.Push(NAN, kFrame);
  EXPECT_TRUE(sparse.Ready());
  EXPECT_LE(sparse.Waiting() * kFrame, TSoundTimes::kMaxWait + kFrame);
}

// Offers packets of one stream; returns the offsets they were queued with, in order.
struct TJoiner {
  TPacketTimeline timeline;
  std::vector<std::vector<double>> queued{2};  // continuous times per stream
  std::vector<double> held{NAN, NAN};

  void Offer(int stream, double dts, double duration) {
    if (!std::isnan(held[static_cast<size_t>(stream)])) {
      timeline.Decide(stream, {dts, duration});
      queued[static_cast<size_t>(stream)].push_back(held[static_cast<size_t>(stream)] + timeline.Offset(stream));
      held[static_cast<size_t>(stream)] = NAN;
    }
    if (timeline.Offer(stream, {dts, duration}) == TPacketTimeline::TVerdict::Hold) {
      held[static_cast<size_t>(stream)] = dts;
      return;
    }
    queued[static_cast<size_t>(stream)].push_back(dts + timeline.Offset(stream));
  }
  void End() {
    for (int stream = 0; stream < 2; ++stream)
      if (!std::isnan(held[static_cast<size_t>(stream)])) {
        timeline.Decide(stream, {});
        queued[static_cast<size_t>(stream)].push_back(held[static_cast<size_t>(stream)] + timeline.Offset(stream));
      }
  }
};

bool Increasing(const std::vector<double>& times) {
  for (size_t i = 1; i < times.size(); ++i)
    if (times[i] <= times[i - 1]) return false;
  return true;
}

// Two recordings joined: both streams run 0 -> 2 s and start again at 0.
TEST(PacketTimelineTest, ARestartInBothStreamsContinuesTheTimeline) {
  TJoiner joiner;
  for (int run = 0; run < 2; ++run)
    for (int i = 0; i < 50; ++i) {
      joiner.Offer(0, i * 0.04, 0.04);
      joiner.Offer(1, i * 0.04 + 0.01, 0.04);
    }
  joiner.End();
  ASSERT_EQ(joiner.queued[0].size(), 100u);
  ASSERT_EQ(joiner.queued[1].size(), 100u);
  EXPECT_TRUE(Increasing(joiner.queued[0]));
  EXPECT_TRUE(Increasing(joiner.queued[1]));
  EXPECT_NEAR(joiner.queued[0][50], 2.0, 0.02) << "the second run follows the first";
  EXPECT_NEAR(joiner.queued[1][50] - joiner.queued[0][50], 0.01, 1e-9) << "both streams moved alike";
  EXPECT_EQ(joiner.timeline.SegmentCount(), 2);
  EXPECT_NEAR(joiner.timeline.RawTime(3.0), 1.0, 0.02) << "a seek to 3 s goes to 1 s of the second run";
  EXPECT_NEAR(joiner.timeline.RawTime(1.0), 1.0, 1e-9);
}

TEST(PacketTimelineTest, TimesThatJumpWithoutGoingOnAndHolesStayAsTheyAre) {
  TJoiner joiner;
  std::vector<double> expected;
  for (int i = 0; i < 60; ++i) {
    // Every tenth packet jumps back 3 s and the next one does not follow it; a 1.1 s hole at 40.
    double t = i * 0.021 + (i >= 40 ? 1.1 : 0.0);
    if (i % 10 == 5) t -= 3.0;
    expected.push_back(t);
    joiner.Offer(0, t, 0.021);
  }
  joiner.End();
  EXPECT_EQ(joiner.queued[0], expected);
  EXPECT_EQ(joiner.timeline.SegmentCount(), 1);
}

TEST(PacketTimelineTest, AJumpOfMinutesForwardIsJoined) {
  TJoiner joiner;
  for (int i = 0; i < 20; ++i) joiner.Offer(0, i * 0.04 + (i >= 10 ? 600.0 : 0.0), 0.04);
  joiner.End();
  ASSERT_EQ(joiner.queued[0].size(), 20u);
  EXPECT_NEAR(joiner.queued[0][10], 0.4, 1e-6);
  EXPECT_NEAR(joiner.queued[0][19], 0.76, 1e-6);
}

}  // namespace
}  // namespace velloran
