#pragma once
// The engine's view of a toolkit bitmap: 32-bit BGRA pixels, mapped for access.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velloran {

enum class TMapAccess { Read, Write, ReadWrite };

struct TBitmapData {
  uint8_t* Data = nullptr;  // top row first
  int Pitch = 0;            // bytes from one row to the next
  int Width = 0;
  int Height = 0;
};

class IAVBitmap {
 public:
  virtual ~IAVBitmap() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Resizes; the contents after a size change are unspecified.
  virtual void SetSize(int width, int height) = 0;
  // False when the bitmap cannot be mapped (for example when it is empty).
  virtual bool Map(TMapAccess access, TBitmapData& data) = 0;
  virtual void Unmap(TBitmapData& data) = 0;
};

// A bitmap in plain memory, with an optional padding at the end of each row.
class TAVMemoryBitmap : public IAVBitmap {
 public:
  explicit TAVMemoryBitmap(int width = 0, int height = 0, int rowPadding = 0);
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void SetSize(int width, int height) override;
  bool Map(TMapAccess access, TBitmapData& data) override;
  void Unmap(TBitmapData& data) override;

  int Pitch() const { return FWidth * 4 + FRowPadding; }
  uint8_t* Row(int y) { return FPixels.data() + static_cast<size_t>(y) * Pitch(); }
  const uint8_t* Row(int y) const { return FPixels.data() + static_cast<size_t>(y) * Pitch(); }
  bool Mapped() const { return FMapped; }

 private:
  int FWidth = 0;
  int FHeight = 0;
  int FRowPadding = 0;
  bool FMapped = false;
  std::vector<uint8_t> FPixels;
};

}  // namespace velloran
