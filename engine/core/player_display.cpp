// TPlayerCore: the display limit, the largest size the registered views want pictures at.
#include "displaysize.h"
#include "playercore.h"

namespace velloran {

void TPlayerCore::DisplaySizeHintChanged() {
  std::vector<TDisplaySize> hints;
  for (const IAVView* view : ViewsSnapshot()) hints.push_back(view->DisplaySizeHint());
  const TDisplaySize limit = CombineDisplayHints(hints);
  if (FDisplayLimit.exchange(limit) == limit) return;
  FDisplayLimitChanged = true;
  // A paused picture smaller than the views now want is decoded again at the new size.
  const TDisplaySize shown = ShownPictureSize();
  if (!FPaused || shown.Width <= 0 || shown.Height <= 0) return;
  const TDisplaySize natural{PictureWidth(), PictureHeight()};
  const TDisplaySize wanted = ScaledPictureSize(natural.Width, natural.Height, FVideoOut.Sar, limit);
  if (wanted.Width > shown.Width && WorthRescaling(shown, wanted)) RedrawPausedPicture();
}

}  // namespace velloran
