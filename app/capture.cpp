// TMain1: snapshot capture. The handlers come with snapshot capture.
#include "mainmedia.h"

namespace velloran {

void TMain1::CaptureClick() {}

void TMain1::Save2BtnClick() {}

void TMain1::ToggleBtnClick() {}

}  // namespace velloran
