// Text subtitles (libass) drawn into the shown pictures: every text codec, files beside the
// media, styled ASS cues, seeks into a cue, delay and visibility.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"
#include "textsubtitles.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;

constexpr int kFps = 25;

bool White(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool Yellow(int r, int g, int b) { return r > 200 && g > 200 && b < 90; }

// The lower third of the 640x360 pictures, where plain text cues stand.
testing::TPixelRegion LowerThird() { return {0, 240, 640, 120, White}; }

class TextSubtitles : public ::testing::Test {
 protected:
  TextSubtitles() {
    player.RegisterView(&view);
    player.OnPlaybackFinished = [this](TAVPlayer*) { ++finished; };
    player.SetFrameDrop(false);
  }
  ~TextSubtitles() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  // Opens paused and waits for the subtitle sources to be read, so that no cue depends on how
  // fast fonts load on this machine.
  void OpenLoaded(const std::string& file) {
    player.OpenMovie(FixturePath(file), true);
    ASSERT_TRUE(loop.RunUntil([&] { return TPlayerProbe(player).TextSubtitlesLoaded(); }, 20s)) << file;
  }
  void PlayToEnd() {
    player.Play();
    ASSERT_TRUE(
        loop.RunUntil([&] { return finished > 0 && !view.Shown.empty() && view.Shown.back().index >= 120; }, 30s));
  }
  // Pictures inside [startMs, endMs) (one picture of margin at each edge) must show text, the
  // others none.
  void ExpectCues(const std::vector<std::pair<int, int>>& cues, const std::string& what) {
    int during = 0, outside = 0;
    for (const auto& picture : view.Shown) {
      if (picture.index < 0) continue;
      const int ms = picture.index * 1000 / kFps;
      bool inside = false, edge = false;
      for (const auto& [start, end] : cues) {
        inside = inside || (ms >= start && ms < end);
        edge = edge || std::abs(ms - start) <= 40 || std::abs(ms - end) <= 40;
      }
      if (edge) continue;
      if (inside) {
        ++during;
        EXPECT_GT(picture.counts[0], 30) << what << ": no text at " << ms << " ms";
      } else {
        ++outside;
        EXPECT_EQ(picture.counts[0], 0) << what << ": text at " << ms << " ms";
      }
    }
    EXPECT_GT(during, 20) << what;
    EXPECT_GT(outside, 20) << what;
  }

  TManualHostLoop loop;
  testing::TTestView view;
  TAVPlayer player{loop};
  int finished = 0;
};

TEST_F(TextSubtitles, EveryTextCodecShowsItsCuesOnlyDuringTheirIntervals) {
  for (const char* file : {"text_srt.mkv", "text_webvtt.mkv", "text_movtext.mp4"}) {
    SCOPED_TRACE(file);
    view.Shown.clear();
    view.Regions = {LowerThird()};
    finished = 0;
    OpenLoaded(file);
    EXPECT_EQ(player.SubtitleStreamCount(), 1);
    PlayToEnd();
    ExpectCues({{1000, 2000}, {3000, 4000}}, file);
    player.CloseMovie();
  }
}

TEST_F(TextSubtitles, StyledAssCueKeepsItsColourAndPosition) {
  // Yellow text anchored at (40, 120); nothing yellow in the lower third.
  view.Regions = {{40, 110, 300, 70, Yellow}, {0, 240, 640, 120, Yellow}};
  OpenLoaded("text_ass.mkv");
  PlayToEnd();
  ExpectCues({{1000, 3000}}, "text_ass.mkv");
  for (const auto& picture : view.Shown) EXPECT_EQ(picture.counts[1], 0) << picture.index;
}

TEST_F(TextSubtitles, FileBesideTheMediaIsFoundListedAndShown) {
  view.Regions = {LowerThird()};
  OpenLoaded("text_external.mp4");
  const std::vector<std::string> files = player.ExternalSubtitleFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], FixturePath("text_external.srt"));  // the bare name first
  EXPECT_EQ(files[1], FixturePath("text_external.fr.srt"));
  EXPECT_EQ(player.ExternalSubtitleIndex(), 0) << "shown by default without embedded subtitles";
  PlayToEnd();
  ExpectCues({{1000, 2000}}, "text_external.srt");
}

TEST_F(TextSubtitles, LegacyEncodedFileIsReadAsLatin1) {
  view.Regions = {LowerThird()};
  OpenLoaded("text_external.mp4");
  player.SetExternalSubtitleIndex(1);
  auto* tracks = TPlayerProbe(player).TextSubtitles();
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(tracks->EventCount(TPlayerProbe::ExternalSubtitleKey(1)), 1);
  PlayToEnd();
  ExpectCues({{1000, 3000}}, "text_external.fr.srt");
}

TEST_F(TextSubtitles, SeekIntoACueShowsItAtOnceEvenPaused) {
  view.Regions = {LowerThird()};
  OpenLoaded("text_srt.mkv");
  ASSERT_TRUE(loop.RunUntil([&] { return !view.Shown.empty(); }, 10s));
  EXPECT_EQ(view.Shown.back().counts[0], 0) << "the first picture has no cue";
  // Paused, into the middle of the second cue: its start packet lies before the target. Each
  // seek shows its picture by a single step, after which the player is paused again.
  const auto shownNear = [&](int frame) {
    return loop.RunUntil([&] { return player.Paused() && std::abs(view.Shown.back().index - frame) <= 1; }, 10s);
  };
  player.Seek(3.5, TAVSeekMode::smExact);
  ASSERT_TRUE(shownNear(3500 / 40));
  EXPECT_GT(view.Shown.back().counts[0], 30);
  player.Seek(2.5, TAVSeekMode::smExact);  // between the cues
  ASSERT_TRUE(shownNear(2500 / 40));
  EXPECT_EQ(view.Shown.back().counts[0], 0);
}

TEST_F(TextSubtitles, DelayMovesCuesTheToggleHidesThemAndSpeedKeepsThem) {
  struct TCase {
    double delay;
    bool visible;
    std::vector<std::pair<int, int>> cues;
    std::string videoFilters = "";  // a speed change keeps cues on their pictures
    std::string audioFilters = "";
  };
  const TCase cases[] = {
      {0.5, true, {{1500, 2500}, {3500, 4500}}},
      {-0.5, true, {{500, 1500}, {2500, 3500}}},
      {0.0, false, {}},
      {0.0, true, {{1000, 2000}, {3000, 4000}}, "setpts=0.5*PTS", "atempo=2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.delay);
    view.Shown.clear();
    view.Regions = {LowerThird()};
    finished = 0;
    OpenLoaded("text_srt.mkv");
    player.SetSubtitleDelay(c.delay);
    player.SetSubtitlesVisible(c.visible);
    player.SetVideoFilters(c.videoFilters);
    player.SetAudioFilters(c.audioFilters);
    PlayToEnd();
    if (c.cues.empty()) {
      for (const auto& picture : view.Shown) EXPECT_EQ(picture.counts[0], 0) << picture.index;
    } else {
      ExpectCues(c.cues, "delayed");
    }
    player.CloseMovie();
  }
  player.SetSubtitleDelay(0);
  player.SetSubtitlesVisible(true);
}

}  // namespace
}  // namespace velloran
