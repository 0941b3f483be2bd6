/*
 * Two input devices producing raw BGRA video from a host bitmap. "bmpcap" copies, for each packet,
 * from a bitmap found in CaptureBitmaps, holding BitmapCaptureLock. "bmpcap2" copies a descriptor
 * from CaptureDescriptors and, before each packet, calls its frame callback until it reports a
 * frame, polling every 20 ms and giving up when the player interrupts. Both fix the frame size at
 * open and stamp each packet as a live key frame.
 */
#include "bitmapcap.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <thread>

#include "bitmapcopy.h"
#include "livestream.h"
#include "sourceinputs.h"

namespace velloran {

namespace {
constexpr auto kFrameRequestInterval = std::chrono::milliseconds(20);

int64_t BitmapBytes(const IAVBitmap& bitmap) {
  // Widened before multiplying so large dimensions cannot overflow int: 40000 x 40000 x 4 is
  // 6.4e9.
  return static_cast<int64_t>(bitmap.Width()) * static_cast<int64_t>(bitmap.Height()) * 4;
}

// Copies bitmap into the packet, at most the packet's size; what the bitmap does not
// cover is black.
void CopyFrame(AVPacket* pkt, IAVBitmap* bitmap) {
  // The packet is zeroed when there is no bitmap or its size no longer matches the size fixed at
  // open, so uncovered bytes are black rather than stale.
  if (bitmap == nullptr || BitmapBytes(*bitmap) != pkt->size) std::memset(pkt->data, 0, static_cast<size_t>(pkt->size));
  if (bitmap != nullptr) CopyBitmapToBuffer(pkt->data, *bitmap, static_cast<size_t>(pkt->size));
}

class TBitmapCapture : public IInputDevice {
 public:
  explicit TBitmapCapture(bool useDescriptor) : FUseDescriptor(useDescriptor) {}

  int ReadHeader(AVFormatContext* ic, const std::string& movie) override {
    const std::optional<int> key = MovieHostKey(movie);
    if (!key) return AVERROR(EINVAL);
    if (FUseDescriptor) {
      const std::shared_ptr<TBitmapCapture2Descriptor> descriptor = CaptureDescriptors().Find(*key);
      if (!descriptor) return AVERROR(ENOENT);
      // A copy, so later changes to the host's descriptor do not reach an open device.
      FDescriptor = *descriptor;
      if (!FDescriptor.OnFrameRequest) return AVERROR(EINVAL);
      // The descriptor's bitmap may be null; that is refused below for both devices.
      FBitmap = FDescriptor.Bitmap;
    } else {
      FBitmap = CaptureBitmaps().Find(*key);
      if (!FBitmap) return AVERROR(ENOENT);
    }
    if (!FBitmap) return AVERROR(EINVAL);
    const int width = FBitmap->Width(), height = FBitmap->Height();
    const int64_t frameSize = BitmapBytes(*FBitmap);
    // The frame size must fit an int packet size with room to spare.
    if (width <= 0 || height <= 0 || frameSize > INT_MAX / 2) return AVERROR(EINVAL);
    FFrameSize = static_cast<int>(frameSize);

    AVStream* st = NewLiveStream(ic);
    if (st == nullptr) return AVERROR(ENOMEM);
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = AV_PIX_FMT_BGRA;
    par->bits_per_coded_sample = 32;
    par->codec_tag = 0;
    par->width = width;
    par->height = height;
    st->avg_frame_rate = kCaptureFrameRate;
    st->r_frame_rate = kCaptureFrameRate;
    return 0;
  }

  int ReadPacket(AVFormatContext* ic, AVPacket* pkt) override {
    av_packet_unref(pkt);
    if (FUseDescriptor) {
      // The packet is allocated before waiting and freed again if the wait fails.
      if (av_new_packet(pkt, FFrameSize) < 0) return AVERROR(EIO);
      if (const int err = AwaitFrame(ic); err < 0) {
        av_packet_unref(pkt);
        return err;
      }
      CopyFrame(pkt, FBitmap.get());
    } else {
      // Only "bmpcap" takes the lock; the lock covers both the allocation and the copy.
      std::lock_guard lock(BitmapCaptureLock());
      if (av_new_packet(pkt, FFrameSize) < 0) return AVERROR(EIO);
      CopyFrame(pkt, FBitmap.get());
    }
    StampLivePacket(pkt);
    // Every raw frame is complete on its own, so each is marked a key frame.
    pkt->flags |= AV_PKT_FLAG_KEY;
    return pkt->size;
  }

 private:
  // Asks the host's callback until it has a frame; AVERROR_EXIT when the player stops first.
  int AwaitFrame(AVFormatContext* ic) {
    bool done = false;
    for (;;) {
      try {
        // The callback may replace FBitmap and sets done once a frame is ready; an exception from
        // it ends the read with AVERROR_EXTERNAL.
        FDescriptor.OnFrameRequest(FBitmap, done);
      } catch (const std::exception&) {
        return AVERROR_EXTERNAL;
      }
      if (done) return 0;
      if (Interrupted(ic)) return AVERROR_EXIT;
      std::this_thread::sleep_for(kFrameRequestInterval);
    }
  }

  const bool FUseDescriptor;
  TBitmapCapture2Descriptor FDescriptor;  // "bmpcap2": the host's descriptor as it was at open
  std::shared_ptr<IAVBitmap> FBitmap;     // the bitmap copied from; "bmpcap2": the callback's last
  int FFrameSize = 0;                     // width x height x 4 at open
};
}  // namespace

// Created on first use and shared by all devices of the process.
THostRegistry<IAVBitmap>& CaptureBitmaps() {
  static THostRegistry<IAVBitmap> registry;
  return registry;
}

THostRegistry<TBitmapCapture2Descriptor>& CaptureDescriptors() {
  static THostRegistry<TBitmapCapture2Descriptor> registry;
  return registry;
}

std::mutex& BitmapCaptureLock() {
  static std::mutex lock;
  return lock;
}

void RegisterBitmapCaptureDevices() {
  // The flag picks the mode: false reads CaptureBitmaps, true reads CaptureDescriptors.
  RegisterInputDevice("bmpcap", [] { return std::make_unique<TBitmapCapture>(false); });
  RegisterInputDevice("bmpcap2", [] { return std::make_unique<TBitmapCapture>(true); });
}

}  // namespace velloran
