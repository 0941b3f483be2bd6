#pragma once
// IAVBitmap over a QImage.
#include <QImage>

#include "bitmap.h"

namespace velloran {

// The image is Format_ARGB32 or Format_RGB32: 0xAARRGGBB words, which are BGRA bytes
// in memory on the little-endian machines we build for.
class TQImageBitmap : public IAVBitmap {
 public:
  explicit TQImageBitmap(QImage::Format format = QImage::Format_ARGB32);
  TQImageBitmap(int width, int height, QImage::Format format = QImage::Format_ARGB32);

  int Width() const override { return FImage.width(); }
  int Height() const override { return FImage.height(); }
  // A zero or negative side empties the image.
  void SetSize(int width, int height) override;
  bool Map(TMapAccess access, TBitmapData& data) override;
  void Unmap(TBitmapData& data) override;

  QImage& Image() { return FImage; }
  const QImage& Image() const { return FImage; }

 private:
  QImage::Format FFormat;
  QImage FImage;
};

}  // namespace velloran
