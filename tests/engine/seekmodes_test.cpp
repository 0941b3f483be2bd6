// The seek modes: an exact seek shows the picture at its target and starts the sound there; a
// key-frame seek shows the key frame nearest its target that moves the picture its way.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "audiocapture.h"
#include "fixtures.h"
#include "hostloop.h"
#include "player.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TAudioCapture;
using testing::TTestView;

constexpr double kFrameSeconds = 0.04;  // clip_h264_aac_10s.mp4: 25 pictures a second, a key frame each second

// The picture playing at `seconds`: the first whose middle lies at or after it.
int PictureAt(double seconds) {
  return static_cast<int>(std::ceil((seconds - kFrameSeconds / 2) / kFrameSeconds - 1e-6));
}

class SeekModesTest : public ::testing::Test {
 protected:
  SeekModesTest() { player.RegisterView(&view); }
  ~SeekModesTest() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
    return loop.RunUntil(pred, timeout);
  }
  // The first picture shown from `from` on that no longer continues the pictures before it.
  int FirstAfterJump(size_t from, int previous) const {
    for (size_t i = from; i < view.Shown.size(); ++i) {
      const int index = view.Shown[i].index;
      if (index > previous && index - previous <= 3) {
        previous = index;
        continue;
      }
      return index;
    }
    return -1;
  }
  // The first picture a seek while paused shows (a step shows it; -1 when none came).
  int SeekWhilePaused(double target, TAVSeekMode mode) {
    const size_t before = view.Shown.size();
    player.Seek(target, mode);
    if (!RunUntil([&] { return view.Shown.size() > before && player.Paused(); })) return -1;
    return view.Shown[before].index;
  }
  void OpenPaused(const char* name) {
    player.OpenMovie(FixturePath(name), true, true);
    ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 1 && player.Paused(); }));
  }

  TManualHostLoop loop;
  TTestView view;
  TAVPlayer player{loop};
};

// Just after a key frame, between two, and just before the next one.
constexpr double kExactTargets[] = {6.04, 6.5, 6.96};

TEST_F(SeekModesTest, AnExactSeekWhilePausedShowsTheTargetPicture) {
  OpenPaused("clip_h264_aac_10s.mp4");
  for (double target : kExactTargets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(SeekWhilePaused(target, TAVSeekMode::smExact), PictureAt(target));
    EXPECT_NEAR(player.Position(), target, 0.05);
    EXPECT_TRUE(player.Paused());
  }
}

TEST_F(SeekModesTest, AnExactSeekWhilePlayingContinuesFromTheTargetPicture) {
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
  for (double target : kExactTargets) {
    SCOPED_TRACE(target);
    // From well before the target: the pictures on the way are decoded, never shown.
    player.Seek(1.0, TAVSeekMode::smExact);
    ASSERT_TRUE(RunUntil([&] { return !view.Shown.empty() && view.Shown.back().index >= 30; }));
    const size_t before = view.Shown.size();
    const int previous = view.Shown.back().index;
    player.Seek(target, TAVSeekMode::smExact);
    ASSERT_TRUE(RunUntil([&] { return FirstAfterJump(before, previous) >= 0; }));
    EXPECT_EQ(FirstAfterJump(before, previous), PictureAt(target));
  }
}

// Every press of a key-frame seek moves: it lands on the key frame nearest its target among
// those that lie beyond the current position in its direction.
TEST_F(SeekModesTest, AKeyFrameSeekLandsOnTheNearestKeyFrameThatMovesInItsDirection) {
  OpenPaused("clip_h264_aac_10s.mp4");
  player.SetSeekMode(TAVSeekMode::smKeyFrame);  // the default
  EXPECT_EQ(SeekWhilePaused(6.3, player.SeekMode()), 150) << "the key frame at 6 s";
  EXPECT_NEAR(player.Position(), 6.0, 0.1);

  // Forward inside the picture group already shown: the key frame behind would go back, so
  // it lands on the next one, past its target.
  ASSERT_EQ(SeekWhilePaused(6.2, TAVSeekMode::smExact), PictureAt(6.2));
  EXPECT_EQ(SeekWhilePaused(6.7, TAVSeekMode::smKeyFrame), 175) << "the key frame at 7 s";
  EXPECT_NEAR(player.Position(), 7.0, 0.1);

  // Backward it goes to the key frame nearest the target.
  EXPECT_EQ(SeekWhilePaused(3.3, TAVSeekMode::smKeyFrame), 75);

  // Forward with no key frame ahead (the last is at 9 s): it lands on its target.
  ASSERT_EQ(SeekWhilePaused(9.2, TAVSeekMode::smExact), PictureAt(9.2));
  EXPECT_EQ(SeekWhilePaused(9.6, TAVSeekMode::smKeyFrame), PictureAt(9.6));
}

// Key frames 4.5 to 5.5 s apart at an irregular frame rate, as a phone records: every 5 s press
// moves the picture its way, to the key frame nearest its target.
TEST_F(SeekModesTest, EveryKeyFramePressMovesOnALongPictureGroupClip) {
  OpenPaused("vfr_long_gop.mp4");
  const double keys[] = {0, 4.517, 10.0, 14.017, 19.5, 25.017};
  double position = player.Position();
  for (int press = 0; press < 8; ++press) {
    const bool forward = press < 5;
    const double target = position + (forward ? 5.0 : -5.0);
    SCOPED_TRACE(::testing::Message() << "press " << press << " from " << position);
    ASSERT_GE(SeekWhilePaused(target, TAVSeekMode::smKeyFrame), 0);
    const double now = player.Position();
    EXPECT_TRUE(forward ? now > position + 0.5 : now < position - 0.5) << "moved to " << now;
    double nearest = -1;
    for (double key : keys)
      if ((forward ? key > position + 0.1 : key < position - 0.1) &&
          (nearest < 0 || std::fabs(key - target) < std::fabs(nearest - target)))
        nearest = key;
    if (nearest >= 0) {
      EXPECT_NEAR(now, nearest, 0.1);
    }
    position = now;
  }
}

// A seek to the very end passes over every picture it decodes: the last one shows.
TEST_F(SeekModesTest, ASeekToTheEndShowsTheLastPicture) {
  OpenPaused("clip_h264_aac_10s.mp4");
  EXPECT_EQ(SeekWhilePaused(player.Duration(), TAVSeekMode::smExact), 249);
}

// tone_markers.mp4 is silent but for a click starting exactly at 1, 2 and 3 s: how far into the
// sound put out after the seek the click at 2 s comes tells where that sound started.
TEST_F(SeekModesTest, TheSoundOfAnExactSeekStartsAtTheTarget) {
  TAudioCapture capture;
  capture.Attach(player);
  OpenPaused("tone_markers.mp4");
  constexpr double kTarget = 1.9;
  const size_t start = capture.Frames();  // the paused seek's single step plays a little too
  player.Seek(kTarget, TAVSeekMode::smExact);
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 2 && player.Paused(); }));
  player.Play();
  ASSERT_TRUE(RunUntil([&] { return capture.Frames() > start + TAudioCapture::kRate / 2; }));
  std::lock_guard lock(capture.Lock);
  long click = -1;
  for (size_t i = start; i < capture.Samples.size() / 2; ++i)
    if (std::abs(capture.Samples[2 * i]) > 8000) {
      click = static_cast<long>(i - start);
      break;
    }
  ASSERT_GE(click, 0) << "the click at 2 s was heard";
  const double soundStart = 2.0 - static_cast<double>(click) / TAudioCapture::kRate;
  EXPECT_NEAR(soundStart, kTarget, 0.020);
}

}  // namespace
}  // namespace velloran
