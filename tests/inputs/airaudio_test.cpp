// "air": ALAC packets from a host queue, the stream the format numbers describe.
#include "airaudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "inputs_support.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::TOpenedDevice;
using testing::TPacket;

// Twelve numbers for the device to parse. The failing cases below show that the first is a payload
// type, the second the frame length, the fourth the bit depth, the eighth the channel count and
// the last the sample rate.
constexpr char kFormat[] = "96 352 0 16 40 10 14 2 255 0 0 44100";
// Matches the second format number, so the encoder's frames have the length the device announces
// for its stream.
constexpr int kFrameLength = 352;
constexpr int kFrames = 12;

// Text used as the data of the host's flush marker.
const char kFlushText[] = "FLUSH";

// The host's side: a started queue with a flush marker of its own, registered.
struct THostQueue {
  // The marker gets its data before the queue is built with it. The queue is started before it is
  // registered, so a device that finds the key finds a started queue.
  THostQueue() {
    flush->data = reinterpret_cast<uint8_t*>(const_cast<char*>(kFlushText));
    Queue = std::make_shared<TAVPacketQueue>(flush, nullptr);
    Queue->Start();  // queues the host's flush marker, which the device skips
    Key = AirQueues().Add(Queue);
  }
  // The key leaves the registry first, so no device can look the queue up any more. The marker is
  // freed last, after this fixture drops its share of the queue that was built with it.
  ~THostQueue() {
    AirQueues().Remove(Key);
    Queue.reset();
    av_packet_free(&flush);
  }
  // The format numbers with the registry key appended: for key 7, "96 352 0 16 40 10 14 2 255 0 0
  // 44100 7".
  std::string Movie(const char* format = kFormat) const { return std::string(format) + " " + std::to_string(Key); }

  AVPacket* flush = av_packet_alloc();
  std::shared_ptr<TAVPacketQueue> Queue;
  int Key = 0;
};

// Stereo 16-bit samples (interleaved) and their ALAC packets from FFmpeg's encoder.
struct TAlacClip {
  std::vector<int16_t> Samples;
  std::vector<std::vector<uint8_t>> Packets;
};

