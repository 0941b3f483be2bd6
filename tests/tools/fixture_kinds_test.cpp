// The default fixtures beyond the basic clips: odd sizes, anamorphic video,
// a long clip with regular keyframes, subtitle files (text only, text and
// DVB bitmaps over video), a cut file, noise, a raw AAC stream and the audio cases (sync markers, 5.1, two tracks, a
// stream without a decoder, cover art, damaged packets, a 0 Hz header). Each
// is checked for the property tests rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "avhandles.h"
#include "media_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace velloran::testing {
namespace {

namespace fs = std::filesystem;

// Joins the compiled-in fixture directory and the file name.
std::string FixturePath(const std::string& name) { return std::string(VELLORAN_FIXTURE_DIR) + "/" + name; }

// Returns the whole file as bytes. If the file cannot be opened, the result is empty, which
// CutClip checks for.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens and probes `path`; null when either step fails.
PAVInput OpenProbed(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  // The context goes into the handle as soon as the open succeeds, so the failed-probe return
  // below lets the handle dispose of it.
  PAVInput input(ctx);
  if (avformat_find_stream_info(ctx, nullptr) < 0) return nullptr;
  return input;
}

// One demuxed packet, with pts and duration converted from the stream's time base to seconds and
// the payload copied out.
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
  PAVPacket packet(av_packet_alloc());
  // Stops at end of file and at any read error alike, so a damaged file yields a shorter list, not
  // an error.
  while (av_read_frame(input, packet.get()) >= 0) {
    const AVRational base = input->streams[packet->stream_index]->time_base;
    out.push_back(ReadPacket{
        .stream = packet->stream_index,
        .pts = static_cast<double>(packet->pts) * av_q2d(base),
        .duration = static_cast<double>(packet->duration) * av_q2d(base),
        .key = (packet->flags & AV_PKT_FLAG_KEY) != 0,
        .data = std::string(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size))});
    // Unreferenced after each copy so the one packet can be reused for the next read.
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
  // Number of decoded audio streams DecodeMedia must report.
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

