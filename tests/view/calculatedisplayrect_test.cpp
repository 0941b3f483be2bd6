/*
 * These tests cover CalculateDisplayRect, which rewrites a picture rectangle in place so that it
 * sits centred inside the bounds at the display aspect (picture width times SAR over height), and
 * returns that aspect. A table of rows drives the fitting cases. Two further tests check the
 * returned aspect, and check that empty bounds or an empty picture leave the rectangle unchanged
 * and return 1.
 */
#include "calculatedisplayrect.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

// One table row: the SAR and the picture size go in, and Expected is the whole rectangle after the
// call, in the same coordinates as Bounds.
struct TFitCase {
  const char* Name;
  AVRational Sar;
  double PictureWidth, PictureHeight;
  TRectF Bounds;
  TRectF Expected;
};

TEST(CalculateDisplayRect, FitsAndCentresKeepingTheDisplayAspect) {
  // In the rows the fitted size comes out in whole pixels and the margins split evenly. For
  // example, 1920x1080 in 1000x1000 is 1000 wide and 562 high, giving top 219. A 100x200 picture
  // in 400x100 is 50 wide, giving left 175. PAL at 16:15 is 768x576, which is 4:3 and fills
  // 800x600 exactly.
  const TFitCase cases[] = {
      {"PAL anamorphic fills 4:3", {16, 15}, 720, 576, {0, 0, 800, 600}, {0, 0, 800, 600}},
      {"wide picture letterboxed", {1, 1}, 1920, 1080, {0, 0, 1000, 1000}, {0, 219, 1000, 781}},
      {"tall picture pillarboxed", {1, 1}, 100, 200, {0, 0, 400, 100}, {175, 0, 225, 100}},
      {"SAR 0/1 is square", {0, 1}, 1920, 1080, {0, 0, 1000, 1000}, {0, 219, 1000, 781}},
      {"SAR 0/0 is square", {0, 0}, 1920, 1080, {0, 0, 1000, 1000}, {0, 219, 1000, 781}},
      {"negative SAR is square", {-4, 3}, 1920, 1080, {0, 0, 1000, 1000}, {0, 219, 1000, 781}},
      {"offset bounds", {1, 1}, 1920, 1080, {10, 20, 1010, 1020}, {10, 239, 1010, 801}},
      // 333 * 4/3 = 444 (even) fits; odd bounds leave half-pixel margins.
      {"odd bounds", {1, 1}, 640, 480, {0, 0, 445, 333}, {0.5, 0, 444.5, 333}},
  };
  for (const auto& c : cases) {
    // Names the failing row in the gtest output.
    SCOPED_TRACE(c.Name);
    // The rectangle starts at the origin and holds only the picture size; the call overwrites all
    // four edges.
    TRectF picture{0, 0, c.PictureWidth, c.PictureHeight};
    CalculateDisplayRect(c.Sar, picture, c.Bounds);
    EXPECT_DOUBLE_EQ(picture.Left, c.Expected.Left);
    EXPECT_DOUBLE_EQ(picture.Top, c.Expected.Top);
    EXPECT_DOUBLE_EQ(picture.Right, c.Expected.Right);
    EXPECT_DOUBLE_EQ(picture.Bottom, c.Expected.Bottom);
  }
}

TEST(CalculateDisplayRect, ReturnsTheDisplayAspect) {
  TRectF picture{0, 0, 720, 576};
  // 720 times 16/15 is 768, and 768 over 576 gives 4/3.
  EXPECT_FLOAT_EQ(CalculateDisplayRect({16, 15}, picture, {0, 0, 800, 600}), 4.0f / 3.0f);
}

TEST(CalculateDisplayRect, EmptyBoundsOrPictureLeaveThePictureAlone) {
  // Zero width, zero height, and a zero-size rectangle that is not at the origin.
  const TRectF bounds[] = {{0, 0, 0, 600}, {0, 0, 800, 0}, {5, 5, 5, 5}};
  for (const auto& b : bounds) {
    TRectF picture{1, 2, 721, 578};
    // The result is exactly 1 and not the 4/3 this SAR would give, and the picture keeps its
    // offset.
    EXPECT_EQ(CalculateDisplayRect({16, 15}, picture, b), 1.0f);
    EXPECT_EQ(picture.Left, 1);
    EXPECT_EQ(picture.Top, 2);
    EXPECT_EQ(picture.Right, 721);
    EXPECT_EQ(picture.Bottom, 578);
  }
  TRectF empty{0, 0, 0, 0};
  // An empty picture with usable bounds also returns 1 and stays empty.
  EXPECT_EQ(CalculateDisplayRect({1, 1}, empty, {0, 0, 800, 600}), 1.0f);
  EXPECT_EQ(empty.Right, 0);
}

}  // namespace
}  // namespace velloran
