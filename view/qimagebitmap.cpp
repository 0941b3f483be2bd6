/*
 * Keeps an IAVBitmap's pixels in a QImage whose format is fixed at construction; SetSize
 * reallocates only on a change of size, and Map hands out the row pointer, pitch and size that
 * Unmap clears.
 */
#include "qimagebitmap.h"

#include <bit>

namespace velloran {

static_assert(std::endian::native == std::endian::little,
              "Format_ARGB32 is BGRA in memory only on little-endian machines");

TQImageBitmap::TQImageBitmap(QImage::Format format) : FFormat(format) {
  Q_ASSERT(format == QImage::Format_ARGB32 || format == QImage::Format_RGB32);
}

TQImageBitmap::TQImageBitmap(int width, int height, QImage::Format format) : TQImageBitmap(format) {
  SetSize(width, height);
}

void TQImageBitmap::SetSize(int width, int height) {
  // The same size keeps the image and its pixels; a new size gives an image whose contents are not
  // initialised.
  if (width == FImage.width() && height == FImage.height()) return;
  // A null image makes Map return false.
  if (width <= 0 || height <= 0) {
    FImage = QImage();
    return;
  }
  FImage = QImage(width, height, FFormat);
}

bool TQImageBitmap::Map(TMapAccess access, TBitmapData& data) {
  if (FImage.isNull()) return false;
  // Reading must not detach an image shared with a copy; writing must.
  data.Data = access == TMapAccess::Read ? const_cast<uint8_t*>(FImage.constBits()) : FImage.bits();
  data.Pitch = static_cast<int>(FImage.bytesPerLine());
  data.Width = FImage.width();
  data.Height = FImage.height();
  return true;
}

// Only clears the caller's description; the image stays as it is.
void TQImageBitmap::Unmap(TBitmapData& data) { data = TBitmapData(); }

}  // namespace velloran