  // Decoders may emit frames out of presentation order, so the frames are sorted by time;
  // stable_sort keeps equal times in their original order.
  std::vector<DecodedVideoFrame> byTime = media.video->frames;
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const DecodedVideoFrame& a, const DecodedVideoFrame& b) { return a.seconds < b.seconds; });
  ASSERT_EQ(byTime.size(), static_cast<size_t>(want.frames));
  for (int i = 0; i < want.frames; ++i) {
    SCOPED_TRACE(i);
    // Each fixture frame carries its own number as a barcode, so position i in time order must
    // read i in both luma and BGRA.
    EXPECT_EQ(byTime[static_cast<size_t>(i)].indexY, i);
    EXPECT_EQ(byTime[static_cast<size_t>(i)].indexBGRA, i);
  }

  const PAVInput input = OpenProbed(FixturePath(want.name));
  ASSERT_TRUE(input);
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(index, 0);
  const AVStream* stream = input->streams[index];
  // av_guess_sample_aspect_ratio weighs container and codec values; the exact per-field checks
  // below run only for non-square pixels.
  EXPECT_EQ(av_cmp_q(av_guess_sample_aspect_ratio(input.get(), input->streams[index], nullptr), want.sar), 0);
  if (want.sar.num != want.sar.den) {
    // Anamorphic: both the container and the bitstream carry the ratio.
    EXPECT_EQ(av_cmp_q(stream->sample_aspect_ratio, want.sar), 0);
    EXPECT_EQ(av_cmp_q(stream->codecpar->sample_aspect_ratio, want.sar), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Defaults, VideoFixture,
                         ::testing::Values(ExpectedVideo{"clip_1366x768.mp4", 1366, 768, {1, 1}, 25, 0},
                                           ExpectedVideo{"clip_1370x576.mp4", 1370, 576, {1, 1}, 25, 0},
                                           ExpectedVideo{"clip_sar_720x576.mkv", 720, 576, {16, 15}, 25, 0},
                                           ExpectedVideo{"clip_h264_aac_10s.mp4", 320, 240, {1, 1}, 250, 1},
                                           ExpectedVideo{"two_audio_streams.mkv", 320, 240, {1, 1}, 250, 2},
                                           ExpectedVideo{"subtitle_dvb.mkv", 320, 240, {1, 1}, 375, 0},
                                           ExpectedVideo{"subtitle_text.mkv", 320, 240, {1, 1}, 75, 0}),
                         [](const ::testing::TestParamInfo<ExpectedVideo>& p) {
                           std::string name = p.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

struct ExpectedKeys {
  const char* name;
  double firstKey;  // seconds
};

void PrintTo(const ExpectedKeys& k, std::ostream* os) { *os << k.name; }

class LongClip : public ::testing::TestWithParam<ExpectedKeys> {};

TEST_P(LongClip, KeyframeAtEverySecondAndNowhereElse) {
  const PAVInput input = OpenProbed(FixturePath(GetParam().name));
  ASSERT_TRUE(input);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(video, 0);
  std::vector<double> keys;
  for (const ReadPacket& p : ReadAll(input.get())) {
    // Only video keyframes are kept, timed by pts, which need not follow file order, hence the
    // sort.
    if (p.stream == video && p.key) keys.push_back(p.pts);
  }
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(keys.size(), 10u);
  // For the Matroska file, the expected keys are 1024/44100 ≈ 0.0232 s, then 1.0232 s, and so on
  // up to 9.0232 s.
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_NEAR(keys[i], GetParam().firstKey + static_cast<double>(i), 1e-3);
}

// Matroska has no field for AAC's encoder delay, so the muxer moves every
// stream one AAC frame later rather than start the audio before 0.
INSTANTIATE_TEST_SUITE_P(Defaults, LongClip,
                         ::testing::Values(ExpectedKeys{"clip_h264_aac_10s.mp4", 0.0},
                                           ExpectedKeys{"two_audio_streams.mkv", 1024.0 / 44100}),
                         [](const ::testing::TestParamInfo<ExpectedKeys>& p) {
                           std::string name = p.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST(SubtitleOnly, OneTextStreamWithTimedEvents) {
  const PAVInput input = OpenProbed(FixturePath("subtitle_only.mkv"));
  ASSERT_TRUE(input);
  ASSERT_EQ(input->nb_streams, 1u);
  EXPECT_EQ(input->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_SUBTITLE);
  EXPECT_EQ(input->streams[0]->codecpar->codec_id, AV_CODEC_ID_SUBRIP);

  const std::vector<ReadPacket> packets = ReadAll(input.get());
  // Exactly two SubRip events, each lasting 0.7 s, starting at 0.2 s and 1.1 s; the payload is the
  // bare text.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_NEAR(packets[0].pts, 0.2, 1e-3);
  EXPECT_NEAR(packets[0].duration, 0.7, 1e-3);
  EXPECT_EQ(packets[0].data, "First line");
  EXPECT_NEAR(packets[1].pts, 1.1, 1e-3);
  EXPECT_NEAR(packets[1].duration, 0.7, 1e-3);
  EXPECT_EQ(packets[1].data, "Second line");
}

// Every subtitle the decoder gives for stream `index`, packet by packet.
std::vector<PAVSubtitle> DecodeSubtitles(AVFormatContext* input, int index) {
  const AVCodecParameters* par = input->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return {};
  PAVCodecContext decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0) return {};
  // Gives the decoder the stream's time base before opening it, so the subtitle times come out in
  // the right units.
  decoder->pkt_timebase = input->streams[index]->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return {};
  std::vector<PAVSubtitle> out;
  PAVPacket packet(av_packet_alloc());
  while (av_read_frame(input, packet.get()) >= 0) {
    if (packet->stream_index == index) {
      PAVSubtitle sub(new AVSubtitle{});
      int got = 0;
      // Keeps only packets that produced a subtitle; packets that fail to decode or yield nothing
      // are dropped silently.
      if (avcodec_decode_subtitle2(decoder.get(), sub.get(), &got, packet.get()) >= 0 && got != 0) {
        out.push_back(std::move(sub));
      }
    }
    av_packet_unref(packet.get());
  }
  return out;
}

TEST(SubtitleStreams, VideoPlusOneSubtitleStreamOfTheRightKind) {
  struct Case {
    const char* name;
    AVCodecID codec;
  };
  // Both files are expected to hold H.264 video as stream 0 and the subtitle as stream 1.
  for (const Case& c :
       {Case{"subtitle_dvb.mkv", AV_CODEC_ID_DVB_SUBTITLE}, Case{"subtitle_text.mkv", AV_CODEC_ID_SUBRIP}}) {
    SCOPED_TRACE(c.name);
    const PAVInput input = OpenProbed(FixturePath(c.name));
    ASSERT_TRUE(input);
    ASSERT_EQ(input->nb_streams, 2u);
    EXPECT_EQ(input->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(input->streams[0]->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(input->streams[1]->codecpar->codec_type, AVMEDIA_TYPE_SUBTITLE);
    EXPECT_EQ(input->streams[1]->codecpar->codec_id, c.codec);
  }
}

// Several streams of each kind, for stream switches: every video stream has the same
// pictures, every subtitle stream the same events.
TEST(SubtitleStreams, SwitchFixtureHoldsTwoStreamsOfEachKind) {
  const PAVInput input = OpenProbed(FixturePath("streams_switch.mkv"));
  ASSERT_TRUE(input);
  std::vector<AVCodecID> video, audio, subtitles;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) video.push_back(par->codec_id);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) audio.push_back(par->codec_id);
    if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) subtitles.push_back(par->codec_id);
  }
  // The lists follow stream order, so this checks both the count and the codec of each kind.
  EXPECT_EQ(video, (std::vector<AVCodecID>{AV_CODEC_ID_H264, AV_CODEC_ID_H264}));
  EXPECT_EQ(audio, (std::vector<AVCodecID>{AV_CODEC_ID_AAC, AV_CODEC_ID_AAC}));
  EXPECT_EQ(subtitles, (std::vector<AVCodecID>{AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_DVB_SUBTITLE}));
  std::vector<int> packets(input->nb_streams, 0);
  const PAVPacket packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    ++packets[static_cast<size_t>(packet->stream_index)];
    av_packet_unref(packet.get());
  }
  // Compares only neighbouring streams of the same kind, so each pair is checked only when the
  // muxer keeps the two streams side by side.
  for (unsigned i = 1; i < input->nb_streams; ++i) {
    if (input->streams[i]->codecpar->codec_type == input->streams[i - 1]->codecpar->codec_type) {
      EXPECT_EQ(packets[i], packets[i - 1]) << "stream " << i;
    }
  }
}

TEST(SubtitleText, OneEventFromHalfASecondToTwoAndAHalf) {
  const PAVInput input = OpenProbed(FixturePath("subtitle_text.mkv"));
  ASSERT_TRUE(input);
  std::vector<ReadPacket> subs;
  for (const ReadPacket& p : ReadAll(input.get())) {
    // Stream 1 is the subtitle stream, as SubtitleStreams checks.
    if (p.stream == 1) subs.push_back(p);
  }
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_NEAR(subs[0].pts, 0.5, 1e-3);
  // A start of 0.5 s and a duration of 2.0 s give the event its end at 2.5 s.
  EXPECT_NEAR(subs[0].duration, 2.0, 1e-3);
  EXPECT_EQ(subs[0].data, "Text subtitle");
}

// The event goes through the DVB CLUT as Y/Cr/Cb, so green and red come
// back one step short of 255; alpha survives exactly. The decoder reports the
// page timeout (30 s) as the end, hence the empty display set at 13 s.
TEST(SubtitleDvb, DecodesToThreeFlatRectsThenAClear) {
  const PAVInput input = OpenProbed(FixturePath("subtitle_dvb.mkv"));
  ASSERT_TRUE(input);
  const std::vector<PAVSubtitle> subs = DecodeSubtitles(input.get(), 1);
  ASSERT_EQ(subs.size(), 2u);

  const AVSubtitle& shown = *subs[0];
  EXPECT_EQ(shown.format, 0);
  // Subtitle pts is in AV_TIME_BASE units, so 10 s is 10 * AV_TIME_BASE; the display times below
  // are in milliseconds.
  EXPECT_EQ(shown.pts, 10 * int64_t{AV_TIME_BASE});
  EXPECT_EQ(shown.start_display_time, 0u);
  EXPECT_EQ(shown.end_display_time, 30000u);
  ASSERT_EQ(shown.num_rects, 3u);
  std::vector<const AVSubtitleRect*> rects(shown.rects, shown.rects + shown.num_rects);
  // The decoder's rect order is not relied on, so the rects are sorted left to right before being
  // matched to `want`.
  std::sort(rects.begin(), rects.end(), [](const AVSubtitleRect* a, const AVSubtitleRect* b) { return a->x < b->x; });
  const struct {
    int x;
    uint32_t argb;
  } want[] = {{20, 0xFF0000FFu}, {120, 0x8000FE00u}, {220, 0x00FE0000u}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(want[k].x);
    const AVSubtitleRect& r = *rects[k];
    EXPECT_EQ(r.type, SUBTITLE_BITMAP);
    EXPECT_EQ(r.x, want[k].x);
    EXPECT_EQ(r.y, 150);
    ASSERT_EQ(r.w, 60);
    ASSERT_EQ(r.h, 40);
    ASSERT_EQ(r.nb_colors, 16);
    const uint8_t index = r.data[0][0];
    int others = 0;
    for (int y = 0; y < r.h; ++y) {
      // Every pixel must use the same palette index as the top-left one, so each rect is a single
      // colour.
      for (int x = 0; x < r.w; ++x) others += r.data[0][y * r.linesize[0] + x] != index;
    }
    EXPECT_EQ(others, 0);
    uint32_t colour = 0;
    // The palette is data[1], four bytes per entry. memcpy reads an entry without relying on the
    // alignment of the byte pointer.
    std::memcpy(&colour, r.data[1] + 4 * index, sizeof colour);
    EXPECT_EQ(colour, want[k].argb) << std::hex << colour;
  }

  const AVSubtitle& cleared = *subs[1];
  EXPECT_EQ(cleared.pts, 13 * int64_t{AV_TIME_BASE});
  EXPECT_EQ(cleared.num_rects, 0u);
}

TEST(SubtitleDvb, FlatMidGrayVideoUnderTheRects) {
  const DecodedMedia media = DecodeMedia(FixturePath("subtitle_dvb.mkv"));
  ASSERT_TRUE(media.video.has_value());
  ASSERT_FALSE(media.video->frames.empty());
  // Luma 128 in video range is 130 in full-range RGB.
  for (const DecodedVideoFrame& f : media.video->frames) {
    SCOPED_TRACE(f.seconds);
    EXPECT_NEAR(f.meanLuma, 130, 1.0);
    // The centre pixel's B, G and R must each sit near 130 as well, allowing a little more for
    // conversion rounding.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.centreBGRA[static_cast<size_t>(c)], 130, 2);
  }
}

// Types of the top-level MP4 boxes, in file order.
std::vector<std::string> TopLevelBoxes(const std::string& bytes) {
  std::vector<std::string> types;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])); };
    const uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    types.push_back(bytes.substr(at + 4, 4));
    // Sizes 0 and 1 both stop the walk after their type is recorded, and so does any smaller size,
    // so the loop cannot stall.
    if (size < 8) break;
    at += size;
  }
  return types;
}

