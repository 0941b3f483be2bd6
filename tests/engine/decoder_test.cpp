/*
 * Tests TDecoder on real packets from fixture files. StreamSource opens one stream, opens a codec
 * context for it and keeps clones of all its packets. Each test puts references to those packets
 * into a TAVPacketQueue built with a flush marker and an end-of-file marker, then pulls frames
 * with decode_frame until it returns something other than 1. Video fixture pictures carry their
 * index as a barcode, so FrameIndex tells which picture came out and in what order. TCountingHost
 * counts the SetPlaybackFinished calls the decoder makes.
 */
#include "decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "avhandles.h"
#include "barcode.h"
#include "decoderhost.h"
#include "fixtures.h"
#include "hostloop.h"
#include "packetqueue.h"
#include "readwakeup.h"

namespace velloran {
namespace {

// Opens one stream of a fixture with its own codec context and reads its packets.
class StreamSource {
 public:
  StreamSource(const std::string& name, AVMediaType type) {
    if (avformat_open_input(&ic, testing::FixturePath(name).c_str(), nullptr, nullptr) < 0)
      throw std::runtime_error("cannot open " + name);
    avformat_find_stream_info(ic, nullptr);
    // Passing -1 as the wanted and related stream lets libavformat pick the best stream of the
    // given type; a fixture without one throws.
    index = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    if (index < 0) throw std::runtime_error("no stream");
    AVStream* st = ic->streams[index];
    ctx = avcodec_alloc_context3(avcodec_find_decoder(st->codecpar->codec_id));
    avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, ctx->codec, nullptr) < 0) throw std::runtime_error("cannot open codec");
    AVPacket* pkt = av_packet_alloc();
    // The whole stream is read up front; each packet of the chosen stream is cloned before pkt is
    // unreffed, and the clones live in packets until the destructor frees them.
    while (av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == index) packets.push_back(av_packet_clone(pkt));
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  ~StreamSource() {
    for (AVPacket*& pkt : packets) av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&ic);
  }
  // Puts a reference to packets [from, to) into the queue.
  void PutRange(TAVPacketQueue& queue, size_t from, size_t to) const {
    AVPacket* ref = av_packet_alloc();
    // One reusable packet is filled with a new reference each round, and to is capped at
    // packets.size(), so a range past the end simply stops there.
    for (size_t i = from; i < std::min(to, packets.size()); ++i) {
      av_packet_ref(ref, packets[i]);
      queue.Put(ref);
    }
    av_packet_free(&ref);
  }

  AVFormatContext* ic = nullptr;
  AVCodecContext* ctx = nullptr;
  int index = -1;
  std::vector<AVPacket*> packets;
};

int FrameIndex(const AVFrame* frame) {
  auto index = barcode::ReadIndexY(frame->data[0], frame->linesize[0], frame->width, frame->height);
  // -1 marks a picture whose barcode cannot be read, which then shows up as a wrong entry in an
  // expected sequence.
  return index ? *index : -1;
}

class DecoderTest : public ::testing::Test {
 protected:
  // Decodes until the decoder reports something other than a frame.
  std::vector<int> DecodeIndexes(TDecoder& decoder, int* last) {
    std::vector<int> indexes;
    AVFrame* frame = av_frame_alloc();
    // 1 means a frame came out; the first other result is left in *last, so tests can tell a drain
    // (0) from an abort (-1).
    while ((*last = decoder.decode_frame(frame, nullptr)) == 1) {
      indexes.push_back(FrameIndex(frame));
      av_frame_unref(frame);
    }
    av_frame_free(&frame);
    return indexes;
  }
  // Decodes until the decoder reports something other than a frame; the frames' times.
  static std::vector<int64_t> DecodeTimes(TDecoder& decoder) {
    AVFrame* frame = av_frame_alloc();
    std::vector<int64_t> times;
    while (decoder.decode_frame(frame, nullptr) == 1) {
      times.push_back(frame->pts);
      av_frame_unref(frame);
    }
    av_frame_free(&frame);
    return times;
  }
  static std::vector<int> Sequence(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
  }

  // The decoder's side of the player: counts the ends it is told of.
  struct TCountingHost : IDecoderHost {
    explicit TCountingHost(THostLoop& loop) : Loop(loop) {}
    void SetPlaybackFinished() override { ++Ends; }
    THostLoop& HostLoop() const override { return Loop; }
    THostLoop& Loop;
    std::atomic<int> Ends{0};
  };
  // A marker owns no buffer: its data points at the string literal, and the end-of-file test
  // checks that this text is still intact after decoding.
  static PAVPacket Marker(const char* text) {
    PAVPacket marker(av_packet_alloc());
    marker->data = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    return marker;
  }

