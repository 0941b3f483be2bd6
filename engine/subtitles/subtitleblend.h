#pragma once
// Bitmap subtitles drawn into BGRA pictures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "types.h"

namespace velloran {

// Blends a palette-indexed subtitle rectangle into a BGRA picture of the given visible size:
// clipped to it, moved inside it, alpha 0 leaves a pixel, 255 replaces it. The rectangle's
// place and size refer to canvas, scaled to the visible size; unlimited: the picture itself.
void BlendSubtitleRect(AVFrame* picture, int pictureWidth, int pictureHeight, const AVSubtitleRect& r,
                       TDisplaySize canvas = {});

}  // namespace velloran
