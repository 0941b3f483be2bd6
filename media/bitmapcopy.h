#pragma once
// Copies of packed BGRA pictures between plain buffers and bitmaps.
#include <cstddef>
#include <cstdint>

#include "bitmap.h"

namespace velloran {

// Packed buffer (width * 4 bytes per row, top row first) into a bitmap of at least that size.
void CopyBufferToBitmap(const void* buffer, IAVBitmap& bitmap, int width, int height);
// A bitmap's rows into a packed buffer, stopping after byteCount bytes.
void CopyBitmapToBuffer(void* buffer, IAVBitmap& bitmap, size_t byteCount);
// Sets the alpha byte of every pixel; a negative rowStep walks the same block from its end.
void SetOpaqueAlpha(uint8_t* pixels, int pixelsPerRow, int rows, int rowStep);

// A host-owned packed BGRA buffer that can be copied into and out of bitmaps.
class TAVBitmap {
 public:
  TAVBitmap(void* buffer, int videoWidth, int videoHeight);
  void CopyDataToBitmap(IAVBitmap& bitmap);
  // Throws EAVError "Bitmap Width incorrect" / "Bitmap Height incorrect" on a size mismatch.
  void CopyDataFromBitmap(IAVBitmap& bitmap);

 private:
  void* FBuffer;  // not owned
  int FVideoWidth;
  int FVideoHeight;
};

}  // namespace velloran
