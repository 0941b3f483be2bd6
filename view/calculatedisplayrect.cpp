/*
 * Fits a picture into bounds at its display aspect: the height fills the bounds and the width
 * follows, unless that is too wide, when the width fills them instead.
 */
#include "calculatedisplayrect.h"

#include <cmath>

namespace velloran {

namespace {
// Round half to even (the default rounding mode), then clear bit 0.
double EvenRound(double value) { return static_cast<double>(std::llrint(value) & ~1LL); }
}  // namespace

float CalculateDisplayRect(AVRational sar, TRectF& picture, const TRectF& bounds) {
  double aspect = (sar.num != 0 && sar.den != 0) ? av_q2d(sar) : 0;
  if (aspect <= 0) aspect = 1;
  const double boundsWidth = bounds.Width();
  const double boundsHeight = bounds.Height();
  if (boundsWidth <= 0 || boundsHeight <= 0) return 1;
  if (picture.Width() <= 0 || picture.Height() <= 0) return 1;
  aspect = aspect * picture.Width() / picture.Height();

  double height = boundsHeight;
  // E.g. square pixels, 1920x1080 into 800x600: aspect 1.778, width EvenRound(1066.7) = 1066 >
  // 800, so width 800, height 450, top 75.
  double width = EvenRound(height * aspect);
  if (width > boundsWidth) {
    width = boundsWidth;
    height = EvenRound(width / aspect);
  }
  picture.Left = bounds.Left + (boundsWidth - width) / 2;
  picture.Top = bounds.Top + (boundsHeight - height) / 2;
  picture.Right = picture.Left + width;
  picture.Bottom = picture.Top + height;
  return static_cast<float>(aspect);
}

}  // namespace velloran
