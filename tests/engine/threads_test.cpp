// The player's threads against the user's operations: pause, step and play end as the user
// left them whichever thread finishes a step, and stream switches while a view shows pictures
// race with nothing (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "playerprobe.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;

// A view that asks the player about the picture on every call, as a real view does.
class TQueryingView : public IAVView {
 public:
  explicit TQueryingView(TAVPlayer& player) : FPlayer(player) {}
  void ShowFrame(AVFrame* frame) override {
    ++Shown;
    Facts += FPlayer.VideoWidth() + FPlayer.VideoHeight() + FPlayer.SampleAspectRatio().num + frame->width;
    if (FPlayer.SourceHasAlpha()) ++Facts;
  }
  void SetVideoSize(int width, int height) override {
    Facts += width + height + static_cast<int64_t>(FPlayer.Metadatas().size());
  }
  void Clear(uint32_t) override {}

  int Shown = 0;
  int64_t Facts = 0;

 private:
  TAVPlayer& FPlayer;
};

class ThreadsTest : public ::testing::Test {
 protected:
  ThreadsTest() { player.RegisterView(&view); }
  ~ThreadsTest() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
    return loop.RunUntil(pred, timeout);
  }
  // Opens paused and waits for the first picture.
  void OpenPaused(const std::string& name) {
    player.OpenMovie(FixturePath(name), true, true);
    ASSERT_TRUE(RunUntil([&] { return view.Shown >= 1 && player.Paused(); }));
  }
  // Paused: no picture arrives for a while. Playing: pictures keep arriving.
  void ExpectPaused(const std::string& what) {
    loop.RunFor(150ms);  // a picture already handed over may still land
    const int shown = view.Shown;
    loop.RunFor(300ms);
    EXPECT_TRUE(player.Paused()) << what;
    EXPECT_EQ(view.Shown, shown) << what;
  }
  void ExpectPlaying(const std::string& what) {
    loop.RunFor(300ms);
    const int shown = view.Shown;
    EXPECT_FALSE(player.Paused()) << what;
    EXPECT_TRUE(RunUntil([&] { return view.Shown >= shown + 10; }, 5s)) << what;
    EXPECT_FALSE(player.Paused()) << what;
  }

  TManualHostLoop loop;
  TAVPlayer player{loop};
  TQueryingView view{player};
};

// The last operation decides, whether it comes before, during or after the step's picture
// and sound; a seek while paused is itself a step.
TEST_F(ThreadsTest, PauseStepAndPlayEndAsTheUserLeftThem) {
  struct TCase {
    const char* name;
    std::function<void(TAVPlayer&, TManualHostLoop&)> act;
    bool paused;
  };
  const TCase cases[] = {
      {"step, pause",
       [](TAVPlayer& p, TManualHostLoop&) {
         p.StepForward();
         p.Pause();
       },
       true},
      {"step, play",
       [](TAVPlayer& p, TManualHostLoop&) {
         p.StepForward();
         p.Play();
       },
       false},
      {"step, wait, play",
       [](TAVPlayer& p, TManualHostLoop& l) {
         p.StepForward();
         l.RunFor(5ms);
         p.Play();
       },
       false},
      {"seek, play once the seek is served",
       [](TAVPlayer& p, TManualHostLoop& l) {
         p.SetPosition(3.0);
         l.RunUntil([&] { return !TPlayerProbe(p).SeekPending(); }, 5s);
         p.Play();
       },
       false},
      {"seek, play, pause",
       [](TAVPlayer& p, TManualHostLoop&) {
         p.SetPosition(3.0);
         p.Play();
         p.Pause();
       },
       true},
  };
  for (const TCase& c : cases) {
    OpenPaused("clip_h264_aac_10s.mp4");
    c.act(player, loop);
    if (c.paused)
      ExpectPaused(c.name);
    else
      ExpectPlaying(c.name);
    player.CloseMovie();
  }
}

// Pause, step, pause in quick rounds: the step's video part (refresh thread) and sound part
// (audio output) finish at varying moments against the user's pause, and the player always
// ends paused.
TEST_F(ThreadsTest, PauseStepPauseAlwaysEndsPaused) {
  OpenPaused("clip_h264_aac_10s.mp4");
  std::mt19937 random(13);
  std::uniform_int_distribution<int> gap(0, 30);
  for (int round = 0; round < 40 && !HasFailure(); ++round) {
    player.StepForward();
    loop.RunFor(std::chrono::milliseconds(gap(random)));
    player.Pause();
    loop.RunFor(std::chrono::milliseconds(gap(random)));
    ASSERT_TRUE(player.Paused()) << "round " << round;
  }
  ExpectPaused("after the rounds");
}

// Video, audio and subtitle switches while pictures (with subtitles blended in) reach a
// view that reads the player's facts: pictures go on after each switch.
TEST_F(ThreadsTest, StreamSwitchesWhileAViewShowsPictures) {
  player.OpenMovie(FixturePath("streams_switch.mkv"));
  ASSERT_EQ(player.VideoStreamCount(), 2);
  ASSERT_EQ(player.AudioStreamCount(), 2);
  ASSERT_EQ(player.SubtitleStreamCount(), 2);
  ASSERT_TRUE(RunUntil([&] { return view.Shown >= 5; }));
  for (int i = 1; i <= 6 && !HasFailure(); ++i) {
    switch (i % 3) {
      case 0: player.SetVideoStreamIndex(1 - player.VideoStreamIndex()); break;
      case 1: player.SetSubtitleStreamIndex(1 - player.SubtitleStreamIndex()); break;
      default: player.SetAudioStreamIndex(1 - player.AudioStreamIndex()); break;
    }
    const int shown = view.Shown;
    EXPECT_TRUE(RunUntil([&] { return view.Shown >= shown + 5; }, 10s)) << "switch " << i;
  }
  EXPECT_GT(view.Facts, 0);
}

}  // namespace
}  // namespace velloran
