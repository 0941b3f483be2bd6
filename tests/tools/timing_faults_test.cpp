// The fixtures that copy timestamp faults of files found in the wild, each
// checked at packet level for the fault it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "avhandles.h"
#include "media_decode.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace velloran::testing {
namespace {

// Joins the fixture directory macro and the file name with a slash and does not check that the
// file exists, so a missing fixture shows up as a failed open in Demux.
std::string FixturePath(const std::string& name) { return std::string(VELLORAN_FIXTURE_DIR) + "/" + name; }

// One packet as read from the file, with its times moved from the stream's time base into seconds
// so that streams with different bases compare directly.
struct Packet {
  int stream = 0;
  double pts = 0;       // seconds
  double duration = 0;  // seconds
  int size = 0;
  bool key = false;
};

// The opened input and every packet read from it. If opening failed, input stays empty, which is
// why each test asserts on it before use.
struct Demuxed {
  PAVInput input;
  std::vector<Packet> packets;  // in file order

  // The packets of stream `index`, in file order.
  std::vector<Packet> Of(int index) const {
    // Filters by stream index. A negative index from Best (no such stream) matches nothing, so the
    // tests' ASSERT_FALSE(empty) catches a missing stream.
    std::vector<Packet> out;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(out),
                 [index](const Packet& p) { return p.stream == index; });
    return out;
  }
  // Returns a stream index, or a negative error code when the file has no stream of that type.
  int Best(AVMediaType type) const { return av_find_best_stream(input.get(), type, -1, -1, nullptr, 0); }
  // The demuxer's duration is in AV_TIME_BASE units (microseconds), so 2000000 becomes 2.0 s.
  double HeaderSeconds() const { return static_cast<double>(input->duration) / AV_TIME_BASE; }
};

// Opens, probes and reads the whole file. Each failure returns what was gathered so far, so
// callers see an empty input or a short packet list rather than an exception.
Demuxed Demux(const std::string& name) {
  Demuxed out;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, FixturePath(name).c_str(), nullptr, nullptr) < 0) return out;
  out.input.reset(ctx);
  if (avformat_find_stream_info(ctx, nullptr) < 0) return out;
  PAVPacket packet(av_packet_alloc());
  // Any negative return ends the list, end of file and read error alike.
  while (av_read_frame(ctx, packet.get()) >= 0) {
    // Each stream has its own time base. For example, pts 1500 in a 1/1000 base becomes 1.5 s.
    const AVRational base = ctx->streams[packet->stream_index]->time_base;
    out.packets.push_back(Packet{.stream = packet->stream_index,
                                 .pts = static_cast<double>(packet->pts) * av_q2d(base),
                                 .duration = static_cast<double>(packet->duration) * av_q2d(base),
                                 .size = packet->size,
                                 .key = (packet->flags & AV_PKT_FLAG_KEY) != 0});
    // Unreferencing before the next read lets the one packet be reused for every read.
    av_packet_unref(packet.get());
  }
  return out;
}

// Steps back in time between consecutive packets, larger than `seconds`.
std::vector<std::pair<double, double>> BackwardJumps(const std::vector<Packet>& packets, double seconds) {
  // Records (earlier pts, later pts) for each drop larger than seconds. With 0 every decrease
  // counts, for example 1.98 then 0.0 gives (1.98, 0.0). Equal times never count.
  std::vector<std::pair<double, double>> jumps;
  for (size_t i = 1; i < packets.size(); ++i) {
    if (packets[i - 1].pts - packets[i].pts > seconds) jumps.emplace_back(packets[i - 1].pts, packets[i].pts);
  }
  return jumps;
}

// Requires media.video to be set. A frame without a readable barcode becomes -1, so it breaks the
// comparison with Range instead of being skipped.
std::vector<int> BarcodesInDecodeOrder(const DecodedMedia& media) {
  std::vector<int> out;
  for (const DecodedVideoFrame& f : media.video->frames) out.push_back(f.indexY.value_or(-1));
  return out;
}

// Half-open: Range(0, 68) gives 0 to 67, and from >= to gives an empty list.
std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

