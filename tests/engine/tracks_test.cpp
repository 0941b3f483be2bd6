// Choosing audio and subtitle tracks: what the streams say about themselves, and switches
// while playing and while paused that change the tone heard and the subtitle drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "audiocapture.h"
#include "averror.h"
#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TAudioCapture;

bool White(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

bool HasMeta(const TAVTrack& track, const std::string& line) {
  return std::find(track.Metas.begin(), track.Metas.end(), line) != track.Metas.end();
}

// Position, container index, language and playable of each track.
std::vector<std::tuple<int, int, std::string, bool>> Summary(const std::vector<TAVTrack>& tracks) {
  std::vector<std::tuple<int, int, std::string, bool>> rows;
  for (const TAVTrack& t : tracks) rows.emplace_back(t.Position, t.StreamIndex, t.Language, t.Playable);
  return rows;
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
  const std::vector<TAVTrack> audio = player.Tracks(TStreamKind::Audio);
  const std::vector<TAVTrack> subtitles = player.Tracks(TStreamKind::Subtitle);
  ASSERT_EQ(audio.size(), 2u);
  ASSERT_EQ(subtitles.size(), 2u);
  EXPECT_EQ(audio[0].Language, "eng");
  EXPECT_EQ(audio[1].Title, "Commentary");
  EXPECT_TRUE(HasMeta(audio[1], "title=Commentary"));
  EXPECT_EQ(audio[1].Channels, 2);
  EXPECT_EQ(audio[1].CodecName, "aac");
  EXPECT_EQ(subtitles[1].Language, "ger");
  EXPECT_EQ(subtitles[1].Title, "Forced");
  EXPECT_EQ(player.Tracks(TStreamKind::Video).at(0).Width, 640);
}

// The second of three audio tracks names AAC, but its decoder does not open: the switch to it
// fails on the read thread, the track stays listed as not playable and the one that played
// before plays on; every track keeps its position.
TEST_F(Tracks, AFailedSwitchKeepsEveryTrackInItsPlace) {
  player.OpenMovie(FixturePath("tracks_unplayable.mkv"));
  const std::vector<std::tuple<int, int, std::string, bool>> listed = {
      {0, 1, "eng", true}, {1, 2, "fre", true}, {2, 3, "ger", true}};
  EXPECT_EQ(Summary(player.Tracks(TStreamKind::Audio)), listed);
  ASSERT_TRUE(loop.RunUntil([&] { return player.Position() > 1.0; }, 10s));
  EXPECT_NEAR(Frequency(), 440.0, 15.0);

  player.SetAudioStreamIndex(1);
  ASSERT_TRUE(loop.RunUntil([&] { return !player.Tracks(TStreamKind::Audio)[1].Playable; }, 10s));
  ASSERT_TRUE(loop.RunUntil([&] { return player.AudioStreamIndex() == 0; }, 10s));
  auto failed = listed;
  std::get<3>(failed[1]) = false;
  EXPECT_EQ(Summary(player.Tracks(TStreamKind::Audio)), failed);
  loop.RunFor(500ms);
  EXPECT_NEAR(Frequency(), 440.0, 15.0) << "the first track plays on";

  EXPECT_THROW(player.SetAudioStreamIndex(1), EAVError) << "a track that failed is refused";
  EXPECT_EQ(player.AudioStreamIndex(), 0);
  player.SetAudioStreamIndex(2);
  ASSERT_TRUE(loop.RunUntil([&] { return Frequency() > 1200; }, 10s));
  loop.RunFor(300ms);  // past the switch-over block
  EXPECT_NEAR(Frequency(), 1320.0, 25.0) << "the third track is the third stream";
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
