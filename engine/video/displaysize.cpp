/*
 * Works out picture sizes for the views. It combines their hints, fits a picture into the result
 * while keeping its storage aspect, and decides whether a size change is large enough to act on.
 */
#include "displaysize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velloran {

namespace {
constexpr double kRescaleTolerance = 0.04;

int Floor16(int value) { return std::max(16, value / 16 * 16); }
int Even(int value) { return std::max(2, value / 2 * 2); }
}  // namespace

TDisplaySize CombineDisplayHints(const std::vector<TDisplaySize>& hints) {
  if (hints.empty()) return {};
  TDisplaySize combined;
  for (const TDisplaySize& hint : hints) {
    if (hint.Unlimited()) return {};
    combined.Width = std::max(combined.Width, hint.Width);
    combined.Height = std::max(combined.Height, hint.Height);
  }
  return combined;
}

TDisplaySize ScaledPictureSize(int width, int height, AVRational sar, TDisplaySize limit) {
  const TDisplaySize natural{width, height};
  if (limit.Unlimited() || width <= 0 || height <= 0) return natural;
  const double aspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
  // The width test uses the display width, which is width times sample aspect. For example,
  // 1920x1080 with square pixels and a limit of 960x540 gives factor 0.5, so the result is
  // 960x540.
  const double factor = std::min({1.0, limit.Width / (width * aspect), static_cast<double>(limit.Height) / height});
  if (factor >= 1.0) return natural;
  const TDisplaySize scaled{std::min(Floor16(static_cast<int>(std::lround(width * factor))), width),
                            std::min(Even(static_cast<int>(std::lround(height * factor))), height)};
  if (scaled.Width >= width && scaled.Height >= height) return natural;
  return scaled;
}

bool WorthRescaling(TDisplaySize current, TDisplaySize wanted) {
  // The tolerance is 4% of the larger side. For example, 960 against 1000 differs by 40, which is
  // not more than 40, so there is no rebuild.
  auto differs = [](int a, int b) { return std::abs(a - b) > kRescaleTolerance * std::max(a, b); };
  return differs(current.Width, wanted.Width) || differs(current.Height, wanted.Height);
}

}  // namespace velloran