// Ogg's page checksum: CRC-32, polynomial 0x04C11DB7, initial 0, not reflected,
// over the page with its checksum field zeroed.
uint32_t OggCrc(std::string page) {
  // The page arrives by value, so zeroing its checksum bytes (offsets 22 to 25) leaves the
  // caller's copy intact.
  std::fill(page.begin() + 22, page.begin() + 26, '\0');
  uint32_t crc = 0;
  for (char c : page) {
    // Most significant bit first: each byte enters the top eight bits, and the polynomial is xored
    // in whenever the bit shifted out was set. No final xor is applied.
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(c)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

TEST(OggLyingAudio, EveryPageChecksumHolds) {
  std::ifstream in(FixturePath("ogg_lying_audio.ogg"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int pages = 0;
  // Each pass handles one page and the increment counts it. An assertion stops the walk at the
  // first malformed page.
  for (size_t pos = 0; pos < bytes.size(); ++pages) {
    ASSERT_EQ(bytes.compare(pos, 4, "OggS"), 0) << "at " << pos;
    // Byte 26 holds the number of lacing values, which follow from byte 27. For example, 3 values
    // 255, 255 and 10 give 27 + 3 + 520 = 550 bytes.
    const size_t segments = static_cast<uint8_t>(bytes.at(pos + 26));
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) size += static_cast<uint8_t>(bytes.at(pos + 27 + i));
    ASSERT_LE(pos + size, bytes.size());
    const std::string page = bytes.substr(pos, size);
    uint32_t stored = 0;
    // The stored checksum is little-endian: walking from byte 25 down to 22 leaves byte 22 in the
    // lowest bits.
    for (int i = 3; i >= 0; --i) stored = (stored << 8) | static_cast<uint8_t>(page[22 + static_cast<size_t>(i)]);
    EXPECT_EQ(stored, OggCrc(page)) << "page " << pages << " at " << pos;
    pos += size;
  }
  EXPECT_GT(pages, 100);
}

TEST(OggLyingAudio, PacketTimesLieWhileTheSamplesAreRight) {
  const Demuxed file = Demux("ogg_lying_audio.ogg");
  ASSERT_TRUE(file.input);
  const std::vector<Packet> audio = file.Of(file.Best(AVMEDIA_TYPE_AUDIO));
  const std::vector<Packet> video = file.Of(file.Best(AVMEDIA_TYPE_VIDEO));
  ASSERT_FALSE(audio.empty());
  ASSERT_FALSE(video.empty());

  // Most packets are empty.
  std::vector<Packet> sound;
  // Keeps only packets with a payload. The others are the empty packets counted next.
  std::copy_if(audio.begin(), audio.end(), std::back_inserter(sound), [](const Packet& p) { return p.size > 0; });
  const auto empty = static_cast<int>(audio.size() - sound.size());
  EXPECT_GT(empty, static_cast<int>(sound.size()) * 3);

  // From one packet of sound to the next, time runs far faster than the sound.
  int fast = 0;
  for (size_t i = 1; i < sound.size(); ++i) {
    const double step = sound[i].pts - sound[i - 1].pts;
    // Each step is compared with the previous packet's own duration, skipping packets with no
    // duration. A duration of 0.02 s with a step of 0.5 s counts as fast.
    if (sound[i - 1].duration > 0 && step > 10 * sound[i - 1].duration) ++fast;
  }
  EXPECT_GT(fast, static_cast<int>(sound.size()) / 2);

  // ...and falls back by seconds, again and again.
  EXPECT_GE(BackwardJumps(audio, 1.0).size(), 20u);
  EXPECT_LT(audio.front().pts, -1.0);
  EXPECT_NEAR(video.front().pts, 0.0, 0.04);

  // Decoding ignores the times: every sample is there. Empty packets are refused.
  const DecodedMedia media = DecodeMedia(FixturePath("ogg_lying_audio.ogg"), DecodeOptions{.countAudioErrors = true});
  ASSERT_EQ(media.audio.size(), 1u);
  EXPECT_EQ(media.audio[0].rejectedPackets, empty);
  // Six seconds at 48 kHz is 288000 samples per channel, within 1024.
  EXPECT_NEAR(static_cast<double>(media.audio[0].channels.at(0).size()), 6.0 * 48000, 1024);
  // A tolerance of 0.5 % allows 440 ± 2.2 Hz.
  EXPECT_NEAR(ToneFrequency(media.audio[0].channels[0], 48000), 440, 440 * 0.005);
}

TEST(MkvRestart, BothStreamsStartAgainAtZeroHalfway) {
  const Demuxed file = Demux("mkv_restart.mkv");
  ASSERT_TRUE(file.input);
  EXPECT_NEAR(file.HeaderSeconds(), 2.0, 1e-3);
  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    SCOPED_TRACE(av_get_media_type_string(type));
    const std::vector<Packet> packets = file.Of(file.Best(type));
    ASSERT_FALSE(packets.empty());
    // A threshold of 0 counts every decrease, and exactly one is allowed per stream.
    const auto jumps = BackwardJumps(packets, 0.0);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_GT(jumps[0].first, 1.95);
    EXPECT_LT(jumps[0].first, 2.0);
    EXPECT_LT(jumps[0].second, 0.03);
    EXPECT_LT(packets.front().pts, 0.03);
    // Together with the jump checks, this keeps both halves within roughly 0 to 2 s.
    EXPECT_LT(packets.back().pts, 2.05);
  }
  // The cue points moved with their clusters.
  AVStream* video = file.input->streams[file.Best(AVMEDIA_TYPE_VIDEO)];
  // Matroska cue entries land in the stream's index. All of them must lie below 2 s.
  const int entries = avformat_index_get_entries_count(video);
  ASSERT_GT(entries, 0);
  for (int i = 0; i < entries; ++i) {
    EXPECT_LT(static_cast<double>(avformat_index_get_entry(video, i)->timestamp) * av_q2d(video->time_base), 2.0);
  }

  const DecodedMedia media = DecodeMedia(FixturePath("mkv_restart.mkv"));
  // The decoder ignores the restart: frames come out carrying barcodes 0 to 99 in order.
  EXPECT_EQ(BarcodesInDecodeOrder(media), Range(0, 100));
  ASSERT_EQ(media.audio.size(), 1u);
  // About 4 s of samples against a header that says 2 s, within 2048 samples.
  EXPECT_NEAR(static_cast<double>(media.audio[0].channels.at(0).size()) / 48000, 4.0, 2048.0 / 48000);
}

TEST(AsfHole, BothStreamsSkipFromTwoPointSevenToThreePointEight) {
  const Demuxed file = Demux("asf_hole.asf");
  ASSERT_TRUE(file.input);
  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    SCOPED_TRACE(av_get_media_type_string(type));
    const std::vector<Packet> packets = file.Of(file.Best(type));
    ASSERT_FALSE(packets.empty());
    // One gap, covering the hole; every other step is one frame.
    int gaps = 0;
    // Steps up to 0.05 s count as one frame. Any larger step is a gap and must straddle the hole.
    for (size_t i = 1; i < packets.size(); ++i) {
      const double step = packets[i].pts - packets[i - 1].pts;
      EXPECT_GT(step, 0.0);
      if (step <= 0.05) continue;
      ++gaps;
      EXPECT_LT(packets[i - 1].pts, 2.75);
      EXPECT_GE(packets[i].pts, 3.8);
      EXPECT_GE(step, 1.1);
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_GT(packets.back().pts, 5.9);
  }
  // The header claims less than the packets hold.
  EXPECT_LT(file.HeaderSeconds(), 4.5);

  const DecodedMedia media = DecodeMedia(FixturePath("asf_hole.asf"));
  // Barcodes 68 to 94, 27 numbers, are missing from the decoded frames.
  std::vector<int> want = Range(0, 68);
  const std::vector<int> after = Range(95, 150);
  want.insert(want.end(), after.begin(), after.end());
  EXPECT_EQ(BarcodesInDecodeOrder(media), want);
}

// One file of the suite and the audio index av_find_best_stream is expected to pick for it.
struct TwoDefaults {
  const char* name;
  int bestAudio;  // what the library picks beside the video
};

// Lets gtest print the file name for a case instead of the struct's raw bytes.
void PrintTo(const TwoDefaults& c, std::ostream* os) { *os << c.name; }

class TwoDefaultAudio : public ::testing::TestWithParam<TwoDefaults> {};

TEST_P(TwoDefaultAudio, BothAudioTracksReadBackAsDefault) {
  const Demuxed file = Demux(GetParam().name);
  ASSERT_TRUE(file.input);
  int audio = 0;
  for (unsigned i = 0; i < file.input->nb_streams; ++i) {
    const AVStream* stream = file.input->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    ++audio;
    EXPECT_NE(stream->disposition & AV_DISPOSITION_DEFAULT, 0) << "stream " << i;
  }
  EXPECT_EQ(audio, 2);
  const int video = file.Best(AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(video, 0);
  // Passing the video as related stream makes the library choose among audio streams beside it.
  // The expected index differs per container.
  EXPECT_EQ(av_find_best_stream(file.input.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0), GetParam().bestAudio);

  const DecodedMedia media = DecodeMedia(FixturePath(GetParam().name));
  ASSERT_EQ(media.audio.size(), 2u);
  // DecodeMedia keeps audio in stream order, so the first track carries 440 Hz and the second 880
  // Hz.
  EXPECT_NEAR(ToneFrequency(media.audio[0].channels.at(0), 44100), 440, 440 * 0.005);
  EXPECT_NEAR(ToneFrequency(media.audio[1].channels.at(0), 44100), 880, 880 * 0.005);
}

// Matroska states no bit rates, so the tie goes to the first track; MP4's bit rates come
// from the sample sizes and the second track has twice the first's.
INSTANTIATE_TEST_SUITE_P(Files, TwoDefaultAudio,
                         ::testing::Values(TwoDefaults{"two_default_audio.mkv", 1},
                                           TwoDefaults{"two_default_audio.mp4", 2}),
                         [](const ::testing::TestParamInfo<TwoDefaults>& p) {
                           // gtest test names allow only letters, digits and underscores, so
                           // "two_default_audio.mkv" becomes "two_default_audio_mkv".
                           std::string name = p.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST(TwoDefaultAudioMp4, SecondTrackReadsBackAtTheHigherBitRate) {
  const Demuxed file = Demux("two_default_audio.mp4");
  ASSERT_TRUE(file.input);
  ASSERT_EQ(file.input->nb_streams, 3u);
  const int64_t first = file.input->streams[1]->codecpar->bit_rate;
  const int64_t second = file.input->streams[2]->codecpar->bit_rate;
  EXPECT_GT(first, 80000);
  // Integer arithmetic: with first at 96000, second must exceed 144000.
  EXPECT_GT(second, first * 3 / 2);
}

TEST(VfrLongGop, IrregularFrameGapsAndKeyFramesSecondsApart) {
  const Demuxed file = Demux("vfr_long_gop.mp4");
  ASSERT_TRUE(file.input);
  std::vector<Packet> video = file.Of(file.Best(AVMEDIA_TYPE_VIDEO));
  // Sorting by pts puts the packets in presentation order, since file order can differ.
  std::sort(video.begin(), video.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
  ASSERT_GT(video.size(), 700u);

  // Gaps of 1/30, 1/20 and 1/15 s and nothing else, the short ones mostly.
  int gaps[3] = {0, 0, 0};
  for (size_t i = 1; i < video.size(); ++i) {
    const double step = video[i].pts - video[i - 1].pts;
    // A gap must be within 2 ms of one of the three lengths, or the test stops there.
    const double lengths[3] = {1.0 / 30, 1.0 / 20, 1.0 / 15};
    const auto* match = std::find_if(std::begin(lengths), std::end(lengths),
                                     [step](double length) { return std::abs(step - length) < 0.002; });
    ASSERT_NE(match, std::end(lengths)) << "gap of " << step << " s after " << video[i - 1].pts;
    // The position of the matched length picks its counter.
    ++gaps[match - std::begin(lengths)];
  }
  EXPECT_GT(gaps[0], 3 * (gaps[1] + gaps[2]));
  EXPECT_GT(gaps[1], 50);
  EXPECT_GT(gaps[2], 50);
  EXPECT_NEAR(video.back().pts, 30.0, 0.1);

  // Key frames on the first picture at or after 0, 4.5, 10, 14, 19.5 and 25 s only.
  std::vector<double> keys;
  for (const Packet& p : video) {
    if (p.key) keys.push_back(p.pts);
  }
  const std::vector<double> want = {0, 4.5, 10, 14, 19.5, 25};
  ASSERT_EQ(keys.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_GE(keys[i], want[i] - 1e-3);
    // The upper bound is the longest gap, 1/15 s, so each key frame must be the first picture at
    // or after its target time.
    EXPECT_LT(keys[i], want[i] + 1.0 / 15);
  }

  const DecodedMedia media = DecodeMedia(FixturePath("vfr_long_gop.mp4"));
  std::vector<DecodedVideoFrame> byTime = media.video->frames;
  // A stable sort keeps decoder order among equal times. The i-th frame by time must carry barcode
  // i.
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const DecodedVideoFrame& a, const DecodedVideoFrame& b) { return a.seconds < b.seconds; });
  ASSERT_EQ(byTime.size(), video.size());
  for (size_t i = 0; i < byTime.size(); ++i) ASSERT_EQ(byTime[i].indexY, static_cast<int>(i)) << "frame " << i;
}

// Only fatal library messages while it lives.
class QuietLog {
 public:
  // The log level is process-wide, so every library call made while this object lives is quieted.
  QuietLog() { av_log_set_level(AV_LOG_FATAL); }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;
  ~QuietLog() { av_log_set_level(level_); }

 private:
  // The member initializer runs before the constructor body, so the saved level is the one in
  // force before it is lowered.
  int level_ = av_log_get_level();
};

// Copies the entries so the returned list does not depend on the stream's index after later reads.
// The const_cast is there because avformat_index_get_entry takes a non-const stream.
std::vector<AVIndexEntry> IndexOf(const AVStream* stream) {
  std::vector<AVIndexEntry> out;
  for (int i = 0; i < avformat_index_get_entries_count(stream); ++i) {
    out.push_back(*avformat_index_get_entry(const_cast<AVStream*>(stream), i));
  }
  return out;
}

TEST(ChunkedCut, WholeIndexAllAudioBeforeAnyVideoAndTheCutInTheAudio) {
  const std::string path = FixturePath("clip_chunked_cut.mp4");
  const Demuxed file = Demux("clip_chunked_cut.mp4");
  ASSERT_TRUE(file.input);
  EXPECT_NEAR(file.HeaderSeconds(), 10.0, 0.05);
  const std::vector<AVIndexEntry> video = IndexOf(file.input->streams[file.Best(AVMEDIA_TYPE_VIDEO)]);
  const std::vector<AVIndexEntry> audio = IndexOf(file.input->streams[file.Best(AVMEDIA_TYPE_AUDIO)]);
  ASSERT_EQ(video.size(), 250u);
  ASSERT_EQ(audio.size(), 432u);
  // All audio ends before the first video sample starts: audio chunks come first in the file.
  EXPECT_LE(audio.back().pos + audio.back().size, video.front().pos);
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  // The file ends at or before the first video sample, so no picture data remains.
  EXPECT_LE(size, video.front().pos) << "no picture's data is left";
  EXPECT_GT(size, audio[audio.size() / 2].pos) << "most of the audio is left";
}

// One read per sample the index lists: the samples whose data is there come as packets,
// the others as AVERROR_EOF, in the demuxer's time order, so end-of-file reports come
// between good packets long before the last one.
TEST(ChunkedCut, EndOfFileReportsMixedWithTheAudioThatIsThere) {
  const QuietLog quiet;  // the demuxer logs every sample past the end
  const std::string path = FixturePath("clip_chunked_cut.mp4");
  AVFormatContext* ctx = nullptr;
  ASSERT_GE(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
  const PAVInput input(ctx);
  ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
  const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  ASSERT_GE(audio, 0);
  // The total number of index entries sets how many reads the loop makes. audioThere counts audio
  // samples whose start offset lies inside the file.
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  size_t samples = 0;
  size_t audioThere = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    for (const AVIndexEntry& e : IndexOf(ctx->streams[i])) {
      ++samples;
      if (static_cast<int>(i) == audio && e.pos < size) ++audioThere;
    }
  }

  std::vector<int> reads;  // the packet's stream, or -1 for AVERROR_EOF
  std::vector<double> times;
  PAVPacket packet(av_packet_alloc());
  // Exactly one read per index entry: end-of-file results do not stop the loop.
  for (size_t n = 0; n < samples; ++n) {
    const int err = av_read_frame(ctx, packet.get());
    // End-of-file reads add -1 to reads but no time, so times holds good packets only.
    if (err == AVERROR_EOF) {
      reads.push_back(-1);
      continue;
    }
    ASSERT_GE(err, 0) << "read " << n;
    reads.push_back(packet->stream_index);
    times.push_back(static_cast<double>(packet->pts) * av_q2d(ctx->streams[packet->stream_index]->time_base));
    av_packet_unref(packet.get());
  }
  // After one read per entry, one more must still report end of file.
  EXPECT_EQ(av_read_frame(ctx, packet.get()), AVERROR_EOF);

  // Every audio sample that is there, one frame after another, and nothing else.
  ASSERT_EQ(times.size(), audioThere);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), audio), static_cast<std::ptrdiff_t>(audioThere));
  // Consecutive good packets are 1024 / 44100 ≈ 23.2 ms apart within 0.1 ms, so no frame present
  // in the file is skipped.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1024.0 / 44100, 1e-4) << i;
  EXPECT_GT(times.back(), 7.0);

  // The first end of file within the first 1.5 s, then hundreds of each.
  const auto firstEof = std::find(reads.begin(), reads.end(), -1);
  // Reverse search then base() yields the position one past the last good read.
  const auto lastGood = std::find_if(reads.rbegin(), reads.rend(), [](int r) { return r >= 0; }).base();
  ASSERT_LT(firstEof, lastGood);
  // Every read before firstEof is good, so its offset k equals the number of good packets before
  // it. times[k] is therefore the first good packet after the first end of file, and it must come
  // before 1.5 s.
  EXPECT_LT(times[static_cast<size_t>(firstEof - reads.begin())], 1.5);
  // Between the first end of file and the last good read, both kinds keep coming in large numbers.
  EXPECT_GT(std::count(firstEof, lastGood, -1), 100);
  EXPECT_GT(std::count(firstEof, lastGood, audio), 200);
}

}  // namespace
}  // namespace velloran::testing
