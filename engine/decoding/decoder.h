#pragma once
// Pulls packets of one stream from its queue and returns decoded frames, one per call.
#include <cstdint>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "avhandles.h"
#include "enginethread.h"
#include "packetqueue.h"

namespace velloran {

class IDecoderHost;
struct TContinueReadThread;

class TDecoder {
 public:
  TDecoder(IDecoderHost* AHost, AVCodecContext* Aavctx, TAVPacketQueue* Aqueue, TContinueReadThread* Aempty_queue_cond);
  ~TDecoder();
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  // Takes the (suspended) decoding thread and starts the packet queue on a fresh serial.
  void start(std::unique_ptr<TEngineThread> AThread);
  // Decoding thread only. 1: a frame or subtitle came out; 0: finished for the
  // current serial; -1: the packet queue was aborted. Exactly one of frame and sub is given.
  int decode_frame(AVFrame* frame, AVSubtitle* sub);
  // The caller aborted the packet queue first; wakes fq's waiter, waits for the thread, flushes.
  void abort(class TFrameQueue* fq);

  TEngineThread* Thread() const { return FThread.get(); }
  int PktSerial() const { return pkt_serial; }
  int Finished() const { return finished.load(); }
  // The filter graph drained: finished for the serial last taken.
  void MarkFinished() { finished = pkt_serial; }
  AVCodecContext* CodecContext() const { return avctx; }

  int64_t start_pts = AV_NOPTS_VALUE;
  AVRational start_pts_tb{0, 1};
  int64_t next_pts = AV_NOPTS_VALUE;
  AVRational next_pts_tb{0, 1};
  // Video: one picture's duration in the packet time base, for frames that carry none.
  int64_t nominal_frame_duration = 0;
  // Video: whether a packet (of the given serial) lies before where a seek lands, so that
  // the codec may skip it when no other picture refers to it.
  std::function<bool(const AVPacket& packet, int serial)> BeforeLanding;

 private:
  bool fetch_packet();  // false when the queue was aborted
  int receive(AVFrame* frame);
  void StampVideoFrame(AVFrame* frame);
  static int64_t FrameDurationOf(const AVFrame* frame);
  int decode_subtitle(AVSubtitle* sub);
  void ChooseSkipping();
  bool is_av() const;

  IDecoderHost* FHost;
  PAVPacket pkt;       // the packet being decoded
  PAVPacket pkt_temp;  // receives packets from the queue
  TAVPacketQueue* queue;
  AVCodecContext* avctx;
  int pkt_serial = -1;
  std::atomic<int> finished{0};  // decoding thread writes, read thread reads
  int packet_pending = 0;
  TContinueReadThread* empty_queue_cond;
  AVDiscard base_skip_frame;  // what the codec skips outside seek landings
  std::unique_ptr<TEngineThread> FThread;
};

}  // namespace velloran
