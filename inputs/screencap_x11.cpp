/*
 * Implements the "gdi2" device. ReadHeader resolves the movie key to a registered area, opens the
 * default X display, checks that the area fits on the root window, probes one pixel for the
 * screen's format and declares a raw video stream. Each ReadPacket grabs the whole area with
 * XGetImage and copies it row by row into a packet. The display connection opened in ReadHeader
 * serves every later call and is closed by the destructor.
 */
#include "screencap_x11.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "livestream.h"
#include "sourceinputs.h"

#ifdef VELLORAN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace velloran {

namespace {

#ifdef VELLORAN_HAVE_X11
// The FFmpeg pixel format of an image of the screen, AV_PIX_FMT_NONE when unknown.
AVPixelFormat ImageFormat(const XImage& image) {
  // Only 8-bit-per-channel RGB and RGB565 masks are recognised; the byte order picks the FFmpeg
  // name whose memory layout matches, e.g. 32 bits with red mask 0xff0000 under LSBFirst stores B,
  // G, R, pad, which is BGR0.
  const bool lsb = image.byte_order == LSBFirst;
  if (image.red_mask == 0xff0000 && image.green_mask == 0xff00 && image.blue_mask == 0xff) {
    if (image.bits_per_pixel == 32) return lsb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
    if (image.bits_per_pixel == 24) return lsb ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
  }
  if (image.bits_per_pixel == 16 && image.red_mask == 0xf800 && image.green_mask == 0x7e0 && image.blue_mask == 0x1f)
    return lsb ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB565BE;
  return AV_PIX_FMT_NONE;
}

class TScreenCapture : public IInputDevice {
 public:
  ~TScreenCapture() override {
    if (FDisplay != nullptr) XCloseDisplay(FDisplay);
  }

  int ReadHeader(AVFormatContext* ic, const std::string& movie) override {
    // Malformed movie text gives EINVAL and an unknown key ENOENT; the area's values are copied,
    // and the area object is not held past ReadHeader.
    const std::optional<int> key = MovieHostKey(movie);
    if (!key) return AVERROR(EINVAL);
    const std::shared_ptr<IScreenCaptureArea> area = ScreenCaptureAreas().Find(*key);
    if (!area) return AVERROR(ENOENT);
    FLeft = area->Left();
    FTop = area->Top();
    FWidth = area->Width();
    FHeight = area->Height();
    // Negative origins are refused here; Fits checks the far edges against the screen.
    if (FWidth <= 0 || FHeight <= 0 || FLeft < 0 || FTop < 0) return AVERROR(EINVAL);

    FDisplay = XOpenDisplay(nullptr);
    if (FDisplay == nullptr) {
      av_log(ic, AV_LOG_ERROR, "Cannot open the display.");
      return AVERROR(EIO);
    }
    FRoot = DefaultRootWindow(FDisplay);
    if (!Fits()) {
      av_log(ic, AV_LOG_ERROR, "%s", kDesktopSizeError);
      return AVERROR(EIO);
    }
    // A 1x1 grab at the area's corner shows the server's pixel layout without copying the whole
    // area.
    XImage* image = XGetImage(FDisplay, FRoot, FLeft, FTop, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return AVERROR(EIO);
    FFormat = ImageFormat(*image);
    FBitsPerPixel = image->bits_per_pixel;
    XDestroyImage(image);
    if (FFormat == AV_PIX_FMT_NONE) {
      av_log(ic, AV_LOG_ERROR, "Unsupported screen format.");
      return AVERROR(ENOSYS);
    }
    // Packet rows are packed at width times bytes per pixel, e.g. 640 x 4 = 2560 bytes for BGR0,
    // whatever padding the server's rows carry.
    FRowBytes = static_cast<size_t>(FWidth) * static_cast<size_t>(FBitsPerPixel / 8);
    FImageSize = av_image_get_buffer_size(FFormat, FWidth, FHeight, 1);
    if (FImageSize < 0) return FImageSize;

    AVStream* st = NewLiveStream(ic);
    if (st == nullptr) return AVERROR(ENOMEM);
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = FFormat;
    par->bits_per_coded_sample = FBitsPerPixel;
    par->codec_tag = 0;
    par->width = FWidth;
    par->height = FHeight;
    st->avg_frame_rate = kCaptureFrameRate;
    st->r_frame_rate = kCaptureFrameRate;
    return 0;
  }

  int ReadPacket(AVFormatContext* /*ic*/, AVPacket* pkt) override {
    av_packet_unref(pkt);
    // A screen that shrank since the open would make the server refuse the copy.
    if (!Fits()) return AVERROR(EIO);
    XImage* image = XGetImage(FDisplay, FRoot, FLeft, FTop, static_cast<unsigned>(FWidth),
                              static_cast<unsigned>(FHeight), AllPlanes, ZPixmap);
    if (image == nullptr) return AVERROR(EIO);
    int result = AVERROR(EIO);
    // A grab whose depth differs from the one probed at open is not copied.
    if (image->bits_per_pixel == FBitsPerPixel && av_new_packet(pkt, FImageSize) == 0) {
      // Source rows advance by bytes_per_line, which may include padding, while packet rows
      // advance by FRowBytes.
      for (int y = 0; y < FHeight; ++y)
        std::memcpy(pkt->data + static_cast<size_t>(y) * FRowBytes,
                    image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line, FRowBytes);
      StampLivePacket(pkt);
      pkt->flags |= AV_PKT_FLAG_KEY;
      result = pkt->size;
    }
    XDestroyImage(image);
    return result;
  }

 private:
  bool Fits() const {
    XWindowAttributes root{};
    if (XGetWindowAttributes(FDisplay, FRoot, &root) == 0) return false;
    // The area must end within the root window: left plus width at most its width, top plus height
    // at most its height; unreadable attributes count as not fitting.
    return root.width >= FWidth + FLeft && FHeight + FTop <= root.height;
  }

  Display* FDisplay = nullptr;
  Window FRoot = 0;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  AVPixelFormat FFormat = AV_PIX_FMT_NONE;
  int FBitsPerPixel = 0;
  size_t FRowBytes = 0;
  int FImageSize = 0;
};
#else
class TScreenCapture : public IInputDevice {
 public:
  int ReadHeader(AVFormatContext* ic, const std::string& /*movie*/) override {
    av_log(ic, AV_LOG_ERROR, "Screen capture is not available on this system.");
    return AVERROR(ENOSYS);
  }
  int ReadPacket(AVFormatContext* /*ic*/, AVPacket* /*pkt*/) override { return AVERROR(ENOSYS); }
};
#endif

}  // namespace

// Built on first call.
THostRegistry<IScreenCaptureArea>& ScreenCaptureAreas() {
  static THostRegistry<IScreenCaptureArea> registry;
  return registry;
}

void RegisterScreenCaptureDevice() {
  RegisterInputDevice("gdi2", [] { return std::make_unique<TScreenCapture>(); });
}

}  // namespace velloran
