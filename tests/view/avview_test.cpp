#include "avview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <cstring>
#include <memory>
#include <vector>

#include "averror.h"
#include "player.h"
#include "qthostloop.h"

namespace velloran {
namespace {

constexpr uint32_t kSentinel = 0xFF123456u;

// Pixel x of logical row y: alpha 0x80, so that an alpha pass would show.
uint32_t Pattern(int x, int y) {
  return 0x80000000u | (static_cast<uint32_t>(y & 0xFF) << 16) | static_cast<uint32_t>(x & 0xFFFF);
}

uint32_t PixelAt(const QImage& image, int x, int y) {
  return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

// A BGRA frame over a buffer of exactly linesize * height bytes, so that ASan sees
// any read past its end. Rows run bottom-up in memory when bottomUp is set.
class TTestFrame {
 public:
  TTestFrame(int width, int height, int linesize, bool bottomUp = false)
      : FPixels(static_cast<size_t>(linesize) * static_cast<size_t>(height)), FFrame(av_frame_alloc()) {
    FFrame->width = width;
    FFrame->height = height;
    FFrame->format = AV_PIX_FMT_BGRA;
    FFrame->data[0] = bottomUp ? FPixels.data() + static_cast<size_t>(linesize) * (height - 1) : FPixels.data();
    FFrame->linesize[0] = bottomUp ? -linesize : linesize;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = FFrame->data[0] + static_cast<ptrdiff_t>(y) * FFrame->linesize[0];
      for (int x = 0; x < linesize / 4; ++x) {
        const uint32_t pixel = Pattern(x, y);
        std::memcpy(row + x * 4, &pixel, 4);
      }
    }
  }
  ~TTestFrame() { av_frame_free(&FFrame); }
  TTestFrame(const TTestFrame&) = delete;
  TTestFrame& operator=(const TTestFrame&) = delete;

  AVFrame* Frame() { return FFrame; }

 private:
  std::vector<uint8_t> FPixels;
  AVFrame* FFrame;
};

// Counts the size changes a player makes on the view.
class TSpyView : public TAVView {
 public:
  void SetVideoSize(int width, int height) override {
    ++SizeCalls;
    TAVView::SetVideoSize(width, height);
  }
  int SizeCalls = 0;
};

class AVViewTest : public testing::Test {
 protected:
  // Every registered view receives one SetVideoSize per registration.
  void ProbeRegistrations(TAVPlayer& player) {
    TAVMemoryBitmap cover(4, 2);
    player.SetCoverImage(cover);
  }

