#pragma once
// The size pictures are scaled to for the views that show them: the largest of the views'
// hints, never above the natural size, and when a new hint is worth a new filter graph.
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "types.h"

namespace velloran {

// The smallest size that holds every hint; any unlimited hint (or none) leaves no limit.
TDisplaySize CombineDisplayHints(const std::vector<TDisplaySize>& hints);

// The size a picture of width x height (sample aspect sar, 0/x for square) is scaled to so that
// its display size fits limit: the storage aspect is kept (the scaler adjusts the sample aspect,
// so the display aspect stays exact), the width a multiple of 16 as views take it, the height
// even as 4:2:0 chroma needs, never larger than the picture. The picture's own size when it
// fits or nothing limits.
TDisplaySize ScaledPictureSize(int width, int height, AVRational sar, TDisplaySize limit);

// Whether a graph making pictures of size `current` is worth rebuilding for `wanted`: a side
// differs by more than a few percent (a window edge dragged a little is left to the painter).
bool WorthRescaling(TDisplaySize current, TDisplaySize wanted);

}  // namespace velloran