TEST(CutClip, OpensWithTheFullIndexButEndsEarly) {
  const std::string whole = ReadBytes(FixturePath("clip_h264_aac_faststart.mp4"));
  const std::string cut = ReadBytes(FixturePath("clip_h264_aac_truncated.mp4"));
  ASSERT_FALSE(whole.empty());
  // The cut file is the first 40 % of the faststart file, rounded down by integer division.
  EXPECT_EQ(cut.size(), whole.size() * 40 / 100);
  EXPECT_EQ(cut, whole.substr(0, cut.size()));
  const std::vector<std::string> boxes = TopLevelBoxes(whole);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  // Because the index comes first, the cut file still opens with the whole clip's index.
  EXPECT_LT(moov, mdat) << "index must come before the media data";

  const PAVInput input = OpenProbed(FixturePath("clip_h264_aac_truncated.mp4"));
  ASSERT_TRUE(input);
  // The reported duration comes from that index, so it is the full 2 s even though the data behind
  // it is missing.
  EXPECT_NEAR(static_cast<double>(input->duration) / AV_TIME_BASE, 2.0, 0.05);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(video, 0);
  ASSERT_GE(av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0);
  double lastVideo = -1;
  for (const ReadPacket& p : ReadAll(input.get())) {
    if (p.stream == video) lastVideo = std::max(lastVideo, p.pts);
  }
  EXPECT_GE(lastVideo, 0.0) << "some video must be readable";
  // The last readable video pts must be well short of the end, proving the data really stops
  // early.
  EXPECT_LT(lastVideo, 1.5) << "the cut must lose the end";
}

