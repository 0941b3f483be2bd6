/*
 * Records each picture the engine shows as a TShownPicture appended to Shown: its size, pts,
 * aspect ratio, barcode index, the BGRA words at each probe point and a count of matching pixels
 * per region. ShowFrame reads plane 0 as packed 4-byte pixels, so probes and regions assume that
 * layout. Indexes returns the barcode of every shown picture in the order they were shown.
 */
#include "testview.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

#include "barcode.h"

namespace velloran::testing {

namespace {

int CountMatches(const AVFrame& frame, const TPixelRegion& region) {
  int count = 0;
  // The region is clipped to the frame on both axes, so a region partly outside counts only its
  // inside pixels, and one wholly outside counts 0.
  for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, frame.height); ++y) {
    const uint8_t* row = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
    for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, frame.width); ++x) {
      const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;  // B, G, R, A
      if (region.matches(p[2], p[1], p[0])) ++count;
    }
  }
  return count;
}

}  // namespace

void TTestView::ShowFrame(AVFrame* frame) {
  TShownPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.pts = frame->pts;
  picture.sar = frame->sample_aspect_ratio;
  // When the barcode cannot be read, index keeps its default of -1.
  if (auto index = barcode::ReadIndexBGRA(frame->data[0], frame->linesize[0], frame->width, frame->height))
    picture.index = *index;
  for (const auto& [x, y] : Probes) {
    const bool inside = x >= 0 && y >= 0 && x < frame->width && y < frame->height;
    // A probe outside the picture records 0, so probes stays the same length as Probes and each
    // entry lines up with its point.
    picture.probes.push_back(inside ? *reinterpret_cast<const uint32_t*>(
                                          frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0] + x * 4)
                                    : 0u);
  }
  for (const TPixelRegion& region : Regions) picture.counts.push_back(CountMatches(*frame, region));
  Shown.push_back(picture);
}

std::vector<int> TTestView::Indexes() const {
  std::vector<int> out;
  for (const auto& picture : Shown) out.push_back(picture.index);
  return out;
}

}  // namespace velloran::testing
