#include "testview.h"

#include "barcode.h"

namespace velloran::testing {

void TTestView::ShowFrame(AVFrame* frame) {
  TShownPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.pts = frame->pts;
  if (auto index = barcode::ReadIndexBGRA(frame->data[0], frame->linesize[0], frame->width, frame->height))
    picture.index = *index;
  for (const auto& [x, y] : Probes) {
    const bool inside = x >= 0 && y >= 0 && x < frame->width && y < frame->height;
    picture.probes.push_back(
        inside ? *reinterpret_cast<const uint32_t*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0] + x * 4)
               : 0u);
  }
  Shown.push_back(picture);
}

std::vector<int> TTestView::Indexes() const {
  std::vector<int> out;
  for (const auto& picture : Shown) out.push_back(picture.index);
  return out;
}

}  // namespace velloran::testing
