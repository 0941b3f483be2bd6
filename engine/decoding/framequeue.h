#pragma once
// Bounded ring of decoded frames: one producer (a decoding thread), one consumer.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "avhandles.h"
#include "packetqueue.h"

namespace velloran {

constexpr int kFrameQueueCapacity = 16;

struct TVideoFrame {
  PAVFrame frame;       // allocated with the queue
  TAVSubtitleData sub;  // subtitle queue only
  int serial = 0;
  double pts = 0;       // media seconds; NaN when unknown
  double duration = 0;  // media seconds
  double speed = 1;     // playback speed the filters gave it: media seconds per second
  int64_t pos = -1;     // byte position of the source packet, -1 when unknown
  PAVFrame bmp;         // picture queue: the reference handed to the views
  int width = 0;
  int height = 0;
  AVRational sar{0, 1};
};
using PVideoFrame = TVideoFrame*;

class TFrameQueue {
 public:
  TFrameQueue(TAVPacketQueue* Apktq, int Amax_size, int Akeep_last);
  ~TFrameQueue();
  TFrameQueue(const TFrameQueue&) = delete;
  TFrameQueue& operator=(const TFrameQueue&) = delete;

  // Producer side.
  PVideoFrame peek_writable();
  void push();
  // Discards every unshown frame. The whole advance runs under consume_lock(), so a
  // consumer that holds that lock while it reads a peeked entry never sees it released.
  void flush();

  // Consumer side.
  PVideoFrame peek_readable(bool block);
  PVideoFrame peek();
  PVideoFrame peek_next();
  PVideoFrame peek_last();
  void next();
  // next() for a consumer that already holds consume_lock().
  void next_consumer_locked() { next_locked(); }
  int prev();
  int64_t last_pos();

  int nb_remaining() const { return size.load() - rindex_shown.load(); }
  void signal();
  void unref_item(PVideoFrame vp);
  // Held by a consumer from peeking an entry until it is done reading it.
  std::unique_lock<std::mutex> consume_lock() { return std::unique_lock(consume_mutex); }

  int MaxSize() const { return max_size; }
  int KeepLast() const { return keep_last; }
  TVideoFrame& Entry(int i) { return queue[static_cast<size_t>(i)]; }
  TAVPacketQueue* PacketQueue() const { return pktq; }

 private:
  void next_locked();  // caller holds consume_mutex
  bool aborted() const { return pktq->AbortRequest(); }

  std::array<TVideoFrame, kFrameQueueCapacity> queue;
  std::atomic<int> rindex{0};  // consumer
  std::atomic<int> windex{0};  // producer
  std::atomic<int> size{0};    // changed under mutex
  int max_size;
  int keep_last;
  std::atomic<int> rindex_shown{0};  // consumer
  std::mutex mutex;                  // guards size changes and cond
  std::condition_variable cond;      // push, next, signal
  std::mutex consume_mutex;          // serialises advances of the read side
  TAVPacketQueue* pktq;              // not owned
};

}  // namespace velloran
