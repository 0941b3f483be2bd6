// The default fixtures beyond the basic clips: odd sizes, anamorphic video,
// a long clip with regular keyframes, a subtitle-only file, a cut file, noise
// and a raw AAC stream. Each is checked for the property tests rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "media_decode.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace velloran::testing {
namespace {

namespace fs = std::filesystem;

std::string FixturePath(const std::string& name) { return std::string(VELLORAN_FIXTURE_DIR) + "/" + name; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct InputFree {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Opens and probes `path`; null when either step fails.
InputPtr OpenProbed(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  InputPtr input(ctx);
  if (avformat_find_stream_info(ctx, nullptr) < 0) return nullptr;
  return input;
}

struct ReadPacket {
  int stream = 0;
  double pts = 0;
  double duration = 0;
  bool key = false;
  std::string data;
};

// Every packet up to the end or the first read error.
std::vector<ReadPacket> ReadAll(AVFormatContext* input) {
  std::vector<ReadPacket> out;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  while (av_read_frame(input, packet.get()) >= 0) {
    const AVRational base = input->streams[packet->stream_index]->time_base;
    out.push_back(ReadPacket{.stream = packet->stream_index,
                             .pts = static_cast<double>(packet->pts) * av_q2d(base),
                             .duration = static_cast<double>(packet->duration) * av_q2d(base),
                             .key = (packet->flags & AV_PKT_FLAG_KEY) != 0,
                             .data = std::string(reinterpret_cast<const char*>(packet->data),
                                                 static_cast<size_t>(packet->size))});
    av_packet_unref(packet.get());
  }
  return out;
}

struct ExpectedVideo {
  const char* name;
  int width;
  int height;
  AVRational sar;
  int frames;
  size_t audioStreams;
};

void PrintTo(const ExpectedVideo& v, std::ostream* os) { *os << v.name; }

class VideoFixture : public ::testing::TestWithParam<ExpectedVideo> {};

TEST_P(VideoFixture, SizeAspectAndEveryFrameInOrder) {
  const ExpectedVideo& want = GetParam();
  const DecodedMedia media = DecodeMedia(FixturePath(want.name));
  ASSERT_TRUE(media.video.has_value());
  EXPECT_EQ(media.video->width, want.width);
  EXPECT_EQ(media.video->height, want.height);
  EXPECT_DOUBLE_EQ(media.video->frameRate, 25.0);
  EXPECT_NEAR(media.durationSeconds, want.frames / 25.0, 0.05);
  EXPECT_EQ(media.audio.size(), want.audioStreams);

  std::vector<DecodedVideoFrame> byTime = media.video->frames;
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const DecodedVideoFrame& a, const DecodedVideoFrame& b) { return a.seconds < b.seconds; });
  ASSERT_EQ(byTime.size(), static_cast<size_t>(want.frames));
  for (int i = 0; i < want.frames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(byTime[static_cast<size_t>(i)].indexY, i);
    EXPECT_EQ(byTime[static_cast<size_t>(i)].indexBGRA, i);
  }

  const InputPtr input = OpenProbed(FixturePath(want.name));
  ASSERT_TRUE(input);
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(index, 0);
  const AVStream* stream = input->streams[index];
  EXPECT_EQ(av_cmp_q(av_guess_sample_aspect_ratio(input.get(), input->streams[index], nullptr), want.sar), 0);
  if (want.sar.num != want.sar.den) {
    // Anamorphic: both the container and the bitstream carry the ratio.
    EXPECT_EQ(av_cmp_q(stream->sample_aspect_ratio, want.sar), 0);
    EXPECT_EQ(av_cmp_q(stream->codecpar->sample_aspect_ratio, want.sar), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, VideoFixture,
    ::testing::Values(ExpectedVideo{"clip_1366x768.mp4", 1366, 768, {1, 1}, 25, 0},
                      ExpectedVideo{"clip_1370x576.mp4", 1370, 576, {1, 1}, 25, 0},
                      ExpectedVideo{"clip_sar_720x576.mkv", 720, 576, {16, 15}, 25, 0},
                      ExpectedVideo{"clip_h264_aac_10s.mp4", 320, 240, {1, 1}, 250, 1}),
    [](const ::testing::TestParamInfo<ExpectedVideo>& p) {
      std::string name = p.param.name;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

TEST(LongClip, KeyframeAtEverySecondAndNowhereElse) {
  const InputPtr input = OpenProbed(FixturePath("clip_h264_aac_10s.mp4"));
  ASSERT_TRUE(input);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(video, 0);
  std::vector<double> keys;
  for (const ReadPacket& p : ReadAll(input.get())) {
    if (p.stream == video && p.key) keys.push_back(p.pts);
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(keys.size(), 10u);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(keys[i], static_cast<double>(i), 1e-3);
}

TEST(SubtitleOnly, OneTextStreamWithTimedEvents) {
  const InputPtr input = OpenProbed(FixturePath("subtitle_only.mkv"));
  ASSERT_TRUE(input);
  ASSERT_EQ(input->nb_streams, 1u);
  EXPECT_EQ(input->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_SUBTITLE);
  EXPECT_EQ(input->streams[0]->codecpar->codec_id, AV_CODEC_ID_SUBRIP);

  const std::vector<ReadPacket> packets = ReadAll(input.get());
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_NEAR(packets[0].pts, 0.2, 1e-3);
  EXPECT_NEAR(packets[0].duration, 0.7, 1e-3);
  EXPECT_EQ(packets[0].data, "First line");
  EXPECT_NEAR(packets[1].pts, 1.1, 1e-3);
  EXPECT_NEAR(packets[1].duration, 0.7, 1e-3);
  EXPECT_EQ(packets[1].data, "Second line");
}

// Types of the top-level MP4 boxes, in file order.
std::vector<std::string> TopLevelBoxes(const std::string& bytes) {
  std::vector<std::string> types;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])); };
    const uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    types.push_back(bytes.substr(at + 4, 4));
    if (size < 8) break;
    at += size;
  }
  return types;
}

TEST(CutClip, OpensWithTheFullIndexButEndsEarly) {
  const std::string whole = ReadBytes(FixturePath("clip_h264_aac_faststart.mp4"));
  const std::string cut = ReadBytes(FixturePath("clip_h264_aac_truncated.mp4"));
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(cut.size(), whole.size() * 40 / 100);
  EXPECT_EQ(cut, whole.substr(0, cut.size()));
  const std::vector<std::string> boxes = TopLevelBoxes(whole);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat) << "index must come before the media data";

