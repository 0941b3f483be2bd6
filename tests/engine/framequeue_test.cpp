/*
 * Tests TFrameQueue, a fixed ring of video frames shared by one producer and one consumer and tied
 * to a TAVPacketQueue whose serial and abort state it reads. The producer claims an entry with
 * peek_writable, fills it and commits it with push. The consumer reads with peek, peek_next and
 * peek_last and advances with next. With keep-last set, the first next only marks the front frame
 * as shown and keeps it as peek_last, so nb_remaining counts one less than the entries held.
 * Aborting the packet queue makes peeks return null, and signal wakes a producer waiting for room.
 */
#include "framequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velloran {
namespace {

class FrameQueue : public ::testing::Test {
 protected:
  FrameQueue() { packets.Start(); }
  // Producer step: fills the next entry with a marker value in pos.
  static void Produce(TFrameQueue& fq, int64_t pos) {
    PVideoFrame vp = fq.peek_writable();
    ASSERT_NE(vp, nullptr);
    vp->pos = pos;
    // The serial is copied from the packet queue, so the frame counts as part of the current
    // sequence, which last_pos checks.
    vp->serial = fq.PacketQueue()->Serial();
    fq.push();
  }
  TAVPacketQueue packets{nullptr, nullptr};
};

TEST_F(FrameQueue, CapacityIsAtMostSixteen) {
  // A request for 40 entries is cut to 16; smaller requests are kept as given.
  EXPECT_EQ(TFrameQueue(&packets, 40, 0).MaxSize(), 16);
  EXPECT_EQ(TFrameQueue(&packets, 4, 1).MaxSize(), 4);
}

TEST_F(FrameQueue, KeepLastRetainsTheShownFrame) {
  TFrameQueue fq(&packets, 4, 1);
  for (int i = 0; i < 3; ++i) Produce(fq, 100 + i);
  EXPECT_EQ(fq.nb_remaining(), 3);

  EXPECT_EQ(fq.peek()->pos, 100);
  fq.next();  // first next only marks the frame as shown
  EXPECT_EQ(fq.nb_remaining(), 2) << "size - 1";
  EXPECT_EQ(fq.peek_last()->pos, 100);
  EXPECT_EQ(fq.peek()->pos, 101);
  EXPECT_EQ(fq.peek_next()->pos, 102);

  fq.next();  // now the first frame is released
  EXPECT_EQ(fq.peek_last()->pos, 101);
  EXPECT_EQ(fq.nb_remaining(), 1);
  // last_pos gives the pos of the kept, shown frame while its serial matches the packet queue's;
  // without keep-last it is -1.
  EXPECT_EQ(fq.last_pos(), 101) << "shown frame of the current serial";
}

TEST_F(FrameQueue, WithoutKeepLastEveryNextReleases) {
  TFrameQueue fq(&packets, 16, 0);
  Produce(fq, 1);
  Produce(fq, 2);
  fq.next();
  EXPECT_EQ(fq.nb_remaining(), 1);
  EXPECT_EQ(fq.peek()->pos, 2);
  EXPECT_EQ(fq.last_pos(), -1) << "nothing kept as shown";
}

TEST_F(FrameQueue, KeepLastProducerHoldsAtMostCapacityMinusOneUnshown) {
  TFrameQueue fq(&packets, 4, 1);
  for (int i = 0; i < 4; ++i) Produce(fq, i);
  fq.next();  // shown, kept
  // With four frames pushed and the first kept as shown, the next unshown frame is pos 1, and
  // three remain.
  EXPECT_EQ(fq.peek_readable(false)->pos, 1);
  EXPECT_EQ(fq.nb_remaining(), 3);
}

TEST_F(FrameQueue, ProducerBlockedOnAFullRingReturnsNullAfterAbortAndSignal) {
  TFrameQueue fq(&packets, 2, 0);
  Produce(fq, 1);
  Produce(fq, 2);
  std::atomic<int> state{0};
  std::thread producer([&] {
    PVideoFrame vp = fq.peek_writable();
    state = vp == nullptr ? 1 : 2;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Both entries of the two-entry ring are full, so peek_writable blocks.
  EXPECT_EQ(state.load(), 0) << "waiting for room";
  packets.Abort();
  // The abort alone leaves the producer waiting; signal wakes it, it sees the abort, and it
  // returns null.
  fq.signal();
  producer.join();
  EXPECT_EQ(state.load(), 1);
}

TEST_F(FrameQueue, PeekReadableNonBlockingAndAborted) {
  TFrameQueue fq(&packets, 4, 0);
  EXPECT_EQ(fq.peek_readable(false), nullptr) << "empty ring";
  Produce(fq, 7);
  EXPECT_NE(fq.peek_readable(false), nullptr);
  packets.Abort();
  // Once the packet queue is aborted, peeks return null even with a frame still queued.
  EXPECT_EQ(fq.peek_readable(false), nullptr) << "aborted ring, frames queued";
  EXPECT_EQ(fq.peek_readable(true), nullptr);
}

TEST_F(FrameQueue, FlushFromTheProducerRacesSafelyWithTheConsumer) {
  TFrameQueue fq(&packets, 4, 1);
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    while (!stop) {
      // The front frame is read only under consume_lock, and the lock is dropped before next,
      // while the producer flushes every seventh round.
      auto lock = fq.consume_lock();
      if (fq.nb_remaining() > 0) {
        volatile int64_t pos = fq.peek()->pos;
        (void)pos;
      }
      lock.unlock();
      if (fq.nb_remaining() > 0) fq.next();
    }
  });
  for (int round = 0; round < 2000; ++round) {
    PVideoFrame vp = fq.peek_writable();
    ASSERT_NE(vp, nullptr);
    // Each claimed entry drops its old picture and gets a fresh 16x16 buffer, so every round
    // allocates and releases real frame data while the consumer reads.
    av_frame_unref(vp->frame.get());
    vp->frame->format = AV_PIX_FMT_GRAY8;
    vp->frame->width = 16;
    vp->frame->height = 16;
    ASSERT_EQ(av_frame_get_buffer(vp->frame.get(), 0), 0);
    fq.push();
    if (round % 7 == 0) fq.flush();
  }
  stop = true;
  consumer.join();
  // After 2000 rounds of pushes, flushes and concurrent next calls, the count must still fit the
  // capacity of 4.
  EXPECT_LE(fq.nb_remaining(), 4);
}

}  // namespace
}  // namespace velloran
