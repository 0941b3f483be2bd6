#pragma once
// Video content: a background that moves from frame to frame, with the
// frame's index in a barcode at the top left.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace velloran::fixtures {

// Paints frame `index` into a YUV 4:2:0 frame of at least 320x32 pixels.
void PaintVideoFrame(AVFrame* frame, int64_t index);

// Paints frame `index` flat: `luma` with neutral chroma everywhere but the
// barcode.
void PaintFlatFrame(AVFrame* frame, int64_t index, uint8_t luma);

// Paints frame `index` as a marker flash: white everywhere but the barcode.
void PaintFlashFrame(AVFrame* frame, int64_t index);

}  // namespace velloran::fixtures