TEST(Garbage, NoDemuxerFindsAStream) {
  EXPECT_EQ(fs::file_size(FixturePath("garbage.bin")), 64u * 1024u);
  const PAVInput input = OpenProbed(FixturePath("garbage.bin"));
  // Failing to open at all also passes; if a demuxer does accept the bytes, it must find no
  // streams.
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
  // About 2 s at 44100 Hz.
  EXPECT_NEAR(static_cast<double>(samples) / 44100, 2.0, 0.05);

  // Two copies back to back, as a looping stream sends them.
  const fs::path twice = fs::temp_directory_path() / ("velloran-aac-twice-" + std::to_string(::getpid()) + ".aac");
  // The temporary stream writes both copies and closes at the end of this statement, before
  // DecodeMedia reads the file.
  std::ofstream(twice, std::ios::binary) << ReadBytes(path) << ReadBytes(path);
  const DecodedMedia looped = DecodeMedia(twice.string());
  fs::remove(twice);
  ASSERT_EQ(looped.audio.size(), 1u);
  // Two copies back to back must decode to exactly twice as many samples.
  EXPECT_EQ(looped.audio[0].channels[0].size(), 2 * samples);
}

// A run of samples louder than a threshold.
struct Burst {
  // First and last loud sample, inclusive; the peak absolute value; and the number of
  // negative-to-non-negative steps within the run.
  size_t first = 0;
  size_t last = 0;
  float peak = 0;
  int risingCrossings = 0;
};

