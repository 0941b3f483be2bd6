#pragma once
// "gdi2": captures a rectangle of the screen. Movie = key in ScreenCaptureAreas().
// On X11 the frames are the root window's pixels in the screen's own format
// (BGR0 on the usual 24-bit screens), rows top-down. Where X11 is not available the
// device exists but fails every open.
#include "hostregistry.h"

namespace velloran {

// A rectangle of the screen in pixels; the host keeps it unchanged while captured.
class IScreenCaptureArea {
 public:
  virtual ~IScreenCaptureArea() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int Left() const = 0;
  virtual int Top() const = 0;
};

class TScreenCaptureArea : public IScreenCaptureArea {
 public:
  TScreenCaptureArea(int left, int top, int width, int height)
      : FLeft(left), FTop(top), FWidth(width), FHeight(height) {}
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  int Left() const override { return FLeft; }
  int Top() const override { return FTop; }

 private:
  int FLeft, FTop, FWidth, FHeight;
};

THostRegistry<IScreenCaptureArea>& ScreenCaptureAreas();

// The error logged when the area does not fit on the screen.
inline constexpr char kDesktopSizeError[] = "Specified size greater than Desktop size.";

// Adds "gdi2" to the engine's input devices.
void RegisterScreenCaptureDevice();

}  // namespace velloran