  TManualHostLoop loop;
  TCountingHost host{loop};
  PAVPacket flush = Marker("FLUSH");
  PAVPacket eof = Marker("EOF");
  TContinueReadThread wake;
};

TEST_F(DecoderTest, DecodesEveryFrameWithItsIndexThenDrains) {
  StreamSource video("clip_h264_aac.mp4", AVMEDIA_TYPE_VIDEO);
  TAVPacketQueue queue(flush.get(), eof.get());
  TDecoder decoder(&host, video.ctx, &queue, &wake);
  decoder.start(nullptr);
  video.PutRange(queue, 0, video.packets.size());
  // The null packet ends the stream, so the codec is drained after the last picture and
  // decode_frame returns 0.
  queue.put_nullpacket(video.index);

  int last = 0;
  EXPECT_EQ(DecodeIndexes(decoder, &last), Sequence(0, 50));
  EXPECT_EQ(last, 0) << "drained";
  EXPECT_NE(decoder.Finished(), 0);
  // No end-of-file marker was queued, so a drained decoder alone reports no end of playback.
  EXPECT_EQ(host.Ends, 0);
}

TEST_F(DecoderTest, FlushMarkerDiscardsPacketsAndFramesOfTheOlderSerial) {
  StreamSource video("clip_h264_aac.mp4", AVMEDIA_TYPE_VIDEO);
  TAVPacketQueue queue(flush.get(), eof.get());
  TDecoder decoder(&host, video.ctx, &queue, &wake);
  decoder.start(nullptr);
  video.PutRange(queue, 0, 20);
  AVFrame* frame = av_frame_alloc();
  for (int i = 0; i < 5; ++i) {
    // Only 20 packets are queued and 5 frames taken, so frames of the old sequence remain inside
    // the codec.
    ASSERT_EQ(decoder.decode_frame(frame, nullptr), 1);
    EXPECT_EQ(FrameIndex(frame), i);
    av_frame_unref(frame);
  }
  av_frame_free(&frame);

  // A seek back to the start: the rest of the old sequence must never come out.
  queue.Put(flush.get());
  video.PutRange(queue, 0, video.packets.size());
  queue.put_nullpacket(video.index);
  int last = 0;
  EXPECT_EQ(DecodeIndexes(decoder, &last), Sequence(0, 50));
  EXPECT_EQ(last, 0);
}

TEST_F(DecoderTest, EndOfFileMarkerRaisesPlaybackFinishedWithoutReachingTheCodec) {
  StreamSource video("clip_h264_aac.mp4", AVMEDIA_TYPE_VIDEO);
  TAVPacketQueue queue(flush.get(), eof.get());
  TDecoder decoder(&host, video.ctx, &queue, &wake);
  decoder.start(nullptr);
  video.PutRange(queue, 0, video.packets.size());
  // The marker comes after every packet, so the host must hear of the end only after all pictures
  // have come out.
  queue.Put(eof.get());
  queue.put_nullpacket(video.index);

  AVFrame* frame = av_frame_alloc();
  // Frame 0 is taken here and freed, which is why the rest is expected from index 1.
  ASSERT_EQ(decoder.decode_frame(frame, nullptr), 1);
  EXPECT_EQ(host.Ends, 0) << "not before the last packet was taken";
  av_frame_free(&frame);
  int last = 0;
  // Had the marker reached the codec it would have drained it early and lost frames.
  EXPECT_EQ(DecodeIndexes(decoder, &last), Sequence(1, 50));
  EXPECT_EQ(last, 0);
  EXPECT_EQ(host.Ends, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(eof.get()->data), "EOF") << "the marker itself is intact";
}

TEST_F(DecoderTest, StaysFinishedUntilTheNextFlushMarker) {
  StreamSource video("clip_h264_aac.mp4", AVMEDIA_TYPE_VIDEO);
  TAVPacketQueue queue(flush.get(), eof.get());
  TDecoder decoder(&host, video.ctx, &queue, &wake);
  decoder.start(nullptr);
  queue.put_nullpacket(video.index);
  AVFrame* frame = av_frame_alloc();
  // Draining a codec that never got a packet yields no frame and leaves the decoder finished.
  EXPECT_EQ(decoder.decode_frame(frame, nullptr), 0) << "a drain without output";

  // The first packet of a stream with reordering gives no picture on its own.
  video.PutRange(queue, 0, 1);
  // While finished, the decoder returns 0 even with a packet queued; only a flush marker clears
  // the state.
  EXPECT_EQ(decoder.decode_frame(frame, nullptr), 0) << "finished stays set";

  queue.Put(flush.get());
  video.PutRange(queue, 0, video.packets.size());
  ASSERT_EQ(decoder.decode_frame(frame, nullptr), 1);
  EXPECT_EQ(decoder.Finished(), 0) << "the flush marker cleared it";
  EXPECT_EQ(FrameIndex(frame), 0);
  av_frame_free(&frame);
}