// Loud runs, a new one starting wherever quiet lasted more than `gap` samples.
std::vector<Burst> LoudRuns(const std::vector<float>& samples, float threshold, size_t gap) {
  std::vector<Burst> runs;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) <= threshold) continue;
    // i is always past runs.back().last here, so the subtraction cannot wrap.
    if (runs.empty() || i - runs.back().last > gap) runs.push_back(Burst{.first = i, .last = i});
    runs.back().last = i;
  }
  for (Burst& run : runs) {
    // The second pass scans the whole span, quiet samples inside it included, for the peak and the
    // crossings.
    for (size_t i = run.first; i <= run.last; ++i) {
      run.peak = std::max(run.peak, std::fabs(samples[i]));
      if (i > run.first && samples[i - 1] < 0 && samples[i] >= 0) ++run.risingCrossings;
    }
  }
  return runs;
}

TEST(ToneMarkers, WhiteFlashAtFrames25_50_75AndNowhereElse) {
  const DecodedMedia media = DecodeMedia(FixturePath("tone_markers.mp4"));
  ASSERT_TRUE(media.video.has_value());
  EXPECT_EQ(media.video->width, 320);
  EXPECT_EQ(media.video->height, 240);
  EXPECT_DOUBLE_EQ(media.video->frameRate, 25.0);
  EXPECT_NEAR(media.durationSeconds, 4.0, 0.05);
  std::vector<DecodedVideoFrame> byTime = media.video->frames;
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const DecodedVideoFrame& a, const DecodedVideoFrame& b) { return a.seconds < b.seconds; });
  ASSERT_EQ(byTime.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const DecodedVideoFrame& f = byTime[static_cast<size_t>(i)];
    EXPECT_NEAR(f.seconds, i / 25.0, 1e-3);
    EXPECT_EQ(f.indexY, i) << "the barcode must survive the flash";
    EXPECT_EQ(f.indexBGRA, i);
    // Only frames 25, 50 and 75 are near-white; every other frame must stay well below that.
    if (i == 25 || i == 50 || i == 75) {
      EXPECT_GT(f.meanLuma, 245.0);
    } else {
      EXPECT_LT(f.meanLuma, 200.0);
    }
  }
}

