// Bitmap subtitles burnt into the shown pictures; a text stream holds up no picture.
#include <gtest/gtest.h>

#include <chrono>

#include "fixtures.h"
#include "player.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;

struct TRgb {
  int r, g, b;
};
// Reads the pixel as a little-endian word, so red sits at bits 16 to 23 and alpha is ignored:
// 0xFF336699 gives r 51, g 102, b 153.
TRgb Split(uint32_t bgra) {
  return {static_cast<int>((bgra >> 16) & 0xFF), static_cast<int>((bgra >> 8) & 0xFF), static_cast<int>(bgra & 0xFF)};
}
// The fixture's grey backdrop: red strictly between 100 and 160, with green and blue within 11 of
// it, e.g. (128, 130, 125).
bool Gray(uint32_t bgra) {
  const TRgb c = Split(bgra);
  return c.r > 100 && c.r < 160 && std::abs(c.r - c.g) < 12 && std::abs(c.r - c.b) < 12;
}

class SubtitlePlayback : public ::testing::Test {
 protected:
  SubtitlePlayback() {
    // Centres of the three rectangles of the fixture: opaque blue, half green, transparent red.
    view.Probes = {{50, 170}, {150, 170}, {250, 170}};
    player.RegisterView(&view);
    // Counts end-of-playback reports; the tests wait for at least one.
    player.OnPlaybackFinished = [this](TAVPlayer*) { ++finished; };
  }
  ~SubtitlePlayback() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  TManualHostLoop loop;
  testing::TTestView view;
  TAVPlayer player{loop};
  int finished = 0;
};

// Frame drop is off so every picture reaches the view; after the seek to 8.0 s the run waits for
// the end and a picture at index 360 or later.
TEST_F(SubtitlePlayback, BitmapSubtitleIsBlendedForItsDisplayTimeOnly) {
  player.SetFrameDrop(false);
  player.OpenMovie(FixturePath("subtitle_dvb.mkv"));
  ASSERT_EQ(player.SubtitleStreamCount(), 1);
  EXPECT_EQ(player.SubtitleStreamIndex(), 0);
  player.SetPosition(8.0);
  ASSERT_TRUE(
      loop.RunUntil([&] { return finished > 0 && player.ShownPictures() > 0 && view.Shown.back().index >= 360; }, 20s));
  // Pictures 248 to 251 and 323 to 329 fall in no bucket, leaving a margin around the cue's start
  // and end.
  int during = 0, after = 0, before = 0;
  for (const auto& picture : view.Shown) {
    if (picture.index < 200) continue;  // before the seek took effect
    const TRgb blue = Split(picture.probes[0]), green = Split(picture.probes[1]);
    if (picture.index >= 252 && picture.index < 323) {  // 10.08 s .. 12.92 s
      ++during;
      EXPECT_TRUE(blue.b > 200 && blue.r < 60 && blue.g < 60) << "alpha 255 replaces, picture " << picture.index;
      EXPECT_TRUE(green.g > 160 && green.g < 225 && green.r > 40 && green.r < 90)
          << "alpha 128 mixes, " << picture.index;
      EXPECT_TRUE(Gray(picture.probes[2])) << "alpha 0 leaves the picture, " << picture.index;
    } else if (picture.index >= 330) {  // past 13.2 s
      ++after;
      EXPECT_TRUE(Gray(picture.probes[0]) && Gray(picture.probes[1])) << "expired, picture " << picture.index;
    } else if (picture.index < 248) {
      ++before;
      EXPECT_TRUE(Gray(picture.probes[0])) << "not yet shown, picture " << picture.index;
    }
  }
  EXPECT_GT(during, 50);
  EXPECT_GT(after, 10);
  EXPECT_GT(before, 10);
}

// The count must be exactly 75 with frame drop off: the text stream leaves no picture missing and
// none shown twice.
TEST_F(SubtitlePlayback, TextSubtitleStreamHoldsUpNoPicture) {
  player.SetFrameDrop(false);
  player.OpenMovie(FixturePath("subtitle_text.mkv"));
  EXPECT_EQ(player.SubtitleStreamCount(), 1);
  ASSERT_TRUE(loop.RunUntil([&] { return finished > 0 && player.ShownPictures() >= 75; }, 20s));
  EXPECT_EQ(view.Shown.size(), 75u);
}

}  // namespace
}  // namespace velloran
