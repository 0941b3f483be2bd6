/*
 * Moves packed BGRA pictures, four bytes per pixel, between host buffers and bitmaps by mapping
 * the bitmap and copying either in one block or row by row. TAVBitmap wraps a host buffer of
 * videoWidth by videoHeight pixels. Copying into a bitmap first resizes the bitmap to match.
 * Copying out of a bitmap throws when the sizes differ.
 */
#include "bitmapcopy.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "averror.h"

namespace velloran {

void CopyBufferToBitmap(const void* buffer, IAVBitmap& bitmap, int width, int height) {
  TBitmapData data;
  if (!bitmap.Map(TMapAccess::Write, data)) return;
  const int rowBytes = width * 4;
  // Never write outside the mapped bitmap.
  width = std::min(width, data.Width);
  height = std::min(height, data.Height);
  // One block copy is possible only when the bitmap rows have no padding and the width was not
  // clamped.
  if (data.Pitch == rowBytes && width * 4 == rowBytes) {
    std::memcpy(data.Data, buffer, static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
  } else {
    uint8_t* dst[4] = {data.Data, nullptr, nullptr, nullptr};
    int dstLines[4] = {data.Pitch, 0, 0, 0};
    const uint8_t* src[4] = {static_cast<const uint8_t*>(buffer), nullptr, nullptr, nullptr};
    int srcLines[4] = {rowBytes, 0, 0, 0};
    // The source stride stays the unclamped row length: a 100-pixel buffer into an 80-pixel bitmap
    // copies 320 bytes per row while stepping 400 bytes through the source.
    av_image_copy(dst, dstLines, src, srcLines, AV_PIX_FMT_BGRA, width, height);
  }
  bitmap.Unmap(data);
}

void CopyBitmapToBuffer(void* buffer, IAVBitmap& bitmap, size_t byteCount) {
  TBitmapData data;
  if (!bitmap.Map(TMapAccess::Read, data)) return;
  const size_t rowBytes = static_cast<size_t>(data.Width) * 4;
  auto* out = static_cast<uint8_t*>(buffer);
  // The single copy is taken only when the byte count is exactly the whole unpadded picture;
  // otherwise rows are copied until byteCount runs out.
  if (static_cast<size_t>(data.Pitch) == rowBytes && byteCount == rowBytes * static_cast<size_t>(data.Height)) {
    std::memcpy(out, data.Data, byteCount);
  } else {
    size_t copied = 0;
    for (int y = 0; y < data.Height && copied < byteCount; ++y) {
      // The last row may be partial: with 400-byte rows and byteCount 1000, the third row copies
      // 200 bytes.
      const size_t n = std::min(rowBytes, byteCount - copied);
      std::memcpy(out + copied, data.Data + static_cast<size_t>(y) * static_cast<size_t>(data.Pitch), n);
      copied += n;
    }
  }
  bitmap.Unmap(data);
}

void SetOpaqueAlpha(uint8_t* pixels, int pixelsPerRow, int rows, int rowStep) {
  if (rows <= 0 || pixelsPerRow <= 0) return;
  uint8_t* row = pixels;
  // With a negative step, the block starts at its last row: rows 3 and rowStep -16 start at pixels
  // + 32 and walk back to pixels.
  if (rowStep < 0) row = pixels + static_cast<ptrdiff_t>(-rowStep) * (rows - 1);
  for (int y = 0; y < rows; ++y, row += rowStep)
    for (int x = 0; x < pixelsPerRow; ++x) row[x * 4 + 3] = 255;
}

TAVBitmap::TAVBitmap(void* buffer, int videoWidth, int videoHeight)
    : FBuffer(buffer), FVideoWidth(videoWidth), FVideoHeight(videoHeight) {}

void TAVBitmap::CopyDataToBitmap(IAVBitmap& bitmap) {
  // Resizing only on a mismatch avoids discarding contents when the size already fits.
  if (bitmap.Width() != FVideoWidth || bitmap.Height() != FVideoHeight) bitmap.SetSize(FVideoWidth, FVideoHeight);
  CopyBufferToBitmap(FBuffer, bitmap, FVideoWidth, FVideoHeight);
}

void TAVBitmap::CopyDataFromBitmap(IAVBitmap& bitmap) {
  if (bitmap.Width() != FVideoWidth) throw EAVError("Bitmap Width incorrect");
  if (bitmap.Height() != FVideoHeight) throw EAVError("Bitmap Height incorrect");
  CopyBitmapToBuffer(FBuffer, bitmap, static_cast<size_t>(FVideoWidth) * static_cast<size_t>(FVideoHeight) * 4);
}

}  // namespace velloran