  const InputPtr input = OpenProbed(FixturePath("clip_h264_aac_truncated.mp4"));
  ASSERT_TRUE(input);
  EXPECT_NEAR(static_cast<double>(input->duration) / AV_TIME_BASE, 2.0, 0.05);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(video, 0);
  ASSERT_GE(av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0);
  double lastVideo = -1;
  for (const ReadPacket& p : ReadAll(input.get())) {
    if (p.stream == video) lastVideo = std::max(lastVideo, p.pts);
  }
  EXPECT_GE(lastVideo, 0.0) << "some video must be readable";
  EXPECT_LT(lastVideo, 1.5) << "the cut must lose the end";
}

TEST(Garbage, NoDemuxerFindsAStream) {
  EXPECT_EQ(fs::file_size(FixturePath("garbage.bin")), 64u * 1024u);
  const InputPtr input = OpenProbed(FixturePath("garbage.bin"));
  if (input) {
    EXPECT_EQ(input->nb_streams, 0u) << "detected as " << input->iformat->name;
  }
}

TEST(RawAac, DecodesAndStillDecodesWhenLooped) {
  const std::string path = FixturePath("clip_aac.aac");
  const DecodedMedia once = DecodeMedia(path);
  ASSERT_EQ(once.audio.size(), 1u);
  EXPECT_FALSE(once.video.has_value());
  EXPECT_EQ(once.audio[0].codec, AV_CODEC_ID_AAC);
  ASSERT_EQ(once.audio[0].channels.size(), 2u);
  const size_t samples = once.audio[0].channels[0].size();
  EXPECT_NEAR(static_cast<double>(samples) / 44100, 2.0, 0.05);

  // Two copies back to back, as a looping stream sends them.
  const fs::path twice = fs::temp_directory_path() / ("velloran-aac-twice-" + std::to_string(::getpid()) + ".aac");
  std::ofstream(twice, std::ios::binary) << ReadBytes(path) << ReadBytes(path);
  const DecodedMedia looped = DecodeMedia(twice.string());
  fs::remove(twice);
  ASSERT_EQ(looped.audio.size(), 1u);
  EXPECT_EQ(looped.audio[0].channels[0].size(), 2 * samples);
}

}  // namespace
}  // namespace velloran::testing
