/*
 * These tests check TQImageBitmap, a QImage-backed bitmap that is mapped for reading or writing
 * into a TBitmapData and then unmapped. Through CopyBufferToBitmap and CopyBitmapToBuffer they
 * also check that engine pixel bytes round-trip. They also check that mapping an implicitly shared
 * QImage for reading keeps the sharing, while mapping for writing detaches.
 */
#include "qimagebitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bitmapcopy.h"

namespace velloran {
namespace {

TEST(QImageBitmap, EmptyImageCannotBeMapped) {
  TQImageBitmap bitmap;
  TBitmapData data;
  EXPECT_FALSE(bitmap.Map(TMapAccess::Read, data));
  bitmap.SetSize(4, 2);
  // Setting a zero width after a valid size must make the image null again, not keep the old 4x2
  // image.
  bitmap.SetSize(0, 2);
  EXPECT_TRUE(bitmap.Image().isNull());
  EXPECT_FALSE(bitmap.Map(TMapAccess::Write, data));
}

TEST(QImageBitmap, EngineCopiesLandAsBGRAInTheImage) {
  // Both 32-bit formats must take the same byte order.
  for (const auto format : {QImage::Format_ARGB32, QImage::Format_RGB32}) {
    TQImageBitmap bitmap(3, 2, format);
    ASSERT_EQ(bitmap.Image().format(), format);
    // B, G, R, A of each pixel, rows packed.
    const uint8_t pixels[2 * 3 * 4] = {0x10, 0x20, 0x30, 0xFF, 0x11, 0x21, 0x31, 0xFF, 0x12, 0x22, 0x32, 0xFF,
                                       0x13, 0x23, 0x33, 0xFF, 0x14, 0x24, 0x34, 0xFF, 0x15, 0x25, 0x35, 0xFF};
    CopyBufferToBitmap(pixels, bitmap, 3, 2);
    // Memory bytes 10, 20, 30, FF for B, G, R, A read back through QImage::pixel as 0xAARRGGBB.
    EXPECT_EQ(bitmap.Image().pixel(0, 0), 0xFF302010u);
    EXPECT_EQ(bitmap.Image().pixel(2, 1), 0xFF352515u);

    uint8_t back[sizeof pixels] = {};
    // Copying back must return the exact bytes, alpha included, even for RGB32.
    CopyBitmapToBuffer(back, bitmap, sizeof back);
    EXPECT_EQ(0, std::memcmp(back, pixels, sizeof pixels));
  }
}

TEST(QImageBitmap, ReadMappingLeavesASharedImageShared) {
  TQImageBitmap bitmap(4, 2);
  bitmap.Image().fill(0xFF000000u);
  // The copy shares the bitmap's pixel data under QImage's implicit sharing.
  const QImage copy = bitmap.Image();
  TBitmapData data;
  ASSERT_TRUE(bitmap.Map(TMapAccess::Read, data));
  EXPECT_EQ(data.Data, copy.constBits());
  // Four pixels of 4 bytes each make 16 bytes per row.
  EXPECT_EQ(data.Pitch, 16);
  bitmap.Unmap(data);

  ASSERT_TRUE(bitmap.Map(TMapAccess::Write, data));
  EXPECT_NE(data.Data, copy.constBits());  // writing detaches from the copy
  data.Data[0] = 0x7F;
  bitmap.Unmap(data);
  // The write went to the detached image only.
  EXPECT_EQ(copy.pixel(0, 0), 0xFF000000u);
}

}  // namespace
}  // namespace velloran
