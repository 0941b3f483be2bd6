// Pictures handed to views that hint a size: scaled once in the graph to the largest hint,
// with the natural display aspect, subtitles drawn inside them, a new hint taken while playing
// without clearing the views.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "fixtures.h"
#include "playerprobe.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;

double DisplayAspect(const testing::TShownPicture& p) {
  const double sar = p.sar.num > 0 && p.sar.den > 0 ? av_q2d(p.sar) : 1.0;
  return p.width * sar / p.height;
}

class DisplayLimit : public ::testing::Test {
 protected:
  DisplayLimit() {
    player.SetFrameDrop(false);
    player.OnPlaybackFinished = [this](TAVPlayer*) { ++finished; };
  }
  ~DisplayLimit() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
    player.UnRegisterView(&other);
  }
  bool ShowPictures(testing::TTestView& v, size_t count) {
    return loop.RunUntil([&] { return v.Shown.size() >= count; }, 20s);
  }
  TManualHostLoop loop;
  testing::TTestView view, other;
  TAVPlayer player{loop};
  int finished = 0;
};

TEST_F(DisplayLimit, PicturesFitTheLargestHintWithTheNaturalAspect) {
  struct Case {
    const char* name;
    TDisplaySize hint, otherHint;
    bool otherRegistered;
    int width, height;  // of the pictures shown
  } cases[] = {
      // 720x576 at 16:15 shows 768x576.
      {"half the display size", {384, 288}, {}, false, 352, 288},
      {"the larger of two hints", {384, 288}, {200, 400}, true, 352, 288},
      {"a view without a hint wants the natural size", {384, 288}, {}, true, 720, 576},
      {"a hint larger than the picture", {2000, 2000}, {}, false, 720, 576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.Shown.clear();
    view.Hint = c.hint;
    other.Hint = c.otherHint;
    player.RegisterView(&view);
    if (c.otherRegistered) player.RegisterView(&other);
    player.OpenMovie(FixturePath("clip_sar_720x576.mkv"));
    ASSERT_TRUE(ShowPictures(view, 5));
    for (const auto& picture : view.Shown) {
      EXPECT_EQ(picture.width, c.width);
      EXPECT_EQ(picture.height, c.height);
      EXPECT_NEAR(DisplayAspect(picture), 768.0 / 576.0, 0.005);
    }
    // The app sizes its window from the natural picture.
    EXPECT_EQ(player.VideoWidth(), 720);
    EXPECT_EQ(player.VideoHeight(), 576);
    EXPECT_EQ(av_cmp_q(player.SampleAspectRatio(), AVRational{16, 15}), 0);
    EXPECT_EQ(view.Sizes.back(), std::make_pair(c.width, c.height)) << "views are sized for the pictures they get";
    player.CloseMovie();
    player.UnRegisterView(&view);
    player.UnRegisterView(&other);
  }
}

// The user's filters come before the crop and the scaling: a chain that turns the picture and
// leaves it in another pixel format still gets pictures of the hint's size, turned.
TEST_F(DisplayLimit, TheUsersFiltersRunBeforeTheScaling) {
  player.SetVideoFilters("transpose=1,format=rgb24");
  view.Hint = {120, 160};  // the 320x240 clip turned is 240x320: half of it
  player.RegisterView(&view);
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
  ASSERT_TRUE(ShowPictures(view, 5));
  for (const auto& picture : view.Shown) {
    EXPECT_EQ(picture.width, 112);  // 120 cut to a multiple of 16, the height from the aspect
    EXPECT_EQ(picture.height, 160);
    EXPECT_NEAR(DisplayAspect(picture), 240.0 / 320.0, 0.005);
  }
  EXPECT_EQ(player.VideoWidth(), 240);
  EXPECT_EQ(player.VideoHeight(), 320);
}

TEST_F(DisplayLimit, ANewHintWhilePlayingRescalesWithoutClearingTheViews) {
  player.RegisterView(&view);
  player.OpenMovie(FixturePath("clip_h264_aac_10s.mp4"));
  ASSERT_TRUE(ShowPictures(view, 10));
  const int natural = view.Shown.back().width;
  const size_t clears = view.Clears.size(), sizes = view.Sizes.size();
  view.Hint = {natural / 2, 1000};
  player.DisplaySizeHintChanged();
  ASSERT_TRUE(loop.RunUntil([&] { return view.Shown.back().width <= natural / 2; }, 10s));
  EXPECT_EQ(view.Clears.size(), clears) << "no black between sizes";
  EXPECT_EQ(view.Sizes.size(), sizes);
  EXPECT_GT(player.ShownPictures(), 0);

  view.Hint = {};  // back to the natural size
  player.DisplaySizeHintChanged();
  ASSERT_TRUE(loop.RunUntil([&] { return view.Shown.back().width == natural; }, 10s));
}

// A view that keeps the pixels of the first picture it is shown.
class TCapturingView : public testing::TTestView {
 public:
  void ShowFrame(AVFrame* frame) override {
    if (Pixels.empty()) {
      Width = frame->width;
      Height = frame->height;
      for (int y = 0; y < Height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0]);
        Pixels.insert(Pixels.end(), row, row + Width);
      }
    }
    TTestView::ShowFrame(frame);
  }
  int Channel(int x, int y, int shift) const { return static_cast<int>(Pixels[y * Width + x] >> shift & 0xFF); }
  std::vector<uint32_t> Pixels;
  int Width = 0, Height = 0;
};