TEST_F(DecoderTest, PredictsAudioTimestampsFromTheSampleCount) {
  StreamSource audio("clip_h264_aac.mp4", AVMEDIA_TYPE_AUDIO);
  // Every timestamp is cleared, so each pts must come from the prediction: starting at start_pts
  // in 1/sample_rate units, each frame follows the one before by its sample count, e.g. frames of
  // 1024 samples give 0, 1024, 2048.
  for (AVPacket* pkt : audio.packets) pkt->pts = pkt->dts = AV_NOPTS_VALUE;
  TAVPacketQueue queue(flush.get(), eof.get());
  TDecoder decoder(&host, audio.ctx, &queue, &wake);
  decoder.start_pts = 0;
  decoder.start_pts_tb = AVRational{1, audio.ctx->sample_rate};
  decoder.start(nullptr);  // its flush marker resets the prediction to start_pts
  audio.PutRange(queue, 0, 12);
  queue.put_nullpacket(audio.index);

  AVFrame* frame = av_frame_alloc();
  int64_t expected = 0;
  int frames = 0;
  while (decoder.decode_frame(frame, nullptr) == 1) {
    EXPECT_EQ(frame->pts, expected) << "frame " << frames;
    EXPECT_NE(frame->ch_layout.order, AV_CHANNEL_ORDER_UNSPEC);
    expected += frame->nb_samples;
    ++frames;
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  EXPECT_GE(frames, 10);
}

// Ogg pages and laced blocks time only some packets: the pictures in between follow the one
// before by its duration, so none of them reaches the display without a time.
TEST_F(DecoderTest, PredictsVideoTimestampsForPacketsWithoutOne) {
  StreamSource video("clip_mpeg4.avi", AVMEDIA_TYPE_VIDEO);
  std::vector<int64_t> stamped;
  for (size_t i = 0; i < video.packets.size(); ++i) {
    AVPacket* pkt = video.packets[i];
    stamped.push_back(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts);
    // Only every fourth packet keeps its time; stamped holds the original time of all of them,
    // which the decoder must rebuild by adding nominal_frame_duration to the previous picture's
    // time.
    if (i % 4 != 0) pkt->pts = pkt->dts = AV_NOPTS_VALUE;
  }
  TAVPacketQueue queue(flush.get(), eof.get());
  TDecoder decoder(&host, video.ctx, &queue, &wake);
  decoder.nominal_frame_duration = 1;  // the AVI time base is one frame
  decoder.start(nullptr);
  video.PutRange(queue, 0, video.packets.size());
  queue.put_nullpacket(video.index);

  const std::vector<int64_t> times = DecodeTimes(decoder);
  EXPECT_EQ(times, stamped);
}

TEST_F(DecoderTest, ABlockedDecodeReturnsWhenItsQueueIsAborted) {
  StreamSource video("clip_h264_aac.mp4", AVMEDIA_TYPE_VIDEO);
  TAVPacketQueue queue(flush.get(), eof.get());
  TDecoder decoder(&host, video.ctx, &queue, &wake);
  // 2 is never returned by decode_frame in these tests, so while it stays 2 the call is still
  // blocked waiting for packets.
  std::atomic<int> result{2};
  auto thread = std::make_unique<TEngineThread>(
      "video",
      [&] {
        AVFrame* frame = av_frame_alloc();
        result = decoder.decode_frame(frame, nullptr);
        av_frame_free(&frame);
      },
      true);
  TEngineThread* raw = thread.get();
  // The decoder takes ownership of the thread, so raw is kept to start it after the hand-over.
  decoder.start(std::move(thread));
  raw->Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), 2) << "waiting for packets";
  // The queue is aborted first to wake the blocked decode_frame; the result is checked only after
  // decoder.abort returns, and it must be -1 by then, with the decoder holding no thread.
  queue.Abort();
  decoder.abort(nullptr);
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(decoder.Thread(), nullptr);
}

}  // namespace
}  // namespace velloran
