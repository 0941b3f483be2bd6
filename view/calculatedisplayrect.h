#pragma once
// Where a picture goes inside a display area; free of any UI toolkit.
extern "C" {
#include <libavutil/rational.h>
}

namespace velloran {

struct TRectF {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;

  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
};

// Fits picture into bounds keeping its display aspect (sample aspect ratio sar,
// 0/x or x/0 meaning square pixels) and centres it there. Sizes come out even.
// Returns the display aspect used; with empty bounds or an empty picture returns 1
// and leaves picture as it is.
float CalculateDisplayRect(AVRational sar, TRectF& picture, const TRectF& bounds);

}  // namespace velloran
