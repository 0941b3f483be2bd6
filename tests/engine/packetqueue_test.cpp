/*
 * Checks a packet queue that uses two marker packets, a flush and an end-of-stream marker. The
 * markers are recognised by their data pointers, which the fixture aims at static strings. The
 * queue starts aborted and refuses Put and Get until Start, which queues the flush marker first.
 * Each flush marker raises the serial, and Get reports that serial with the packets that follow
 * it. Put moves the packet's reference into the queue, Size adds a fixed overhead for each node,
 * and Abort wakes a blocked Get with -1 while leaving the queued packets in place.
 */
#include "packetqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velloran {
namespace {

// Static strings give the markers fixed addresses to compare against, and they carry no buffer
// that could be freed.
const char kFlush[] = "FLUSH";
const char kEof[] = "EOF";

class PacketQueue : public ::testing::Test {
 protected:
  PacketQueue() {
    // The data points at static storage without a buffer reference. The queue has to pass the
    // marker on without releasing or changing it, as the refused-flush test checks.
    flush->data = reinterpret_cast<uint8_t*>(const_cast<char*>(kFlush));
    eof->data = reinterpret_cast<uint8_t*>(const_cast<char*>(kEof));
  }
  ~PacketQueue() override {
    av_packet_free(&flush);
    av_packet_free(&eof);
  }
  // A packet owning a payload of the given size.
  static AVPacket* Payload(int size) {
    AVPacket* pkt = av_packet_alloc();
    // av_new_packet gives the packet a reference-counted payload. A size of 0 leaves the packet
    // empty with no buffer.
    if (size > 0) av_new_packet(pkt, size);
    return pkt;
  }
  AVPacket* flush = av_packet_alloc();
  AVPacket* eof = av_packet_alloc();
  // Declared after flush and eof, so both markers are allocated before the queue receives them.
  TAVPacketQueue queue{flush, eof};
};

TEST_F(PacketQueue, StartsAbortedAndReleasesRefusedPackets) {
  EXPECT_TRUE(queue.AbortRequest());
  AVPacket* pkt = Payload(100);
  EXPECT_EQ(queue.Put(pkt), -1);
  EXPECT_EQ(pkt->buf, nullptr) << "a refused packet is released";
  EXPECT_EQ(pkt->size, 0);
  // The 1 asks for a blocking Get, yet an aborted queue returns -1 straight away.
  EXPECT_EQ(queue.Get(pkt, 1, nullptr), -1) << "returns at once, even blocking";
  av_packet_free(&pkt);
}

TEST_F(PacketQueue, ARefusedFlushMarkerStaysIntact) {
  EXPECT_EQ(queue.Put(flush), -1);
  EXPECT_EQ(flush->data, reinterpret_cast<const uint8_t*>(kFlush));
}

TEST_F(PacketQueue, SerialsFollowFlushMarkers) {
  queue.Start();
  AVPacket* pkt = av_packet_alloc();
  int serial = 0;
  ASSERT_EQ(queue.Get(pkt, 0, &serial), 1);
  EXPECT_EQ(pkt->data, flush->data) << "start queues the flush marker first";
  EXPECT_EQ(serial, 1);
  EXPECT_EQ(flush->data, reinterpret_cast<const uint8_t*>(kFlush)) << "the player's marker is untouched";

  AVPacket* data = Payload(10);
  queue.Put(data);
  ASSERT_EQ(queue.Get(pkt, 0, &serial), 1);
  EXPECT_EQ(serial, 1);
  av_packet_unref(pkt);

  queue.Put(flush);
  queue.Put(eof);
  ASSERT_EQ(queue.Get(pkt, 0, &serial), 1);
  EXPECT_EQ(serial, 2);
  ASSERT_EQ(queue.Get(pkt, 0, &serial), 1);
  EXPECT_EQ(pkt->data, eof->data);
  EXPECT_EQ(serial, 2);
  EXPECT_EQ(queue.Get(pkt, 0, &serial), -1) << "empty non-blocking get";
  av_packet_free(&data);
  av_packet_free(&pkt);
}

TEST_F(PacketQueue, SizeCountsPayloadPlusNodeOverhead) {
  queue.Start();
  AVPacket* pkt = av_packet_alloc();
  ASSERT_EQ(queue.Get(pkt, 0, nullptr), 1);  // the start marker
  AVPacket* hundred = Payload(100);
  AVPacket* empty = Payload(0);
  queue.Put(hundred);
  queue.Put(empty);
  // 260 is 100 bytes of payload plus 0 bytes, plus 2 × 80 bytes of node overhead. After the
  // 100-byte packet is taken, 80 remain for the empty one.
  EXPECT_EQ(queue.Size(), 260);
  EXPECT_EQ(queue.NbPackets(), 2);
  ASSERT_EQ(queue.Get(pkt, 0, nullptr), 1);
  EXPECT_EQ(pkt->size, 100);
  EXPECT_EQ(queue.Size(), 80);
  const int serial = queue.Serial();
  queue.Flush();
  EXPECT_EQ(queue.Size(), 0);
  EXPECT_EQ(queue.NbPackets(), 0);
  // Flush empties the queue but leaves the serial as it was.
  EXPECT_EQ(queue.Serial(), serial);
  av_packet_free(&pkt);
  av_packet_free(&hundred);
  av_packet_free(&empty);
}

TEST_F(PacketQueue, PutMovesThePayloadWithoutCopying) {
  queue.Start();
  AVPacket* pkt = av_packet_alloc();
  queue.Get(pkt, 0, nullptr);
  AVPacket* data = Payload(64);
  const uint8_t* payload = data->data;
  queue.Put(data);
  EXPECT_EQ(data->data, nullptr) << "the queue took the reference";
  ASSERT_EQ(queue.Get(pkt, 0, nullptr), 1);
  EXPECT_EQ(pkt->data, payload);
  av_packet_free(&pkt);
  av_packet_free(&data);
}

TEST_F(PacketQueue, NullPacketIsEmptyWithItsStreamIndex) {
  queue.Start();
  AVPacket* pkt = av_packet_alloc();
  queue.Get(pkt, 0, nullptr);
  // Queues an empty packet for stream 3 and returns 0.
  EXPECT_EQ(queue.put_nullpacket(3), 0);
  ASSERT_EQ(queue.Get(pkt, 0, nullptr), 1);
  EXPECT_EQ(pkt->data, nullptr);
  EXPECT_EQ(pkt->size, 0);
  EXPECT_EQ(pkt->stream_index, 3);
  av_packet_free(&pkt);
}

TEST_F(PacketQueue, BlockedGetReturnsWhenAnotherThreadAborts) {
  queue.Start();
  AVPacket* pkt = av_packet_alloc();
  queue.Get(pkt, 0, nullptr);
  std::atomic<int> result{0};
  std::thread consumer([&] { result = queue.Get(pkt, 1, nullptr); });
  // 20 ms gives the consumer time to block in Get, so result is still 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), 0) << "still waiting";
  queue.Abort();
  consumer.join();
  EXPECT_EQ(result.load(), -1);
  av_packet_free(&pkt);
}

TEST_F(PacketQueue, AbortedQueueRefusesGetsWhilePacketsRemain) {
  queue.Start();
  AVPacket* data = Payload(8);
  queue.Put(data);
  queue.Abort();
  AVPacket* pkt = av_packet_alloc();
  EXPECT_EQ(queue.Get(pkt, 0, nullptr), -1);
  // The two packets are the flush marker queued by Start and the data packet; Abort releases
  // neither.
  EXPECT_EQ(queue.NbPackets(), 2) << "released later by Flush or the destructor";
  av_packet_free(&pkt);
  av_packet_free(&data);
}

}  // namespace
}  // namespace velloran
