/*
 * Wraps a URL opened by FFmpeg's I/O layer in a second AVIOContext whose read callback loops until
 * the requested count is filled. OpenBufferIO opens the inner context and passes it as the outer
 * context's opaque, then hands both to the caller through TCustomIO. ReleaseBufferIO closes the
 * inner context before freeing the outer buffer and context. Seeks pass through, with end-relative
 * ones made absolute.
 */
#include "bufferprotocol.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace velloran {

namespace {
constexpr size_t kPrefixLength = 7;  // "buffer:"

AVIOContext* Inner(void* opaque) { return static_cast<AVIOContext*>(opaque); }

// Fills buf completely unless the inner data ends first.
int ReadFull(void* opaque, uint8_t* buf, int size) {
  // A read of zero bytes or end of data stops the loop: with nothing gathered the call reports
  // AVERROR_EOF, otherwise the bytes gathered so far, e.g. size 100 with the inner data giving 60
  // then EOF returns 60.
  if (size <= 0) return AVERROR(EINVAL);
  int remaining = size;
  while (remaining > 0) {
    const int n = avio_read(Inner(opaque), buf + (size - remaining), remaining);
    if (n == 0 || n == AVERROR_EOF) break;
    if (n < 0) return n;
    remaining -= n;
  }
  return remaining == size ? AVERROR_EOF : size - remaining;
}

int64_t SeekInner(void* opaque, int64_t offset, int whence) {
  AVIOContext* inner = Inner(opaque);
  // AVSEEK_FORCE is masked off for the switch but kept in what reaches the inner seek.
  const int force = whence & AVSEEK_FORCE;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return avio_size(inner);
    case SEEK_END: {
      // The I/O layer seeks from the start or the current position only.
      const int64_t size = avio_size(inner);
      if (size < 0) return size;
      return avio_seek(inner, size + offset, SEEK_SET | force);
    }
    default: return avio_seek(inner, offset, whence);
  }
}

void ReleaseBufferIO(AVIOContext* context) {
  if (context == nullptr) return;
  AVIOContext* inner = Inner(context->opaque);
  avio_closep(&inner);
  av_freep(&context->buffer);
  avio_context_free(&context);
}
}  // namespace

int OpenBufferIO(const std::string& url, const AVIOInterruptCB& interrupt, AVDictionary** options, TCustomIO& io) {
  // A URL no longer than the prefix gives an empty inner URL.
  const std::string innerUrl = url.size() > kPrefixLength ? url.substr(kPrefixLength) : std::string();
  AVIOContext* inner = nullptr;
  const int err = avio_open2(&inner, innerUrl.c_str(), AVIO_FLAG_READ, &interrupt, options);
  if (err < 0) return err;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferPacketSize));
  AVIOContext* context = buffer == nullptr
                             ? nullptr
                             : avio_alloc_context(buffer, kBufferPacketSize, 0, inner, ReadFull, nullptr, SeekInner);
  // On either allocation failure both the buffer and the inner context are released, so io stays
  // untouched.
  if (context == nullptr) {
    av_free(buffer);
    avio_closep(&inner);
    return AVERROR(ENOMEM);
  }
  context->max_packet_size = kBufferPacketSize;
  // Seekability is copied from the inner context so the outer one reports what SeekInner can pass
  // on.
  context->seekable = inner->seekable;
  io.Context = context;
  io.Release = ReleaseBufferIO;
  io.OptionsContext = inner;
  return 0;
}

void RegisterBufferProtocol() { RegisterProtocol("buffer", OpenBufferIO); }

}  // namespace velloran