  TQtHostLoop FLoop;
  TAVPlayer FPlayer{FLoop};
};

struct TCopyCase {
  const char* Name;
  int FrameWidth, FrameHeight, Linesize;
  bool BottomUp;
  int SizeWidth, SizeHeight;      // SetVideoSize before the frame
  int ImageWidth, ImageHeight;    // the picture after it
  int CopiedColumns, CopiedRows;  // the rest keeps the sentinel
};

TEST_F(AVViewTest, ShowFrameCopiesWhatTheFrameHasAndStaysInsideThePicture) {
  const TCopyCase cases[] = {
      {"tight rows in one block", 64, 8, 64 * 4, false, 64, 8, 64, 8, 64, 8},
      {"padded rows", 64, 8, 80 * 4, false, 64, 8, 64, 8, 64, 8},
      {"bottom-up rows", 64, 8, 64 * 4, true, 64, 8, 64, 8, 64, 8},
      {"1366 wide into its aligned 1360", 1366, 4, 1366 * 4, false, 1360, 4, 1360, 4, 1360, 4},
      {"1370 wide, tight, into its aligned 1376", 1370, 4, 1370 * 4, false, 1376, 4, 1376, 4, 1370, 4},
      {"1370 wide, rows padded to 1376", 1370, 4, 1376 * 4, false, 1376, 4, 1376, 4, 1376, 4},
      // Pictures scaled for the view arrive in sizes of their own: the picture follows.
      {"picture smaller than the frame", 64, 8, 80 * 4, false, 32, 4, 64, 8, 64, 8},
      {"picture larger than the frame", 64, 8, 64 * 4, false, 80, 10, 64, 8, 64, 8},
  };
  TAVView view;
  view.SetPlayer(&FPlayer);  // idle: no source alpha, so no alpha pass
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    view.SetVideoSize(c.SizeWidth, c.SizeHeight);
    view.Clear(kSentinel);
    TTestFrame frame(c.FrameWidth, c.FrameHeight, c.Linesize, c.BottomUp);
    view.ShowFrame(frame.Frame());

    const QImage& image = view.Image();
    ASSERT_EQ(image.width(), c.ImageWidth);
    ASSERT_EQ(image.height(), c.ImageHeight);
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const bool copied = x < c.CopiedColumns && y < c.CopiedRows;
        if (PixelAt(image, x, y) != (copied ? Pattern(x, y) : kSentinel)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(AVViewTest, ShowFrameOnAnEmptyPictureDoesNothing) {
  TAVView view;
  view.SetPlayer(&FPlayer);
  TTestFrame frame(64, 8, 64 * 4);
  view.ShowFrame(frame.Frame());
  EXPECT_TRUE(view.Image().isNull());
  view.SetVideoSize(64, 8);
  view.SetVideoSize(0, 0);
  view.ShowFrame(frame.Frame());
  EXPECT_TRUE(view.Image().isNull());
}

TEST_F(AVViewTest, ShowFrameRefusesAPlayerOutsideRGBModeBeforeTouchingThePicture) {
  TAVView view;
  view.SetPlayer(&FPlayer);
  view.SetVideoSize(64, 8);
  view.Clear(kSentinel);
  FPlayer.SetRGBMode(false);
  TTestFrame frame(64, 8, 64 * 4);
  try {
    view.ShowFrame(frame.Frame());
    FAIL() << "no error";
  } catch (const EAVError& e) {
    EXPECT_STREQ(e.what(), "TAVView only support RGB Mode");
  }
  EXPECT_EQ(PixelAt(view.Image(), 0, 0), kSentinel);
  EXPECT_EQ(PixelAt(view.Image(), 63, 7), kSentinel);
}

TEST_F(AVViewTest, BindingRegistersOnceAndRebindingMovesTheRegistration) {
  TAVPlayer other(FLoop);
  TSpyView view;
  view.SetPlayer(&FPlayer);
  view.SetPlayer(&FPlayer);
  EXPECT_EQ(view.Player(), &FPlayer);
  ProbeRegistrations(FPlayer);
  EXPECT_EQ(view.SizeCalls, 1);
  EXPECT_EQ(view.Image().size(), QSize(4, 2));

  view.SetPlayer(&other);
  view.SizeCalls = 0;
  ProbeRegistrations(FPlayer);
  EXPECT_EQ(view.SizeCalls, 0);
  ProbeRegistrations(other);
  EXPECT_EQ(view.SizeCalls, 1);

  view.SetPlayer(nullptr);
  EXPECT_EQ(view.Player(), nullptr);
  ProbeRegistrations(other);
  EXPECT_EQ(view.SizeCalls, 1);
}

TEST_F(AVViewTest, ViewDestroyedFirstIsNoLongerCalled) {
  TSpyView survivor;
  survivor.SetPlayer(&FPlayer);
  {
    TSpyView gone;
    gone.SetPlayer(&FPlayer);
  }
  // A registration left behind would call the freed view here (ASan reports it).
  ProbeRegistrations(FPlayer);
  EXPECT_EQ(survivor.SizeCalls, 1);
}

TEST_F(AVViewTest, PlayerDestroyingLetsThePlayerGoFirst) {
  TAVView view;
  auto player = std::make_unique<TAVPlayer>(FLoop);
  view.SetPlayer(player.get());
  player.reset();  // the player tells its bound views that it goes
  EXPECT_EQ(view.Player(), nullptr);
  // The view's destructor must not reach the freed player (ASan reports it).
}

struct TProbe {
  int X, Y;
  bool Picture;  // picture colour, else the black background
};

struct TPaintCase {
  const char* Name;
  TWrapMode Mode;
  int ImageWidth, ImageHeight;
  std::vector<TProbe> Probes;
};

TEST_F(AVViewTest, PaintLaysThePictureOutByWrapMode) {
  constexpr uint32_t kRed = 0xFFFF0000u;
  constexpr uint32_t kBlack = 0xFF000000u;
  // The widget is 200x100.
  const TPaintCase cases[] = {
      {"fit letterboxes a square picture",
       TWrapMode::Fit,
       100,
       100,
       {{10, 50, false}, {49, 50, false}, {50, 50, true}, {149, 50, true}, {150, 50, false}, {190, 50, false}}},
      {"fit scales a small picture up", TWrapMode::Fit, 40, 20, {{0, 0, true}, {199, 99, true}}},
      {"stretch covers everything", TWrapMode::Stretch, 100, 100, {{0, 0, true}, {199, 99, true}}},
      {"original at the corner",
       TWrapMode::Original,
       40,
       20,
       {{0, 0, true}, {39, 19, true}, {40, 10, false}, {10, 20, false}}},
      {"center",
       TWrapMode::Center,
       40,
       20,
       {{80, 40, true}, {119, 59, true}, {79, 50, false}, {120, 50, false}, {100, 39, false}, {100, 60, false}}},
      {"place centres what fits", TWrapMode::Place, 40, 20, {{80, 40, true}, {79, 50, false}, {0, 0, false}}},
      {"place fits what is larger",
       TWrapMode::Place,
       400,
       100,
       {{100, 25, true}, {100, 74, true}, {100, 24, false}, {100, 75, false}}},
      {"tile repeats", TWrapMode::Tile, 40, 20, {{0, 0, true}, {199, 99, true}, {100, 50, true}}},
  };
  TAVView view;
  view.SetPlayer(&FPlayer);  // square pixels on an idle player
  view.resize(200, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    view.SetWrapMode(c.Mode);
    view.SetVideoSize(c.ImageWidth, c.ImageHeight);
    view.Clear(kRed);
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shot.size(), QSize(200, 100));
    for (const auto& p : c.Probes)
      EXPECT_EQ(PixelAt(shot, p.X, p.Y), p.Picture ? kRed : kBlack) << "at " << p.X << "," << p.Y;
  }
}

TEST_F(AVViewTest, DisableInterpolationKeepsScaledPixelsSharp) {
  TAVView view;
  view.resize(200, 100);
  view.SetWrapMode(TWrapMode::Stretch);
  view.SetVideoSize(2, 1);
  TBitmapData data;
  ASSERT_TRUE(view.Bitmap().Map(TMapAccess::Write, data));
  reinterpret_cast<uint32_t*>(data.Data)[0] = 0xFF000000u;
  reinterpret_cast<uint32_t*>(data.Data)[1] = 0xFFFFFFFFu;
  view.Bitmap().Unmap(data);

  auto blendedPixels = [&] {
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int blended = 0;
    for (int x = 0; x < shot.width(); ++x) {
      const int red = qRed(PixelAt(shot, x, 50));
      if (red != 0 && red != 255) ++blended;
    }
    return blended;
  };
  EXPECT_TRUE(view.DisableInterpolation());
  EXPECT_EQ(blendedPixels(), 0);
  view.SetDisableInterpolation(false);
  EXPECT_GT(blendedPixels(), 0);
}

// A picture of the player's own buffers is shown without a copy: it keeps its pixels when the
// player writes into its frame again (as subtitles do on a redraw) and after the player lets
// the frame go.
TEST_F(AVViewTest, AShownPictureKeepsItsPixelsWhateverThePlayerDoesWithItsFrame) {
  constexpr int kWidth = 64, kHeight = 8;
  TAVView view;
  view.SetVideoSize(kWidth, kHeight);
  auto newFrame = [] {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = kWidth;
    frame->height = kHeight;
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    return frame;
  };
  AVFrame* frame = newFrame();
  auto fill = [&](auto pixel) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        reinterpret_cast<uint32_t*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0])[x] = pixel(x, y);
  };
  fill(Pattern);
  view.ShowFrame(frame);
  ASSERT_EQ(av_frame_make_writable(frame), 0);
  fill([](int, int) { return kSentinel; });
  av_frame_free(&frame);
  auto showsPattern = [&](const QImage& image) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (PixelAt(image, x, y) != Pattern(x, y)) return false;
    return true;
  };
  EXPECT_TRUE(showsPattern(view.Image()));

  // The bitmap of the view's own holds the picture, and writes into it show.
  TBitmapData data;
  ASSERT_TRUE(view.Bitmap().Map(TMapAccess::Write, data));
  reinterpret_cast<uint32_t*>(data.Data)[0] = kSentinel;
  view.Bitmap().Unmap(data);
  EXPECT_EQ(PixelAt(view.Image(), 0, 0), kSentinel);
  EXPECT_EQ(PixelAt(view.Image(), 1, 0), Pattern(1, 0));
  view.Clear(0xFF000000u);
  EXPECT_EQ(PixelAt(view.Image(), 5, 5), 0xFF000000u);

  // Another size announced while a picture is held shows black at that size.
  frame = newFrame();
  fill([](int, int) { return kSentinel; });
  view.ShowFrame(frame);
  av_frame_free(&frame);
  view.SetVideoSize(kWidth / 2, kHeight);
  EXPECT_EQ(view.Image().size(), QSize(kWidth / 2, kHeight));
  EXPECT_EQ(PixelAt(view.Image(), 3, 3), 0xFF000000u);
}

}  // namespace
}  // namespace velloran
