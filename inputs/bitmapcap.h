#pragma once
// Capture devices over the host's bitmaps (32-bit BGRA):
//   "bmpcap"  movie = key in CaptureBitmaps(): every packet is a copy of that bitmap;
//   "bmpcap2" movie = key in CaptureDescriptors(): every packet is the bitmap that the
//             descriptor's callback hands over, asked for every 20 ms until it has one.
// Packets are raw BGRA frames of width x height x 4 bytes (the size at open), stamped
// with the wall clock in microseconds.
#include <functional>
#include <memory>
#include <mutex>

#include "bitmap.h"
#include "hostregistry.h"

namespace velloran {

struct TBitmapCapture2Descriptor {
  // Fixes the stream's size; the first bitmap handed to the callback.
  std::shared_ptr<IAVBitmap> Bitmap;
  // Called on the demuxing thread with the current bitmap, which it may replace, and
  // "done", which it sets once the bitmap holds a new frame. The copy stays within both
  // the frame and the bitmap when their sizes differ.
  std::function<void(std::shared_ptr<IAVBitmap>& bitmap, bool& done)> OnFrameRequest;
};

THostRegistry<IAVBitmap>& CaptureBitmaps();
// Copied at open: later changes to a registered descriptor reach only later opens.
THostRegistry<TBitmapCapture2Descriptor>& CaptureDescriptors();

// Held around every "bmpcap" copy; a host that draws into a captured bitmap while a
// player reads it takes it too.
std::mutex& BitmapCaptureLock();

// Adds "bmpcap" and "bmpcap2" to the engine's input devices.
void RegisterBitmapCaptureDevices();

}  // namespace velloran
