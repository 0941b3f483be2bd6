/*
 * Ring of frames allocated up front, with windex for the producer, rindex for the consumer, and
 * size counting filled slots. The producer waits in peek_writable for room, fills that slot and
 * calls push. The consumer reads at rindex + rindex_shown and advances with next. When keep_last
 * is set, the first advance only marks the frame as shown, so it stays at peek_last. An abort of
 * the packet queue ends every wait, and signal() wakes a waiter so it can check.
 */
#include "framequeue.h"

#include <algorithm>

namespace velloran {

TFrameQueue::TFrameQueue(TAVPacketQueue* Apktq, int Amax_size, int Akeep_last)
    : max_size(std::min(Amax_size, kFrameQueueCapacity)), keep_last(Akeep_last != 0 ? 1 : 0), pktq(Apktq) {
  for (int i = 0; i < max_size; ++i) {
    queue[static_cast<size_t>(i)].frame.reset(av_frame_alloc());
    if (queue[static_cast<size_t>(i)].frame == nullptr) throw std::bad_alloc();
  }
}

TFrameQueue::~TFrameQueue() {
  for (int i = 0; i < max_size; ++i) unref_item(&queue[static_cast<size_t>(i)]);
}

void TFrameQueue::unref_item(PVideoFrame vp) {
  av_frame_unref(vp->frame.get());
  vp->sub.Clear();
}

void TFrameQueue::signal() {
  std::lock_guard lock(mutex);
  cond.notify_one();
}

PVideoFrame TFrameQueue::peek_writable() {
  std::unique_lock lock(mutex);
  // The wait ends when there is room or when the packet queue is aborted; an aborted queue yields
  // nullptr.
  cond.wait(lock, [this] { return size < max_size || aborted(); });
  if (aborted()) return nullptr;
  return &queue[static_cast<size_t>(windex.load())];
}

void TFrameQueue::push() {
  // Only the producer writes windex, so it moves without the mutex; size changes under it so
  // waiters see a consistent count.
  int w = windex + 1;
  if (w == max_size) w = 0;
  windex = w;
  std::lock_guard lock(mutex);
  ++size;
  cond.notify_one();
}

PVideoFrame TFrameQueue::peek_readable(bool block) {
  std::unique_lock lock(mutex);
  if (block)
    cond.wait(lock, [this] { return size - rindex_shown > 0 || aborted(); });
  else if (size - rindex_shown <= 0)
    return nullptr;
  if (aborted()) return nullptr;
  // Example: with rindex 15, rindex_shown 1 and max_size 16, this reads slot 0.
  return &queue[static_cast<size_t>((rindex + rindex_shown) % max_size)];
}

PVideoFrame TFrameQueue::peek() { return &queue[static_cast<size_t>((rindex + rindex_shown) % max_size)]; }

PVideoFrame TFrameQueue::peek_next() { return &queue[static_cast<size_t>((rindex + rindex_shown + 1) % max_size)]; }

PVideoFrame TFrameQueue::peek_last() { return &queue[static_cast<size_t>(rindex.load())]; }

void TFrameQueue::next_locked() {
  // With keep_last, the first advance keeps the current frame and only marks it shown.
  if (keep_last != 0 && rindex_shown == 0) {
    rindex_shown = 1;
    return;
  }
  unref_item(&queue[static_cast<size_t>(rindex.load())]);
  int r = rindex + 1;
  if (r == max_size) r = 0;
  rindex = r;
  std::lock_guard lock(mutex);
  --size;
  cond.notify_one();
}

void TFrameQueue::next() {
  std::lock_guard lock(consume_mutex);
  // A producer's flush may have consumed the frame the caller saw.
  if (nb_remaining() > 0) next_locked();
}

void TFrameQueue::flush() {
  std::lock_guard lock(consume_mutex);
  while (nb_remaining() > 0 && !aborted()) next_locked();
}

int TFrameQueue::prev() {
  const int shown = rindex_shown;
  rindex_shown = 0;
  return shown;
}

int64_t TFrameQueue::last_pos() {
  const TVideoFrame& fp = queue[static_cast<size_t>(rindex.load())];
  // Returns -1 when nothing has been shown yet or when the frame belongs to an older serial of the
  // packet queue.
  if (rindex_shown != 0 && fp.serial == pktq->Serial()) return fp.pos;
  return -1;
}

}  // namespace velloran