TEST(DisplayLimitPixels, AHalfSizePictureKeepsTheColoursAndPlacesOfTheNaturalOne) {
  for (const char* file : {"clip_h264_aac_10s.mp4", "clip_mjpeg_fullrange.avi"}) {
    SCOPED_TRACE(file);
    TCapturingView natural, half;
    for (TCapturingView* view : {&natural, &half}) {
      TManualHostLoop loop;
      TAVPlayer player{loop};
      player.RegisterView(view);
      player.OpenMovie(FixturePath(file), true);
      ASSERT_TRUE(loop.RunUntil([&] { return !view->Pixels.empty(); }, 20s));
      if (view == &natural) half.Hint = {natural.Width / 2, natural.Height / 2};
      player.CloseMovie();
      player.UnRegisterView(view);
    }
    ASSERT_EQ(half.Width, natural.Width / 2);
    ASSERT_EQ(half.Height, natural.Height / 2);
    // Each scaled pixel against the 2x2 block it stands for: the same colour within what the
    // filters' kernels make of the sharp bars, with the same levels and contrast (a range
    // mix-up moves both).
    double difference = 0, halfSum = 0, naturalSum = 0, halfSpread = 0, naturalSpread = 0;
    for (int y = 0; y < half.Height; ++y)
      for (int x = 0; x < half.Width; ++x)
        for (int shift : {0, 8, 16}) {
          const int block =
              (natural.Channel(2 * x, 2 * y, shift) + natural.Channel(2 * x + 1, 2 * y, shift) +
               natural.Channel(2 * x, 2 * y + 1, shift) + natural.Channel(2 * x + 1, 2 * y + 1, shift) + 2) /
              4;
          difference += std::abs(half.Channel(x, y, shift) - block);
          halfSum += half.Channel(x, y, shift);
          naturalSum += block;
          halfSpread += std::abs(half.Channel(x, y, shift) - 128);
          naturalSpread += std::abs(block - 128);
        }
    const double samples = 3.0 * half.Width * half.Height;
    EXPECT_LT(difference / samples, 3.0);
    EXPECT_NEAR(halfSum / samples, naturalSum / samples, 1.5) << "levels";
    EXPECT_NEAR(halfSpread / samples, naturalSpread / samples, 2.0) << "contrast";
  }
}

// Text at half size has few fully white pixels: its strokes are a pixel or two wide.
bool White(int r, int g, int b) { return r > 160 && g > 160 && b > 160; }
bool Blue(int r, int g, int b) { return b > 200 && r < 60 && g < 60; }

TEST_F(DisplayLimit, SubtitlesLandInsideTheScaledPicture) {
  struct Case {
    const char* file;
    TDisplaySize hint;
    int width, height;
    testing::TPixelRegion region;   // where the subtitle shows in the scaled picture
    testing::TPixelRegion outside;  // where no subtitle colour shows
  } cases[] = {
      // Text cues stand in the lower third of the 640x360 picture (640x352 once cropped).
      {"text_srt.mkv", {320, 180}, 320, 176, {0, 117, 320, 59, White}, {0, 30, 320, 70, White}},
      // An opaque blue 60x40 rectangle at (20, 150) of the 320x240 picture.
      {"subtitle_dvb.mkv", {160, 120}, 160, 120, {12, 72, 26, 15, Blue}, {45, 72, 115, 40, Blue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    view.Shown.clear();
    view.Hint = c.hint;
    view.Regions = {c.region, c.outside};
    finished = 0;
    player.RegisterView(&view);
    // Opened paused until the fonts are loaded, so that no cue depends on how fast they load.
    player.OpenMovie(FixturePath(c.file), true);
    ASSERT_TRUE(loop.RunUntil(
        [&] { return TPlayerProbe(player).TextSubtitles() == nullptr || TPlayerProbe(player).TextSubtitlesLoaded(); },
        20s));
    player.Play();
    ASSERT_TRUE(loop.RunUntil([&] { return finished > 0 && view.Shown.size() > 100; }, 30s));
    int withSubtitle = 0;
    for (const auto& picture : view.Shown) {
      EXPECT_EQ(picture.width, c.width);
      EXPECT_EQ(picture.height, c.height);
      if (picture.counts[0] > 20) ++withSubtitle;
      EXPECT_EQ(picture.counts[1], 0);
    }
    EXPECT_GT(withSubtitle, 10);
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
}

}  // namespace
}  // namespace velloran