// Encodes kFrames frames of planar stereo with 352 samples each (4224 samples per channel) and
// keeps the same samples interleaved for comparison. With no encoder it returns an empty clip,
// which the callers' size checks then catch.
TAlacClip EncodeClip() {
  TAlacClip clip;
  const AVCodec* codec = avcodec_find_encoder_by_name("alac");
  if (codec == nullptr) {
    ADD_FAILURE() << "no alac encoder";
    return clip;
  }
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->sample_fmt = AV_SAMPLE_FMT_S16P;
  enc->sample_rate = 44100;
  av_channel_layout_default(&enc->ch_layout, 2);
  enc->frame_size = kFrameLength;
  enc->time_base = AVRational{1, 44100};
  EXPECT_EQ(avcodec_open2(enc, codec, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Takes every packet the encoder has ready, copying its bytes before the unref releases them.
  auto drain = [&] {
    while (avcodec_receive_packet(enc, pkt) == 0) {
      clip.Packets.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  for (int f = 0; f < kFrames; ++f) {
    frame->nb_samples = kFrameLength;
    frame->format = enc->sample_fmt;
    frame->sample_rate = 44100;
    av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int i = 0; i < kFrameLength; ++i) {
      const int n = f * kFrameLength + i;
      // Ramps that never clip. Left stays in [-10000, 9999] and right in [0, 2999]. For n = 1,
      // left is 97 - 10000 = -9903 and right is 31.
      const auto left = static_cast<int16_t>((n * 97) % 20000 - 10000);
      const auto right = static_cast<int16_t>((n * 31) % 3000);
      reinterpret_cast<int16_t*>(frame->data[0])[i] = left;
      reinterpret_cast<int16_t*>(frame->data[1])[i] = right;
      clip.Samples.push_back(left);
      clip.Samples.push_back(right);
    }
    // Pts counts samples, matching the 1/44100 time base set above.
    frame->pts = f * kFrameLength;
    EXPECT_EQ(avcodec_send_frame(enc, frame), 0) << "frame " << f;
    // The unref releases the buffer and layout, which is why the next pass sets the format, layout
    // and buffer again.
    av_frame_unref(frame);
    drain();
  }
  // A null frame tells the encoder to flush, so the drain collects the packets it still holds.
  avcodec_send_frame(enc, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  return clip;
}

// Wraps a payload in a fresh packet of exactly its size for the host queue; the local packet is
// freed once Put returns.
void Push(TAVPacketQueue& queue, const std::vector<uint8_t>& payload) {
  AVPacket* pkt = av_packet_alloc();
  ASSERT_EQ(av_new_packet(pkt, static_cast<int>(payload.size())), 0);
  std::memcpy(pkt->data, payload.data(), payload.size());
  queue.Put(pkt);
  av_packet_free(&pkt);
}

class AirAudio : public ::testing::Test {
 protected:
  AirAudio() { testing::UseEngineInputs(); }
  THostQueue host;
};

TEST_F(AirAudio, FormatNumbersGiveTheStreamAndTheMagicCookie) {
  TOpenedDevice device("air");
  ASSERT_EQ(device.ReadHeader(host.Movie()), 0);
  ASSERT_EQ(device.Ic->nb_streams, 1u);
  const AVStream* st = device.Stream();
  const AVCodecParameters* par = st->codecpar;
  EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_ALAC);
  EXPECT_EQ(par->sample_rate, 44100);
  EXPECT_EQ(par->ch_layout.nb_channels, 2);
  EXPECT_EQ(par->format, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(par->frame_size, 352);
  EXPECT_EQ(par->bits_per_raw_sample, 16);
  EXPECT_EQ(av_cmp_q(st->time_base, AVRational{1, 1000000}), 0);
  // The 36-byte cookie built from the format numbers, big-endian: 0x0160 is 352 and 0xAC44 is
  // 44100.
  const std::vector<uint8_t> cookie = {
      0, 0,  0,    36,   'a', 'l', 'a', 'c', 0, 0, 0, 0,  // size, tag, version
      0, 0,  0x01, 0x60,                                  // frame length 352
      0, 16, 40,   10,   14,  2,                          // compatible version, bit depth, pb, mb, kb, channels
      0, 0,                                               // maximum run
      0, 0,  0,    0,    0,   0,   0,   0,                // maximum frame bytes, average bit rate
      0, 0,  0xAC, 0x44};                                 // sample rate 44100
  ASSERT_EQ(par->extradata_size, 36);
  EXPECT_EQ(std::vector<uint8_t>(par->extradata, par->extradata + 36), cookie);
}

// Bit depths other than 16 fail with -1 and every other bad format with EINVAL. In each case the
// header adds no stream.
TEST_F(AirAudio, UnsupportedFormatsFailTheHeader) {
  struct Case {
    const char* format;
    int error;
  } cases[] = {
      {"96 352 0 20 40 10 14 2 255 0 0 44100", -1},  // bit depth 20
      {"96 352 0 12 40 10 14 2 255 0 0 44100", -1},
      {"97 352 0 16 40 10 14 2 255 0 0 44100", AVERROR(EINVAL)},  // payload type
      {"96 352 0 16 40 10 14 0 255 0 0 44100", AVERROR(EINVAL)},  // no channels
      {"96 352 0 16 40 10 14 2 255 0 0 0", AVERROR(EINVAL)},
      {"96 0 0 16 40 10 14 2 255 0 0 44100", AVERROR(EINVAL)},
      {"96 352 0 16 40 10 14 2 255 0 44100", AVERROR(EINVAL)},  // eleven numbers
      {"96 352 0 16 40 10 14 2 255 0 0 -44100", AVERROR(EINVAL)},
      {"96 352 0 16 40 10 14 2 255 0 0 4294967296", AVERROR(EINVAL)},
  };
  // A fresh device for each case, so a failed header leaves nothing behind for the next one.
  for (const auto& c : cases) {
    TOpenedDevice device("air");
    EXPECT_EQ(device.ReadHeader(host.Movie(c.format)), c.error) << c.format;
    EXPECT_EQ(device.Ic->nb_streams, 0u) << c.format;
  }
}

// ALAC is lossless: what the decoder makes of the device's packets is what was encoded.
TEST_F(AirAudio, PacketsDecodeToTheEncodedSamples) {
  const TAlacClip clip = EncodeClip();
  ASSERT_EQ(clip.Packets.size(), static_cast<size_t>(kFrames));
  for (const auto& payload : clip.Packets) Push(*host.Queue, payload);

  TOpenedDevice device("air");
  ASSERT_EQ(device.ReadHeader(host.Movie()), 0);
  const AVCodec* codec = avcodec_find_decoder(device.Stream()->codecpar->codec_id);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  ASSERT_EQ(avcodec_parameters_to_context(dec, device.Stream()->codecpar), 0);
  ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);

  std::vector<int16_t> decoded;
  AVFrame* frame = av_frame_alloc();
  int64_t lastPts = 0;
  for (int i = 0; i < kFrames; ++i) {
    TPacket pkt;
    // A read returns the payload size, and the packet sits on stream 0 with a pts in microseconds,
    // the 1/1000000 time base.
    ASSERT_EQ(device.ReadPacket(pkt.Pkt), static_cast<int>(clip.Packets[static_cast<size_t>(i)].size())) << i;
    EXPECT_EQ(pkt->stream_index, 0);
    EXPECT_GE(pkt->pts, lastPts) << "wall clock in microseconds";
    lastPts = pkt->pts;
    ASSERT_EQ(avcodec_send_packet(dec, pkt.Pkt), 0) << i;
    while (avcodec_receive_frame(dec, frame) == 0) {
      EXPECT_EQ(frame->nb_samples, kFrameLength);
      EXPECT_EQ(frame->ch_layout.nb_channels, 2);
      EXPECT_EQ(frame->sample_rate, 44100);
      ASSERT_EQ(frame->format, AV_SAMPLE_FMT_S16P);
      // The decoder gives planar channels; they are interleaved here in the same order as
      // clip.Samples.
      for (int s = 0; s < frame->nb_samples; ++s)
        for (int ch = 0; ch < 2; ++ch) decoded.push_back(reinterpret_cast<const int16_t*>(frame->data[ch])[s]);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  avcodec_free_context(&dec);
  EXPECT_EQ(decoded, clip.Samples);
}

// A read on an empty queue blocks until a packet arrives. After an abort, that read and every
// later one return -1.
TEST_F(AirAudio, ReadWaitsForAPacketAndEndsWithMinusOneOnAbort) {
  TOpenedDevice device("air");
  ASSERT_EQ(device.ReadHeader(host.Movie()), 0);
  TPacket pkt;
  auto read = std::async(std::launch::async, [&] { return device.ReadPacket(pkt.Pkt); });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout) << "waits while the queue is empty";
  Push(*host.Queue, {1, 2, 3});
  EXPECT_EQ(read.get(), 3);

  read = std::async(std::launch::async, [&] { return device.ReadPacket(pkt.Pkt); });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
  host.Queue->Abort();
  EXPECT_EQ(read.get(), -1);
  EXPECT_EQ(device.ReadPacket(pkt.Pkt), -1) << "and every read after";
}

// The destructor closes the movie before the members are destroyed, so the player lets go of the
// queue before `host` frees its marker.
class AirPlayback : public testing::InputsPlayerTest {
 protected:
  AirPlayback() { player.SetInputFormat("air"); }
  // The device holds the queue, whose marker the host frees with it.
  ~AirPlayback() override { player.CloseMovie(); }
  THostQueue host;
};

TEST_F(AirPlayback, PlayerReadsTheHostsPacketsAndClosesWhileWaiting) {
  const TAlacClip clip = EncodeClip();
  player.OpenMovie(host.Movie());
  EXPECT_EQ(player.AudioStreamCount(), 1);
  EXPECT_EQ(player.VideoStreamCount(), 0);
  for (const auto& payload : clip.Packets) Push(*host.Queue, payload);
  // The player has taken every packet off the host queue.
  EXPECT_TRUE(RunUntil([&] { return host.Queue->NbPackets() == 0; })) << "the read thread takes every packet";
  player.CloseMovie();  // the read waits on an empty queue that nobody aborts
  // Closing ends the waiting read without aborting the host's queue, which stays the host's to
  // use.
  EXPECT_FALSE(host.Queue->AbortRequest());
}

TEST_F(AirPlayback, UnsupportedBitDepthFailsTheOpen) {
  EXPECT_NE(OpenError(host.Movie("96 352 0 20 40 10 14 2 255 0 0 44100")), "");
  EXPECT_FALSE(player.Playing());
}

}  // namespace
}  // namespace velloran
