#pragma once
// A view for engine tests: records every call and reads the barcode of each picture.
#include <cstdint>
#include <utility>
#include <vector>

#include "types.h"

namespace velloran::testing {

struct TShownPicture {
  int index = -1;  // barcode, -1 when unreadable
  int width = 0;
  int height = 0;
  int64_t pts = 0;
  std::vector<uint32_t> probes;  // BGRA words at TTestView::Probes
};

class TTestView : public IAVView {
 public:
  void ShowFrame(AVFrame* frame) override;
  void SetVideoSize(int width, int height) override { Sizes.emplace_back(width, height); }
  void Clear(uint32_t argb) override { Clears.push_back(argb); }

  std::vector<int> Indexes() const;
  // Pixels (x, y) recorded from every shown picture.
  std::vector<std::pair<int, int>> Probes;
  std::vector<TShownPicture> Shown;
  std::vector<std::pair<int, int>> Sizes;
  std::vector<uint32_t> Clears;
};

}  // namespace velloran::testing
