/*
 * Helpers for the capture devices: one builds the stream at open, one stamps each packet, one
 * polls the player's interrupt callback.
 */
#include "livestream.h"

extern "C" {
#include <libavutil/time.h>
}

namespace velloran {

AVStream* NewLiveStream(AVFormatContext* ic) {
  AVStream* st = avformat_new_stream(ic, nullptr);
  if (st == nullptr) return nullptr;
  st->time_base = AVRational{1, 1000000};
  // 64 wrap bits keep the wall-clock microsecond stamps from being treated as wrapping.
  st->pts_wrap_bits = 64;
  ic->duration = AV_NOPTS_VALUE;
  ic->start_time = AV_NOPTS_VALUE;
  return st;
}

void StampLivePacket(AVPacket* pkt) {
  pkt->pts = av_gettime();
  pkt->dts = pkt->pts;
  pkt->stream_index = 0;
}

bool Interrupted(const AVFormatContext* ic) {
  const AVIOInterruptCB& cb = ic->interrupt_callback;
  return cb.callback != nullptr && cb.callback(cb.opaque) != 0;
}

}  // namespace velloran
