// TMain1: options and styles. The Options table and the page's handlers come with
// the options; the style files themselves are in styles.cpp.
#include "mainmedia.h"

namespace velloran {

void TMain1::LoadOptions() {}

void TMain1::SaveOptions() {}

void TMain1::ApplyGridFontColors() {}

void TMain1::ListBox1ItemClick() {}

void TMain1::ListBox1DblClick() {}

void TMain1::CMBGRIDCLRChange() {}

void TMain1::Edit2DblClick() {}

}  // namespace velloran
