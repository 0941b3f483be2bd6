// Playback at the window's three speeds: positions in the media's own seconds, seeks that land
// where asked, and sound-only sources clocked by their sound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TTestView;

constexpr double kFrameSeconds = 0.04;  // the clip's 25 pictures per second

struct TSpeed {
  const char* video;
  const char* audio;
  TAVClock clock;
  double speed;
};

// The window's Slower, Play and Faster settings, and Faster's filters with the sound as master.
const TSpeed kSpeeds[] = {
    {"setpts=2.0*PTS", "atempo=0.5", TAVClock::clAudio, 0.5},
    {"setpts=1.0*PTS", "atempo=1.0", TAVClock::clAudio, 1.0},
    {"setpts=0.5*PTS", "atempo=2.0", TAVClock::clVideo, 2.0},
    {"setpts=0.5*PTS", "atempo=2.0", TAVClock::clAudio, 2.0},
};

class SpeedTest : public ::testing::Test {
 protected:
  SpeedTest() {
    player.RegisterView(&view);
    // Position as the picture goes to the views, and the sound put out (media seconds at 1x).
    player.OnVideoDisplay = [this](TAVPlayer*, AVFrame*) { positions.push_back(player.Position()); };
    player.OnAudioBuffer = [this](TAVPlayer*, uint8_t*, int bytes) { outputBytes += bytes; };
  }
  ~SpeedTest() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
    return loop.RunUntil(pred, timeout);
  }
  double OutputSeconds() const {
    return static_cast<double>(outputBytes.load()) / TPlayerProbe(player).AudioTarget().bytes_per_sec;
  }
  // The first picture shown from `from` on whose index is at least `index`; -1 when none.
  int FirstShownFrom(size_t from, int index) const {
    for (size_t i = from; i < view.Shown.size(); ++i)
      if (view.Shown[i].index >= index) return static_cast<int>(i);
    return -1;
  }

  TManualHostLoop loop;
  TTestView view;
  TAVPlayer player{loop};
  std::vector<double> positions;  // one per shown picture, UI thread
  std::atomic<long long> outputBytes{0};
};

TEST_F(SpeedTest, SeeksLandWhereAskedAndPositionKeepsMediaTimeAtEverySpeed) {
  constexpr double kTarget = 6.3;
  constexpr int kKeyFrameBefore = 150;  // 6.0 s: where the demuxer lands
  for (const TSpeed& s : kSpeeds) {
    SCOPED_TRACE(std::string(s.video) + " " + (s.clock == TAVClock::clVideo ? "video master" : "sound master"));
    player.SetClockType(s.clock);
    player.SetVideoFilters(s.video);
    player.SetAudioFilters(s.audio);
    player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
    ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 10; }));

    const size_t before = view.Shown.size();
    player.Seek(kTarget, TAVSeekMode::smExact);
    EXPECT_NEAR(player.Position(), kTarget, 1e-6) << "a pending seek reads as its target";
    ASSERT_TRUE(RunUntil([&] { return FirstShownFrom(before, kKeyFrameBefore) >= 0; }));
    const auto landed = static_cast<size_t>(FirstShownFrom(before, kKeyFrameBefore));
    EXPECT_NEAR(view.Shown[landed].index * kFrameSeconds, kTarget, 0.1) << "picture shown after the seek";
    EXPECT_NEAR(positions[landed], kTarget, 0.1) << "Position when it was shown";

    // Playing on, the position runs in media seconds at the chosen speed and stays with the
    // picture on the views.
    const double startPosition = player.Position();
    const double startOutput = OutputSeconds();
    ASSERT_TRUE(RunUntil([&] { return player.Position() >= startPosition + 1.0; }));
    const double mediaPerOutput = (player.Position() - startPosition) / (OutputSeconds() - startOutput);
    EXPECT_NEAR(mediaPerOutput, s.speed, 0.25 * s.speed) << "media seconds per second of sound";
    for (size_t i = landed + 5; i < view.Shown.size(); ++i)
      ASSERT_NEAR(view.Shown[i].index * kFrameSeconds, positions[i], 0.1 * std::max(1.0, s.speed))
          << "picture " << view.Shown[i].index;
    player.CloseMovie();
    view.Shown.clear();
    positions.clear();
  }
}

TEST_F(SpeedTest, SeekWhilePausedShowsTheTargetAndKeepsThePosition) {
  player.SetVideoFilters("setpts=2.0*PTS");
  player.SetAudioFilters("atempo=0.5");
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
  ASSERT_TRUE(RunUntil([&] { return player.ShownPictures() >= 5; }));
  player.Pause();
  const size_t before = view.Shown.size();
  player.Seek(8.1, TAVSeekMode::smExact);
  ASSERT_TRUE(RunUntil([&] { return FirstShownFrom(before, 200) >= 0 && player.Paused(); }));
  loop.RunFor(300ms);
  EXPECT_TRUE(player.Paused());
  EXPECT_NEAR(view.Shown.back().index * kFrameSeconds, 8.1, 0.1);
  EXPECT_NEAR(player.Position(), 8.1, 0.1) << "the position stays at the target, not 0";
}

// Cover art is a video stream of one picture: it must not become the clock, whatever the
// requested master, or the position would freeze.
TEST_F(SpeedTest, SoundOnlySourcesAreClockedByTheirSoundAfterFaster) {
  player.SetClockType(TAVClock::clVideo);
  player.SetVideoFilters("setpts=0.5*PTS");
  player.SetAudioFilters("atempo=2.0");
  for (const char* name : {"cover_art.mp3", "clip_aac.aac"}) {
    player.OpenMovie(FixturePath(name));
    EXPECT_EQ(player.MasterClockKind(), TAVClock::clAudio) << name;
    ASSERT_TRUE(RunUntil([&] { return player.Position() > 0.2; }, 10s)) << name;
    const double first = player.Position();
    ASSERT_TRUE(RunUntil([&] { return player.Position() > first + 0.5; }, 10s)) << name << " froze at " << first;
    player.CloseMovie();
  }
}

}  // namespace
}  // namespace velloran
