#include "decoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <new>

#include "decoderhost.h"
#include "framequeue.h"
#include "hostloop.h"
#include "logbridge.h"
#include "readwakeup.h"

namespace velloran {

TDecoder::TDecoder(IDecoderHost* AHost, AVCodecContext* Aavctx, TAVPacketQueue* Aqueue,
                   TContinueReadThread* Aempty_queue_cond)
    : FHost(AHost),
      pkt(av_packet_alloc()),
      pkt_temp(av_packet_alloc()),
      queue(Aqueue),
      avctx(Aavctx),
      empty_queue_cond(Aempty_queue_cond),
      base_skip_frame(Aavctx->skip_frame) {
  if (pkt == nullptr || pkt_temp == nullptr) throw std::bad_alloc();
}

TDecoder::~TDecoder() { FThread.reset(); }

void TDecoder::start(std::unique_ptr<TEngineThread> AThread) {
  FThread = std::move(AThread);
  queue->Start();
}

bool TDecoder::is_av() const {
  return avctx->codec_type == AVMEDIA_TYPE_VIDEO || avctx->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool TDecoder::fetch_packet() {
  for (;;) {
    if (queue->NbPackets() == 0 && empty_queue_cond != nullptr) empty_queue_cond->Signal();
    if (queue->Get(pkt_temp.get(), 1, &pkt_serial) < 0) return false;
    if (queue->EofPkt() != nullptr && pkt_temp->data == queue->EofPkt()->data) {
      // The end-of-file marker never reaches the codec.
      if (is_av()) FHost->SetPlaybackFinished();
      av_packet_unref(pkt_temp.get());
      continue;
    }
    if (queue->FlushPkt() != nullptr && pkt_temp->data == queue->FlushPkt()->data) {
      avcodec_flush_buffers(avctx);
      finished = 0;
      next_pts = start_pts;
      next_pts_tb = start_pts_tb;
      av_packet_unref(pkt_temp.get());
      continue;
    }
    if (pkt_serial != queue->Serial()) {
      av_packet_unref(pkt_temp.get());
      continue;
    }
    break;
  }
  av_packet_unref(pkt.get());
  av_packet_move_ref(pkt.get(), pkt_temp.get());
  packet_pending = 1;
  return true;
}

// 1: a frame came out; 0: the codec is drained for this serial; -1: it needs input.
int TDecoder::receive(AVFrame* frame) {
  const int ret = avcodec_receive_frame(avctx, frame);
  if (ret == AVERROR_EOF) {
    finished = pkt_serial;
    avcodec_flush_buffers(avctx);  // accepts packets again; finished stays until the next flush marker
    return 0;
  }
  if (ret < 0) return -1;
  if (avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
    StampVideoFrame(frame);
    return 1;
  }
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&frame->ch_layout, frame->ch_layout.nb_channels);
  // Sound is stamped on the sample rate's time base; the audio thread decides which of the
  // container's times to believe. A frame without one follows the one before it.
  const AVRational tb{1, frame->sample_rate};
  if (frame->pts != AV_NOPTS_VALUE)
    frame->pts = av_rescale_q(frame->pts, avctx->pkt_timebase, tb);
  else if (next_pts != AV_NOPTS_VALUE)
    frame->pts = av_rescale_q(next_pts, next_pts_tb, tb);
  if (frame->pts != AV_NOPTS_VALUE) {
    next_pts = frame->pts + frame->nb_samples;
    next_pts_tb = tb;
  }
  return 1;
}

// Containers that time only some packets (Ogg pages, laced blocks) leave frames without a
// timestamp: such a frame follows the one before by its duration.
void TDecoder::StampVideoFrame(AVFrame* frame) {
  frame->pts = frame->best_effort_timestamp;
  if (frame->pts == AV_NOPTS_VALUE && next_pts != AV_NOPTS_VALUE && next_pts_tb.num == avctx->pkt_timebase.num &&
      next_pts_tb.den == avctx->pkt_timebase.den)
    frame->pts = next_pts;
  if (frame->pts == AV_NOPTS_VALUE) return;
  int64_t duration = FrameDurationOf(frame);
  if (duration <= 0) duration = nominal_frame_duration;
  if (duration <= 0) return;
  next_pts = frame->pts + duration;
  next_pts_tb = avctx->pkt_timebase;
}

int64_t TDecoder::FrameDurationOf(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  return frame->duration;
#else
  return frame->pkt_duration;
#endif
}

int TDecoder::decode_subtitle(AVSubtitle* sub) {
  const bool drain = pkt->data == nullptr && pkt->size == 0;
  int got = 0;
  if (avcodec_decode_subtitle2(avctx, sub, &got, pkt.get()) < 0) got = 0;
  packet_pending = 0;
  if (got != 0) return 1;
  if (drain) finished = pkt_serial;
  return finished != 0 ? 0 : -1;
}

int TDecoder::decode_frame(AVFrame* frame, AVSubtitle* sub) {
  bool decodedPacket = false;
  for (;;) {
    if (queue->AbortRequest()) return -1;
    if (is_av() && pkt_serial == queue->Serial()) {
      const int got = receive(frame);
      if (got >= 0) return got;
      if (decodedPacket && finished != 0) return 0;
    }
    if (packet_pending == 0 || queue->Serial() != pkt_serial) {
      if (!fetch_packet()) return -1;
    }
    if (is_av()) {
      ChooseSkipping();
      const bool drain = pkt->data == nullptr && pkt->size == 0 && pkt->side_data_elems == 0;
      const int ret = avcodec_send_packet(avctx, drain ? nullptr : pkt.get());
      if (ret != AVERROR(EAGAIN)) packet_pending = 0;  // sent, or rejected: the rest is dropped
      decodedPacket = true;
    } else if (sub != nullptr && avctx->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      const int got = decode_subtitle(sub);
      if (got >= 0) return got;
    } else {
      packet_pending = 0;  // nothing decodes this kind
      if (finished != 0) return 0;
    }
  }
}

// Pictures decoded only to be passed over on the way to a seek's target cost nothing when
// no other picture refers to them.
void TDecoder::ChooseSkipping() {
  if (!BeforeLanding) return;
  const bool skip = pkt->data != nullptr && BeforeLanding(*pkt, pkt_serial);
  const AVDiscard wanted = skip ? std::max(base_skip_frame, AVDISCARD_NONREF) : base_skip_frame;
  if (avctx->skip_frame != wanted) avctx->skip_frame = wanted;
}

void TDecoder::abort(TFrameQueue* fq) {
  if (fq != nullptr) fq->signal();
  if (queue != nullptr && FThread) {
    LoggerRegistry().Remove(FThread->Id());
    THostLoop& host = FHost->HostLoop();
    FThread->WaitFor(host.IsUIThread() ? &host.Sync() : nullptr);
  }
  FThread.reset();
  if (queue != nullptr) queue->Flush();
}

}  // namespace velloran
