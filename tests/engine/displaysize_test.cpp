// The size pictures are scaled to for the views' hints.
#include <gtest/gtest.h>

#include "displaysize.h"

namespace velloran {
namespace {

TEST(DisplaySize, ScaledPictureSizeFitsTheDisplayAspectAndNeverGrows) {
  struct Case {
    const char* name;
    int width, height;
    AVRational sar;
    TDisplaySize limit, expected;
  } cases[] = {
      {"4K into 1080p", 3840, 2160, {1, 1}, {1920, 1080}, {1920, 1080}},
      {"4K, unknown aspect, into a window of another shape", 3840, 2160, {0, 1}, {1000, 1000}, {992, 562}},
      {"no limit", 3840, 2160, {1, 1}, {}, {3840, 2160}},
      {"fits already", 1280, 720, {1, 1}, {1920, 1080}, {1280, 720}},
      {"a little above: width a multiple of 16, height even", 1936, 1088, {1, 1}, {1920, 1080}, {1920, 1078}},
      {"wide pixels: the display width decides", 720, 576, {16, 15}, {384, 576}, {352, 288}},
      {"tall pixels: the height decides", 1920, 1080, {1, 2}, {960, 540}, {960, 540}},
      {"tiny limit keeps a picture 16 wide", 640, 360, {1, 1}, {4, 4}, {16, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Worked case: 720x576 with 16:15 pixels displays 768 wide; the 384 limit halves that to 360,
    // which is cut to a multiple of 16 as 352, and the height halves to 288. In the same way,
    // 1936x1088 fitted to 1920 wide gives a height of 1079, made even as 1078.
    EXPECT_EQ(ScaledPictureSize(c.width, c.height, c.sar, c.limit), c.expected);
  }
}

TEST(DisplaySize, CombinedHintsAreTheLargestAndAnyUnlimitedHintLiftsTheLimit) {
  EXPECT_EQ(CombineDisplayHints({}), TDisplaySize{});
  // Each side is combined separately: 1024 comes from one hint and 600 from the other.
  EXPECT_EQ(CombineDisplayHints({{800, 600}, {1024, 300}}), (TDisplaySize{1024, 600}));
  // A hint with a side of zero counts as unlimited and lifts the limit for every view.
  EXPECT_TRUE(CombineDisplayHints({{800, 600}, {}}).Unlimited());
  EXPECT_TRUE(CombineDisplayHints({{800, 0}}).Unlimited());
}

TEST(DisplaySize, OnlyAChangeOfMoreThanAFewPercentIsWorthANewGraph) {
  EXPECT_FALSE(WorthRescaling({1920, 1072}, {1920, 1072}));
  // 1920 to 1904 is under 1% and 1072 to 1056 about 1.5%: too little for a new graph, while 1760
  // is about 8% narrower.
  EXPECT_FALSE(WorthRescaling({1920, 1072}, {1904, 1056}));  // an edge dragged a little
  EXPECT_TRUE(WorthRescaling({1920, 1072}, {1760, 992}));
  EXPECT_TRUE(WorthRescaling({1920, 1072}, {3840, 2160}));  // back to natural size
  EXPECT_TRUE(WorthRescaling({1920, 1072}, {1920, 800}));   // one side is enough
}

}  // namespace
}  // namespace velloran