TEST(ToneMarkers, ClickStartsWithEachFlashOverSilence) {
  const DecodedMedia media = DecodeMedia(FixturePath("tone_markers.mp4"));
  ASSERT_EQ(media.audio.size(), 1u);
  const DecodedAudio& audio = media.audio[0];
  EXPECT_EQ(audio.codec, AV_CODEC_ID_AAC);
  ASSERT_EQ(audio.sampleRate, 44100);
  EXPECT_NEAR(audio.firstSeconds, 0.0, 1e-3);
  ASSERT_EQ(audio.channels.size(), 2u);
  const double rate = audio.sampleRate;
  for (size_t c = 0; c < audio.channels.size(); ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const std::vector<float>& samples = audio.channels[c];
    EXPECT_NEAR(static_cast<double>(samples.size()) / rate, 4.0, 1024 / rate);
    // For 4 s at 44100 Hz the gap is about 4410 samples (0.1 s). That is long enough to bridge the
    // tone's own quiet samples, yet short enough to keep clicks 1 s apart separate.
    const std::vector<Burst> clicks = LoudRuns(samples, 0.4f, samples.size() / 40);
    ASSERT_EQ(clicks.size(), 3u);
    for (size_t k = 0; k < clicks.size(); ++k) {
      SCOPED_TRACE("click " + std::to_string(k));
      const Burst& click = clicks[k];
      // Click k must begin at k+1 seconds, within half a millisecond.
      EXPECT_NEAR(audio.firstSeconds + static_cast<double>(click.first) / rate, static_cast<double>(k + 1), 0.0005);
      EXPECT_NEAR(static_cast<double>(click.last + 1 - click.first) / rate, 0.010, 0.001);
      EXPECT_NEAR(click.peak, 0.8f, 0.08f);
      // 10 ms of 3 kHz is 30 cycles, so 30 rising crossings.
      EXPECT_NEAR(click.risingCrossings, 30, 1) << "10 ms of 3 kHz";
    }
    // Codec smear aside, nothing sounds away from the clicks.
    const auto margin = static_cast<size_t>(0.03 * rate);
    float quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      const bool nearClick = std::any_of(clicks.begin(), clicks.end(),
                                         [&](const Burst& b) { return i + margin >= b.first && i <= b.last + margin; });
      if (!nearClick) quiet = std::max(quiet, std::fabs(samples[i]));
    }
    EXPECT_LT(quiet, 0.01f);
  }
}

TEST(SixChannels, FivePointOneWithTheToneOnTheFrontPairOnly) {
  const std::string path = FixturePath("audio_48k_6ch.mka");
  const PAVInput input = OpenProbed(path);
  ASSERT_TRUE(input);
  ASSERT_EQ(input->nb_streams, 1u);
  const AVCodecParameters* par = input->streams[0]->codecpar;
  EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_FLAC);
  EXPECT_EQ(par->sample_rate, 48000);
  const AVChannelLayout fivePointOne = AV_CHANNEL_LAYOUT_5POINT1;
  // The layout must match the standard 5.1 layout, with front left and front right as the first
  // two channels.
  EXPECT_EQ(av_channel_layout_compare(&par->ch_layout, &fivePointOne), 0);
  EXPECT_EQ(av_channel_layout_channel_from_index(&par->ch_layout, 0), AV_CHAN_FRONT_LEFT);
  EXPECT_EQ(av_channel_layout_channel_from_index(&par->ch_layout, 1), AV_CHAN_FRONT_RIGHT);

  const DecodedMedia media = DecodeMedia(path);
  EXPECT_FALSE(media.video.has_value());
  ASSERT_EQ(media.audio.size(), 1u);
  const DecodedAudio& audio = media.audio[0];
  ASSERT_EQ(audio.channels.size(), 6u);
  for (size_t c = 0; c < 6; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const std::vector<float>& samples = audio.channels[c];
    // 96000 samples is exactly 2 s at 48 kHz.
    EXPECT_EQ(samples.size(), 96000u) << "FLAC keeps the exact length";
    if (c < 2) {
      EXPECT_NEAR(ToneFrequency(samples, 48000), 440.0, 440 * 0.005);
      EXPECT_NEAR(Peak(samples), 0.5f, 0.01f);
    } else {
      // The other four channels must be exact digital silence.
      EXPECT_EQ(Peak(samples), 0.0f);
    }
  }
}

TEST(TwoAudioStreams, EachTrackItsOwnToneForTheWholeClip) {
  const DecodedMedia media = DecodeMedia(FixturePath("two_audio_streams.mkv"));
  ASSERT_EQ(media.audio.size(), 2u);
  const double tones[] = {440, 880};
  for (size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE("audio stream " + std::to_string(s));
    const DecodedAudio& audio = media.audio[s];
    EXPECT_EQ(audio.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio.sampleRate, 44100);
    ASSERT_EQ(audio.channels.size(), 2u);
    for (const std::vector<float>& samples : audio.channels) {
      // Matroska keeps the encoder's priming and padding: up to two frames over.
      EXPECT_GE(samples.size(), 441000u);
      // 441000 samples is 10 s at 44100 Hz; 2048 is two 1024-sample AAC frames.
      EXPECT_LE(samples.size(), 441000u + 2048u);
      EXPECT_NEAR(ToneFrequency(samples, 44100), tones[s], tones[s] * 0.005);
      // Loud in both the first and the last second.
      const auto second = static_cast<std::ptrdiff_t>(44100);
      // The checks skip the first and last tenth of a second, looking at 0.1–1 s and at the final
      // second minus its last 0.1 s.
      EXPECT_GT(Peak({samples.begin() + second / 10, samples.begin() + second}), 0.4f);
      EXPECT_GT(Peak({samples.end() - second, samples.end() - second / 10}), 0.4f);
    }
  }
}

