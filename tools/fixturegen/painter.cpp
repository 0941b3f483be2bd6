/*
 * Paints the synthetic video pictures into YUV 4:2:0 AVFrames: either a moving luma ramp with
 * chroma bands, or a flat luma with neutral chroma. Every picture ends with the frame index drawn
 * as a barcode by barcode::DrawIndexYUV420, which overwrites the background. Each public painter
 * first checks the pixel format and throws invalid_argument for any other.
 */
#include "painter.h"

#include <cstring>
#include <stdexcept>

#include "barcode.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace velloran::fixtures {
namespace {

// Triangle wave over [0, 2 * span): rises 0..span then falls back. Callers
// add a large offset so phases moving backwards stay positive.
int Triangle(int64_t phase, int span) {
  // With span 219, phase 300 gives p = 300 and a result of 438 - 300 = 138, while phase 219 gives
  // the peak, 219.
  const int64_t p = phase % (2 * span);
  return static_cast<int>(p < span ? p : 2 * span - p);
}

void DrawBarcode(AVFrame* frame, int64_t index) {
  barcode::DrawIndexYUV420(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                           frame->linesize[2], frame->width, frame->height, static_cast<int>(index));
}

void RequireYuv420(const AVFrame* frame) {
  if (frame->format != AV_PIX_FMT_YUV420P) throw std::invalid_argument("painter needs yuv420p");
}

}  // namespace

void PaintVideoFrame(AVFrame* frame, int64_t index) {
  RequireYuv420(frame);
  const int width = frame->width;
  const int height = frame->height;
  // Luma: a diagonal ramp sliding right and down by 4 px a frame.
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    // Luma stays within 16..235. Pixel (0,0) of frame 0 has phase 1000000; 1000000 % 438 = 46, so
    // its luma is 62.
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(16 + Triangle(x + y + 4 * index + 1000000, 219));
  }
  // Chroma: bands moving in opposite directions, one per plane.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  for (int y = 0; y < ch; ++y) {
    uint8_t* u = frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1];
    uint8_t* v = frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2];
    for (int x = 0; x < cw; ++x) {
      // u varies with x and moves 2 a frame, v varies with y and moves back 3 a frame, both within
      // 64..192.
      u[x] = static_cast<uint8_t>(64 + Triangle(x + 2 * index, 128));
      v[x] = static_cast<uint8_t>(64 + Triangle(y + 1000000 - 3 * index, 128));
    }
  }
  DrawBarcode(frame, index);
}

void PaintFlashFrame(AVFrame* frame, int64_t index) {
  PaintFlatFrame(frame, index, 235);  // video-range white
}

void PaintFlatFrame(AVFrame* frame, int64_t index, uint8_t luma) {
  RequireYuv420(frame);
  for (int y = 0; y < frame->height; ++y) {
    // Only `width` bytes per row are set; linesize padding is left untouched.
    std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], luma,
                static_cast<size_t>(frame->width));
  }
  const int ch = (frame->height + 1) / 2;
  const auto cw = static_cast<size_t>((frame->width + 1) / 2);
  for (int y = 0; y < ch; ++y) {
    // 128 is neutral chroma, giving an untinted grey.
    std::memset(frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1], 128, cw);
    std::memset(frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2], 128, cw);
  }
  DrawBarcode(frame, index);
}

}  // namespace velloran::fixtures
