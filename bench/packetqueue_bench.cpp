// One producer thread feeds a packet queue, one consumer thread drains it.
#include <benchmark/benchmark.h>

#include <thread>

#include "packetqueue.h"

namespace velloran {
namespace {

// The flush packet's data points at this array, giving it a pointer that no packet allocated by
// the producer shares.
const char kFlush[] = "FLUSH";

void BM_PacketQueueProducerConsumer(benchmark::State& state) {
  const int payload = static_cast<int>(state.range(0));
  AVPacket* flush = av_packet_alloc();
  flush->data = reinterpret_cast<uint8_t*>(const_cast<char*>(kFlush));
  constexpr int kPackets = 100000;
  int64_t moved = 0;
  for (auto _ : state) {
    TAVPacketQueue queue(flush, nullptr);
    queue.Start();
    std::thread producer([&] {
      AVPacket* pkt = av_packet_alloc();
      for (int i = 0; i < kPackets; ++i) {
        // Each packet gets a fresh payload of the benchmarked size (0 or 4096 bytes) before it is
        // put.
        av_new_packet(pkt, payload);
        queue.Put(pkt);
      }
      av_packet_free(&pkt);
    });
    AVPacket* out = av_packet_alloc();
    for (int got = 0; got <= kPackets; ++got) {  // the start marker plus every packet
      queue.Get(out, 1, nullptr);
      av_packet_unref(out);
    }
    av_packet_free(&out);
    producer.join();
    moved += kPackets;
  }
  // kIsRate divides the packets moved over all iterations by the elapsed time.
  state.counters["packets_per_second"] = benchmark::Counter(static_cast<double>(moved), benchmark::Counter::kIsRate);
  av_packet_free(&flush);
}
// UseRealTime measures wall time, because the work runs on the producer thread as well as the
// consumer.
BENCHMARK(BM_PacketQueueProducerConsumer)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velloran

BENCHMARK_MAIN();