TEST(NoDecoder, AudioStreamNoDecoderTakesBesideWorkingVideo) {
  const std::string path = FixturePath("audio_no_decoder.avi");
  const PAVInput input = OpenProbed(path);
  ASSERT_TRUE(input);
  ASSERT_EQ(input->nb_streams, 2u);
  const AVCodecParameters* video = input->streams[0]->codecpar;
  const AVCodecParameters* audio = input->streams[1]->codecpar;
  EXPECT_EQ(video->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(video->codec_id, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(audio->codec_type, AVMEDIA_TYPE_AUDIO);
  // The stream carries this codec tag, and the lookup below shows no decoder exists for the codec
  // it maps to.
  EXPECT_EQ(audio->codec_tag, 0x4C56u);
  EXPECT_EQ(avcodec_find_decoder(audio->codec_id), nullptr) << avcodec_get_name(audio->codec_id);
  EXPECT_EQ(audio->sample_rate, 8000);

  // One 20-byte block every 20 ms for 2 s.
  int audioPackets = 0;
  for (const ReadPacket& p : ReadAll(input.get())) {
    if (p.stream != 1) continue;
    EXPECT_EQ(p.data.size(), 20u);
    // Packet n must start at 0.02·n s; 100 packets cover the 2 s.
    EXPECT_NEAR(p.pts, 0.02 * audioPackets, 1e-6);
    ++audioPackets;
  }
  EXPECT_EQ(audioPackets, 100);

  // With skipUndecodable, the stream without a decoder is counted and left out instead of failing
  // the decode.
  const DecodedMedia media = DecodeMedia(path, DecodeOptions{.skipUndecodable = true});
  EXPECT_EQ(media.undecodableStreams, 1);
  EXPECT_TRUE(media.audio.empty());
  ASSERT_TRUE(media.video.has_value());
  ASSERT_EQ(media.video->frames.size(), 50u);
  // Frames are compared in decoded order here, with no sort, and each must carry its own number.
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(media.video->frames[i].indexY, static_cast<int>(i));
}

TEST(CoverArt, Mp3WithAnAttachedPicture) {
  const std::string path = FixturePath("cover_art.mp3");
  const PAVInput input = OpenProbed(path);
  ASSERT_TRUE(input);
  ASSERT_EQ(input->nb_streams, 2u);
  const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  ASSERT_GE(audio, 0);
  const AVCodecParameters* sound = input->streams[audio]->codecpar;
  EXPECT_EQ(sound->codec_id, AV_CODEC_ID_MP3);
  EXPECT_EQ(sound->sample_rate, 44100);
  EXPECT_EQ(sound->ch_layout.nb_channels, 2);
  // With exactly two streams, the picture is whichever one is not the audio.
  const AVStream* picture = input->streams[1 - audio];
  EXPECT_EQ(picture->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(picture->codecpar->codec_id, AV_CODEC_ID_PNG);
  EXPECT_NE(picture->disposition & AV_DISPOSITION_ATTACHED_PIC, 0);
  EXPECT_GT(picture->attached_pic.size, 0);
  EXPECT_EQ(picture->attached_pic.stream_index, picture->index);

  // The picture arrives as the first packet, then only audio.
  const DecodedMedia media = DecodeMedia(path);
  ASSERT_TRUE(media.video.has_value());
  EXPECT_EQ(media.video->width, 64);
  EXPECT_EQ(media.video->height, 48);
  ASSERT_EQ(media.video->frames.size(), 1u);
  // The centre pixel of the single decoded cover frame.
  const std::array<uint8_t, 4> orange = {0, 128, 255, 255};  // B, G, R, A
  EXPECT_EQ(media.video->frames[0].centreBGRA, orange);
  ASSERT_EQ(media.audio.size(), 1u);
  ASSERT_EQ(media.audio[0].channels.size(), 2u);
  for (const std::vector<float>& samples : media.audio[0].channels) {
    // The length may differ from 2 s by up to one MP3 frame of 1152 samples.
    EXPECT_NEAR(static_cast<double>(samples.size()) / 44100, 2.0, 1152.0 / 44100);
    EXPECT_NEAR(ToneFrequency(samples, 44100), 440.0, 440 * 0.005);
    EXPECT_NEAR(Peak(samples), 0.5f, 0.05f);
  }
}

TEST(CorruptAudio, CleanClipLayoutWithEveryAudioPayloadOverwritten) {
  const PAVInput clean = OpenProbed(FixturePath("clip_h264_aac.mp4"));
  const PAVInput damaged = OpenProbed(FixturePath("audio_corrupt.mp4"));
  ASSERT_TRUE(clean);
  ASSERT_TRUE(damaged);
  const int audio = av_find_best_stream(damaged.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  ASSERT_GE(audio, 0);
  const std::vector<ReadPacket> want = ReadAll(clean.get());
  const std::vector<ReadPacket> got = ReadAll(damaged.get());
  // The damaged file must keep the clean file's packet layout exactly: count, stream, pts and
  // size.
  ASSERT_EQ(got.size(), want.size());
  int audioPackets = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(got[i].stream, want[i].stream);
    EXPECT_EQ(got[i].pts, want[i].pts);
    ASSERT_EQ(got[i].data.size(), want[i].data.size());
    if (got[i].stream != audio) {
      // EXPECT_TRUE on the comparison keeps a failure from printing both binary payloads.
      EXPECT_TRUE(got[i].data == want[i].data) << "video must be untouched";
      continue;
    }
    ++audioPackets;
    ASSERT_GT(got[i].data.size(), 2u);
    EXPECT_EQ(got[i].data.substr(0, 2), want[i].data.substr(0, 2));
    // Each audio packet keeps its first two bytes; every later byte is the same fill value.
    EXPECT_EQ(got[i].data.substr(2), std::string(got[i].data.size() - 2, '\xA5'));
    EXPECT_NE(got[i].data, want[i].data);
  }
  EXPECT_GT(audioPackets, 80);

  // countAudioErrors makes DecodeMedia count the packets the decoder refused.
  const DecodedMedia media = DecodeMedia(FixturePath("audio_corrupt.mp4"), DecodeOptions{.countAudioErrors = true});
  ASSERT_EQ(media.audio.size(), 1u);
  EXPECT_EQ(media.audio[0].packets, audioPackets);
  EXPECT_EQ(media.audio[0].rejectedPackets, audioPackets) << "the decoder must refuse every packet";
  // Every audio packet is refused, so no samples come out, while the video still decodes in full,
  // each frame with a readable barcode.
  EXPECT_TRUE(media.audio[0].channels[0].empty());
  ASSERT_TRUE(media.video.has_value());
  ASSERT_EQ(media.video->frames.size(), 50u);
  for (const DecodedVideoFrame& f : media.video->frames) EXPECT_TRUE(f.indexY.has_value());
}

// Reads `size` bytes at `at` with the least significant byte first; sizes up to 4 fit. Bytes 2C 01
// with size 2 give 0x012C = 300.
uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

TEST(ZeroRateWav, PcmHeaderClaimingZeroHertzThatTheDemuxerRefuses) {
  const std::string path = FixturePath("audio_zero_rate.wav");
  const std::string bytes = ReadBytes(path);
  // A 44-byte header plus 4410 frames of two 16-bit channels, 4 bytes per frame.
  ASSERT_EQ(bytes.size(), 44u + 4410u * 4u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its own 8-byte header.
  EXPECT_EQ(LittleEndian(bytes, 4, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(LittleEndian(bytes, 16, 4), 16u);
  EXPECT_EQ(LittleEndian(bytes, 20, 2), 1u) << "PCM";
  EXPECT_EQ(LittleEndian(bytes, 22, 2), 2u) << "channels";
  // Only the sample rate is wrong. The byte rate and block alignment at offsets 28 and 32 are not
  // checked.
  EXPECT_EQ(LittleEndian(bytes, 24, 4), 0u) << "sample rate";
  EXPECT_EQ(LittleEndian(bytes, 34, 2), 16u) << "bits per sample";
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(LittleEndian(bytes, 40, 4), 4410u * 4u);
  EXPECT_NE(bytes.substr(44), std::string(4410 * 4, '\0')) << "the data must not be silence";

  AVFormatContext* ctx = nullptr;
  const int err = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);
  // The context is closed at once, since only the error code matters.
  avformat_close_input(&ctx);
  EXPECT_EQ(err, AVERROR_INVALIDDATA) << "FFmpeg 5.1's WAV demuxer rejects a 0 Hz header";
}

}  // namespace
}  // namespace velloran::testing
