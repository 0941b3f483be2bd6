/*
 * Checks that BlendSubtitleRect mixes a paletted rectangle into a BGRA picture by its colour's
 * alpha, clips or moves inside a rectangle that overhangs, and scales one placed on a larger
 * natural picture. Each case builds a TBlendFixture, calls Rect once for a one-colour rectangle,
 * blends, then reads pixels through Pixel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "subtitleblend.h"

namespace velloran {
namespace {

// A BGRA picture filled with one colour, and a one-colour palette rectangle.
struct TBlendFixture {
  TBlendFixture(int width, int height, uint32_t bgra) {
    picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_BGRA;
    picture->width = width;
    picture->height = height;
    av_frame_get_buffer(picture, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Pixel(x, y) = bgra;
  }
  ~TBlendFixture() {
    av_frame_free(&picture);
    // Also runs for a fixture without Rect: rect starts zeroed and av_freep takes a null pointer.
    av_freep(&rect.data[0]);
    av_freep(&rect.data[1]);
  }
  void Rect(int x, int y, int w, int h, uint32_t argb) {
    rect.x = x;
    rect.y = y;
    rect.w = w;
    rect.h = h;
    rect.linesize[0] = w;
    // Zeroed, so every index is 0; one byte per pixel with a stride of w.
    rect.data[0] = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(w * h)));  // all index 0
    rect.data[1] = static_cast<uint8_t*>(av_mallocz(256 * 4));
    reinterpret_cast<uint32_t*>(rect.data[1])[0] = argb;
  }
  uint32_t& Pixel(int x, int y) {
    return *reinterpret_cast<uint32_t*>(picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0] + x * 4);
  }
  AVFrame* picture;
  AVSubtitleRect rect{};
};

TEST(BlendSubtitleRect, AlphaDecidesHowMuchOfTheColourReplacesThePicture) {
  struct Case {
    uint32_t alpha;
    uint32_t expected;  // BGRA as a little-endian word: A R G B
  } cases[] = {{255, 0xFF0000FF}, {128, 0xFF7F0080}, {0, 0xFFFF0000}};
  for (const auto& c : cases) {
    TBlendFixture f(32, 32, 0xFFFF0000);             // opaque red
    f.Rect(4, 4, 8, 8, (c.alpha << 24) | 0x0000FF);  // blue
    BlendSubtitleRect(f.picture, 32, 32, f.rect);
    EXPECT_EQ(f.Pixel(5, 5), c.expected) << "alpha " << c.alpha;
    EXPECT_EQ(f.Pixel(0, 0), 0xFFFF0000u) << "outside the rectangle";
  }
}

TEST(BlendSubtitleRect, RectanglesAreClippedAndMovedInside) {
  TBlendFixture big(16, 16, 0xFF000000);
  big.Rect(0, 0, 40, 40, 0xFFFFFFFF);  // larger than the picture: clipped (ASan checks the writes)
  BlendSubtitleRect(big.picture, 16, 16, big.rect);
  EXPECT_EQ(big.Pixel(15, 15), 0xFFFFFFFFu);

  TBlendFixture partly(16, 16, 0xFF000000);
  partly.Rect(12, 14, 8, 4, 0xFFFFFFFF);  // hangs over the right and bottom edges
  // Shifted back by its overhang, 4 on each axis, so it fills the corner x 8 to 15, y 12 to 15.
  BlendSubtitleRect(partly.picture, 16, 16, partly.rect);
  EXPECT_EQ(partly.Pixel(8, 12), 0xFFFFFFFFu) << "moved to x 8, y 12";
  EXPECT_EQ(partly.Pixel(7, 12), 0xFF000000u);
  EXPECT_EQ(partly.Pixel(15, 15), 0xFFFFFFFFu);
}

TEST(BlendSubtitleRect, RectanglesOfTheNaturalPictureAreScaledToAPictureScaledDown) {
  TBlendFixture f(16, 16, 0xFF000000);
  f.Rect(8, 16, 8, 8, 0xFFFFFFFF);  // placed on a 32x32 picture
  // Scale 16/32 halves position and size: (8, 16) with 8x8 becomes (4, 8) with 4x4.
  BlendSubtitleRect(f.picture, 16, 16, f.rect, {32, 32});
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 8 && y >= 8 && y < 12;
      EXPECT_EQ(f.Pixel(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
}

}  // namespace
}  // namespace velloran
