/*
 * A BGRA bitmap in a zero-filled vector, sized by pitch times height, that can be mapped once at a
 * time.
 */
#include "bitmap.h"

#include <algorithm>

namespace velloran {

TAVMemoryBitmap::TAVMemoryBitmap(int width, int height, int rowPadding) : FRowPadding(rowPadding) {
  SetSize(width, height);
}

void TAVMemoryBitmap::SetSize(int width, int height) {
  FWidth = std::max(width, 0);
  FHeight = std::max(height, 0);
  // Example: width 3, padding 4, height 2 gives pitch 16 and 32 zeroed bytes.
  FPixels.assign(static_cast<size_t>(Pitch()) * static_cast<size_t>(FHeight), 0);
}

bool TAVMemoryBitmap::Map(TMapAccess, TBitmapData& data) {
  if (FWidth == 0 || FHeight == 0 || FMapped) return false;
  FMapped = true;
  data = {FPixels.data(), Pitch(), FWidth, FHeight};
  return true;
}

void TAVMemoryBitmap::Unmap(TBitmapData& data) {
  FMapped = false;
  data = {};
}

}  // namespace velloran
