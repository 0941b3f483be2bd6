#pragma once
// A view for engine tests: records every call and reads the barcode of each picture.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "types.h"

namespace velloran::testing {

struct TShownPicture {
  int index = -1;  // barcode, -1 when unreadable
  int width = 0;
  int height = 0;
  int64_t pts = 0;
  AVRational sar{0, 1};
  std::vector<uint32_t> probes;  // BGRA words at TTestView::Probes
  std::vector<int> counts;       // per TTestView::Regions: pixels that matched
};

// A rectangle of the picture and a test of its pixels (red, green, blue).
struct TPixelRegion {
  int x = 0, y = 0, width = 0, height = 0;
  std::function<bool(int r, int g, int b)> matches;
};

class TTestView : public IAVView {
 public:
  void ShowFrame(AVFrame* frame) override;
  void SetVideoSize(int width, int height) override { Sizes.emplace_back(width, height); }
  void Clear(uint32_t argb) override { Clears.push_back(argb); }
  TDisplaySize DisplaySizeHint() const override { return Hint; }

  // What DisplaySizeHint answers; unlimited by default.
  TDisplaySize Hint;

  std::vector<int> Indexes() const;
  // Pixels (x, y) recorded from every shown picture.
  std::vector<std::pair<int, int>> Probes;
  // Regions whose matching pixels are counted in every shown picture.
  std::vector<TPixelRegion> Regions;
  std::vector<TShownPicture> Shown;
  std::vector<std::pair<int, int>> Sizes;
  std::vector<uint32_t> Clears;
};

}  // namespace velloran::testing
