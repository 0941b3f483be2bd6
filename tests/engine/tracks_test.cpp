// Choosing audio and subtitle tracks: what the streams say about themselves, and switches
// while playing and while paused that change the tone heard and the subtitle drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "audiocapture.h"
#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TAudioCapture;

bool White(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

bool HasMeta(const TAVStreamProperties& stream, const std::string& line) {
  return std::find(stream.Metas().begin(), stream.Metas().end(), line) != stream.Metas().end();
}

class Tracks : public ::testing::Test {
 protected:
  Tracks() {
    // The first subtitle track stands bottom-left, the second bottom-right.
    view.Regions = {{0, 280, 240, 80, White}, {400, 280, 240, 80, White}};
    player.RegisterView(&view);
    capture.Attach(player);
  }
  ~Tracks() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  void OpenLoaded() {
    player.OpenMovie(FixturePath("tracks.mkv"));
    ASSERT_TRUE(loop.RunUntil([&] { return TPlayerProbe(player).TextSubtitlesLoaded(); }, 20s));
  }
  // Waits for a picture shown after now whose subtitle stands on the given side.
  bool SubtitleOn(size_t side) {
    const size_t from = view.Shown.size();
    return loop.RunUntil(
        [&] {
          for (size_t i = from; i < view.Shown.size(); ++i)
            if (view.Shown[i].counts[side] > 30 && view.Shown[i].counts[1 - side] == 0) return true;
          return false;
        },
        10s);
  }
  double Frequency() { return capture.RecentFrequency(TAudioCapture::kRate / 10); }

  TManualHostLoop loop;
  testing::TTestView view;
  TAudioCapture capture;  // outlives the player, whose audio thread writes into it
  TAVPlayer player{loop};
};

TEST_F(Tracks, StreamsCarryTheirLanguageAndTitle) {
  OpenLoaded();
  ASSERT_EQ(player.AudioStreamCount(), 2);
  ASSERT_EQ(player.SubtitleStreamCount(), 2);
  EXPECT_TRUE(HasMeta(*player.AudioStreamProperties()[0], "language=eng"));
  EXPECT_TRUE(HasMeta(*player.AudioStreamProperties()[1], "title=Commentary"));
  EXPECT_TRUE(HasMeta(*player.SubtitleStreamProperties()[1], "language=ger"));
}

// Both audio tracks flagged default: the first is the one the author meant.
TEST_F(Tracks, TheFirstOfTwoDefaultAudioTracksPlays) {
  player.OpenMovie(FixturePath("two_default_audio.mkv"));
  ASSERT_EQ(player.AudioStreamCount(), 2);
  EXPECT_EQ(player.AudioStreamIndex(), 0);
  ASSERT_TRUE(loop.RunUntil([&] { return player.Position() > 1.0; }, 10s));
  EXPECT_NEAR(Frequency(), 440.0, 15.0);
}

TEST_F(Tracks, SwitchingChangesToneAndSubtitleAndKeepsThePosition) {
  OpenLoaded();
  ASSERT_TRUE(loop.RunUntil([&] { return player.Position() > 2.0; }, 10s));
  EXPECT_NEAR(Frequency(), 440.0, 15.0);
  EXPECT_TRUE(SubtitleOn(0));

  const double before = player.Position();
  player.SetAudioStreamIndex(1);
  player.SetSubtitleStreamIndex(1);
  ASSERT_TRUE(loop.RunUntil([&] { return Frequency() > 800; }, 10s));
  loop.RunFor(300ms);  // past the switch-over block
  EXPECT_NEAR(Frequency(), 880.0, 20.0);
  EXPECT_TRUE(SubtitleOn(1));
  EXPECT_NEAR(player.Position(), before + 0.5, 1.0) << "the switch resumes where it was asked";
}

TEST_F(Tracks, SubtitleSwitchWhilePausedShowsTheOtherTrackAtTheSamePicture) {
  OpenLoaded();
  ASSERT_TRUE(loop.RunUntil([&] { return player.Position() > 2.0; }, 10s));
  player.Pause();
  loop.RunFor(200ms);
  const double paused = player.Position();
  const int index = view.Shown.back().index;
  player.SetSubtitleStreamIndex(1);
  EXPECT_TRUE(SubtitleOn(1));
  EXPECT_TRUE(loop.RunUntil([&] { return player.Paused(); }, 5s)) << "the redraw ends paused";
  EXPECT_NEAR(player.Position(), paused, 0.1);
  EXPECT_NEAR(view.Shown.back().index, index, 2) << "the picture stays where it was";

  const size_t shown = view.Shown.size();
  player.SetSubtitlesVisible(false);
  ASSERT_TRUE(loop.RunUntil([&] { return view.Shown.size() > shown; }, 10s)) << "hiding draws the picture again";
  EXPECT_EQ(view.Shown.back().counts[0] + view.Shown.back().counts[1], 0);
  EXPECT_NEAR(view.Shown.back().index, index, 2);
  EXPECT_TRUE(loop.RunUntil([&] { return player.Paused(); }, 5s));
}

}  // namespace
}  // namespace velloran
