// TTestHttpServer driven by raw sockets and by plain libavformat, the way the
// engine will reach it.
#include "httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "avhandles.h"
#include "fixtures.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace velloran::testing {
namespace {

using Mode = TTestHttpServer::Mode;
using Behaviour = TTestHttpServer::Behaviour;
using Options = std::vector<std::pair<std::string, std::string>>;

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable path gives an empty string, which the ICY test checks before use.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `size` reproducible bytes that are not a repeating pattern.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    // Linear congruential step; its low bits repeat with short periods, so each byte comes from
    // bits 16 to 23 of the state.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

std::string ErrText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

Behaviour With(Mode mode) {
  Behaviour b;
  b.mode = mode;
  return b;
}

// Interrupt callback with a deadline; every client here gets one, so no read
// can outlast it.
struct TDeadline {
  // INT64_MAX means the callback never fires until Arm is called.
  std::atomic<int64_t> at{INT64_MAX};  // av_gettime_relative() microseconds
  std::atomic<bool> fired{false};

  // Arm may be called again to move the deadline, as the stall test does once the input is open.
  void Arm(std::chrono::milliseconds in) { at = av_gettime_relative() + in.count() * 1000; }
  AVIOInterruptCB Callback() { return AVIOInterruptCB{&TDeadline::Check, this}; }

 private:
  static int Check(void* opaque) {
    auto* self = static_cast<TDeadline*>(opaque);
    // A nonzero return makes FFmpeg abandon its blocking I/O with AVERROR_EXIT; fired records that
    // the deadline, not the server, ended it.
    if (av_gettime_relative() < self->at) return 0;
    self->fired = true;
    return 1;
  }
};

// Upper bound on every client in these tests, far above what a passing case needs.
constexpr auto kSafety = std::chrono::seconds(60);

// avformat_open_input with `options`; `err` gets its result.
PAVInput OpenInput(const std::string& url, const Options& options, TDeadline& deadline, int& err) {
  AVFormatContext* ctx = avformat_alloc_context();
  if (ctx == nullptr) throw std::bad_alloc();
  // Set before opening, so the connect and the header read are bounded too.
  ctx->interrupt_callback = deadline.Callback();
  AVDictionary* dict = nullptr;
  for (const auto& [key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
  err = avformat_open_input(&ctx, url.c_str(), nullptr, &dict);  // frees ctx on failure
  av_dict_free(&dict);
  // A failed open returns a null handle, so callers test the handle and explain it with err.
  return err < 0 ? nullptr : PAVInput(ctx);
}

struct ReadSummary {
  int videoPackets = 0;
  double firstVideo = -1;
  double lastVideo = -1;
  // The last av_read_frame result: negative for end of stream or error, 0 when the packet limit
  // was reached first.
  int end = 0;  // what stopped the reading
};

ReadSummary ReadPackets(AVFormatContext* input, int limit = 100000) {
  ReadSummary out;
  PAVPacket packet(av_packet_alloc());
  for (int i = 0; i < limit; ++i) {
    out.end = av_read_frame(input, packet.get());
    if (out.end < 0) break;
    const AVStream* stream = input->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Seconds from pts and the stream time base; for example pts 49 in a 1/25 time base is 1.96
      // s.
      const double t = static_cast<double>(packet->pts) * av_q2d(stream->time_base);
      // The post-increment makes only the first video packet set firstVideo.
      if (out.videoPackets++ == 0) out.firstVideo = t;
      // Packets come in decode order, where pts need not rise, so the largest is kept.
      out.lastVideo = std::max(out.lastVideo, t);
    }
    // Each packet is unreferenced before the next read reuses it.
    av_packet_unref(packet.get());
  }
  return out;
}

std::string IoOption(AVFormatContext* input, const char* name) {
  uint8_t* value = nullptr;
  // AV_OPT_SEARCH_CHILDREN lets the lookup reach the protocol context behind pb; a missing or
  // unset option gives an empty string.
  if (av_opt_get(input->pb, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || value == nullptr) return {};
  std::string text = reinterpret_cast<const char*>(value);
  // av_opt_get allocates the text; the caller frees it.
  av_free(value);
  return text;
}

// Byte-level access through FFmpeg's http protocol.
class TUrlReader {
 public:
  TUrlReader(const std::string& url, const Options& options) {
    // Armed here so the open and every later read share the kSafety bound.
    deadline_.Arm(kSafety);
    const AVIOInterruptCB callback = deadline_.Callback();
    AVDictionary* dict = nullptr;
    for (const auto& [key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
    // On failure err_ is negative and pb_ stays null, so tests check Error before touching Io.
    err_ = avio_open2(&pb_, url.c_str(), AVIO_FLAG_READ, &callback, &dict);
    av_dict_free(&dict);
  }
  TUrlReader(const TUrlReader&) = delete;
  TUrlReader& operator=(const TUrlReader&) = delete;
  ~TUrlReader() { avio_closep(&pb_); }

  int Error() const { return err_; }
  AVIOContext* Io() { return pb_; }

  // Up to `max` bytes, fewer at the end of the stream.
  std::string Read(size_t max) {
    std::string out;
    std::vector<unsigned char> buffer(64 * 1024);
    while (out.size() < max) {
      // Each read asks for no more than what is still wanted, so Read never returns more than max;
      // Read(10) asks once for 10 bytes.
      const int n = avio_read(pb_, buffer.data(), static_cast<int>(std::min(buffer.size(), max - out.size())));
      // End of stream or an error stops the loop; callers compare the bytes, so a short read shows
      // as a mismatch.
      if (n <= 0) break;
      out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
    return out;
  }

 private:
  TDeadline deadline_;
  AVIOContext* pb_ = nullptr;
  int err_ = 0;
};

// Sends `request` as is and returns everything the server sends back.
std::string RawExchange(uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A failed socket gives an empty reply, which then fails the search for the header end.
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::string reply;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // The server closes after each reply, so recv returning 0 marks the end; a 5 s silence or an
    // error also stops reading.
    for (int i = 0; i < 1000; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return reply;
}

// Polls `done` for up to ten seconds.
template <typename Predicate>
bool Eventually(Predicate done) {
  // 1000 tries of 10 ms is the ten seconds; the predicate is checked once more after the last
  // sleep.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class HttpServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Network setup runs once per suite; logging is limited to fatal messages so the expected
    // failures stay quiet.
    avformat_network_init();
    av_log_set_level(AV_LOG_FATAL);
  }

  // Each test gets a fresh server whose default behaviour is Normal.
  TTestHttpServer server;
};

// --- The HTTP layer seen through a raw socket ----------------------------

struct RawCase {
  const char* name;
  std::string request;        // request line and extra headers, without the blank line
  std::string status;         // expected status line
  std::string header;         // a header line the reply must carry ("" for none)
  std::string missingHeader;  // a header name the reply must not carry ("" for none)
  std::string body;
};

TEST_F(HttpServer, AnswersRangesHeadAndUnknownPaths) {
  const std::string digits = "0123456789abcdefghij";
  server.AddBytes("/digits.txt", digits);
  server.AddBytes("/stream.txt", digits, With(Mode::NoLength));
  // For the 20-byte body: "bytes=-3" means the last three bytes, 17-19; the lower-case "range"
  // shows the header name is matched in any case; start 20 equals the length, so 416; an
  // overflowing start is served whole; end 999 is clipped to 19.
  const RawCase cases[] = {
      {"whole", "GET /digits.txt HTTP/1.1", "HTTP/1.1 200 OK", "Content-Length: 20", "Content-Range", digits},
      {"head", "HEAD /digits.txt HTTP/1.1", "HTTP/1.1 200 OK", "Content-Length: 20", "", ""},
      {"middle", "GET /digits.txt HTTP/1.1\r\nRange: bytes=5-9", "HTTP/1.1 206 Partial Content",
       "Content-Range: bytes 5-9/20", "", "56789"},
      {"open end", "GET /digits.txt HTTP/1.1\r\nRange: bytes=15-", "HTTP/1.1 206 Partial Content",
       "Content-Range: bytes 15-19/20", "", "fghij"},
      {"suffix", "GET /digits.txt HTTP/1.1\r\nrange: bytes=-3", "HTTP/1.1 206 Partial Content",
       "Content-Range: bytes 17-19/20", "", "hij"},
      {"unsatisfiable", "GET /digits.txt HTTP/1.1\r\nRange: bytes=20-", "HTTP/1.1 416 Range Not Satisfiable",
       "Content-Range: bytes */20", "", ""},
      {"malformed range served whole", "GET /digits.txt HTTP/1.1\r\nRange: bytes=99999999999999999999999-",
       "HTTP/1.1 200 OK", "Content-Length: 20", "Content-Range", digits},
      {"past the end clipped", "GET /digits.txt?x=1 HTTP/1.1\r\nRange: bytes=10-999", "HTTP/1.1 206 Partial Content",
       "Content-Range: bytes 10-19/20", "", "abcdefghij"},
      {"no length", "GET /stream.txt HTTP/1.1\r\nRange: bytes=5-", "HTTP/1.1 200 OK", "", "Content-Length", digits},
      {"unknown path", "GET /nothing HTTP/1.1", "HTTP/1.1 404 Not Found", "", "", "not found\n"},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The Host header and the blank line that ends the request are added here.
    const std::string reply = RawExchange(server.Port(), c.request + "\r\nHost: 127.0.0.1\r\n\r\n");
    const size_t split = reply.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << reply;
    // head keeps the CRLF of its last header, so every header line sits between "\r\n" pairs for
    // the search below, and the status line, which has no CRLF before it, never matches.
    const std::string head = reply.substr(0, split + 2);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.status);
    if (!c.header.empty()) {
      EXPECT_NE(head.find("\r\n" + c.header + "\r\n"), std::string::npos) << head;
    }
    if (!c.missingHeader.empty()) {
      EXPECT_EQ(head.find("\r\n" + c.missingHeader + ":"), std::string::npos) << head;
    }
    // The body is everything after the blank line; HEAD and 416 expect it empty.
    EXPECT_EQ(reply.substr(split + 4), c.body);
  }
  // Eight of the ten cases ask for /digits.txt, one of them with "?x=1".
  EXPECT_EQ(server.RequestCount("/digits.txt"), 8);  // the query string does not make a new path
  EXPECT_EQ(server.RequestCount("/nothing"), 1);
  // The last request for the path was the clipped one; values are kept as sent while names are
  // lower-cased.
  EXPECT_EQ(server.LastRequestHeaders("/digits.txt").at("range"), "bytes=10-999");
  EXPECT_EQ(server.LastRequestHeaders("/digits.txt").at("host"), "127.0.0.1");
}

// --- Bodies through FFmpeg's http protocol --------------------------------

TEST_F(HttpServer, DeliversWholeBodiesInEveryServingMode) {
  const std::string bytes = Pattern(300 * 1024);
  Behaviour drip = With(Mode::SlowDrip);
  // At 2 MiB/s the 300 KiB body takes about 0.15 s.
  drip.bytesPerSecond = 2 * 1024 * 1024;
  // The flag is whether the client should see a seekable stream; NoLength has no length, so
  // avio_size is negative.
  const std::pair<Behaviour, bool> cases[] = {{With(Mode::Normal), true}, {With(Mode::NoLength), false}, {drip, true}};
  for (const auto& [behaviour, seekable] : cases) {
    SCOPED_TRACE(static_cast<int>(behaviour.mode));
    // Registering the same path again replaces its entry, so each case starts from the new
    // behaviour.
    server.AddBytes("/body.bin", bytes, behaviour);
    TUrlReader reader(server.Url("/body.bin"), {});
    ASSERT_GE(reader.Error(), 0);
    EXPECT_EQ((reader.Io()->seekable & AVIO_SEEKABLE_NORMAL) != 0, seekable);
    if (seekable) {
      EXPECT_EQ(avio_size(reader.Io()), static_cast<int64_t>(bytes.size()));
    } else {
      EXPECT_LT(avio_size(reader.Io()), 0);
    }
    EXPECT_TRUE(reader.Read(bytes.size() + 1) == bytes);
  }
}

TEST_F(HttpServer, SeeksWithRangeRequests) {
  const std::string bytes = Pattern(300 * 1024);
  server.AddBytes("/body.bin", bytes);
  TUrlReader reader(server.Url("/body.bin"), {});
  ASSERT_GE(reader.Error(), 0);
  // The offsets go backwards and then to the last 10 bytes, so each needs its own range.
  const int64_t offsets[] = {200000, 12345, static_cast<int64_t>(bytes.size()) - 10};
  for (const int64_t offset : offsets) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(avio_seek(reader.Io(), offset, SEEK_SET), offset);
    EXPECT_TRUE(reader.Read(10) == bytes.substr(static_cast<size_t>(offset), 10));
  }
  // Only a lower bound is checked, since the exact number of requests FFmpeg makes is left to it.
  EXPECT_GE(server.RequestCount("/body.bin"), 3);
  // rfind at position 0 is a prefix test: the last Range must start at 307200 - 10 = 307190,
  // whatever end FFmpeg adds.
  EXPECT_EQ(server.LastRequestHeaders("/body.bin").at("range").rfind("bytes=" + std::to_string(bytes.size() - 10), 0),
            0u);
}

// --- Media through libavformat --------------------------------------------

TEST_F(HttpServer, MediaWithTheIndexAtTheEndOpensAndSeeks) {
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac_10s.mp4"));
  TDeadline deadline;
  deadline.Arm(kSafety);
  int err = 0;
  PAVInput input = OpenInput(server.Url("/clip.mp4"), {}, deadline, err);
  ASSERT_TRUE(input) << ErrText(err);
  ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
  EXPECT_NE(input->pb->seekable & AVIO_SEEKABLE_NORMAL, 0);
  EXPECT_NEAR(static_cast<double>(input->duration) / AV_TIME_BASE, 10.0, 0.1);

  // 5 s in AV_TIME_BASE units; stream index -1 means the target is in those units, and a maximum
  // of target picks a point at or before 5 s.
  const int64_t target = 5 * int64_t{AV_TIME_BASE};
  ASSERT_GE(avformat_seek_file(input.get(), -1, INT64_MIN, target, target, 0), 0);
  const ReadSummary after = ReadPackets(input.get(), 10);
  EXPECT_GT(after.videoPackets, 0);
  // The first video packet after the seek must lie within 0.05 s of the 5 s target.
  EXPECT_NEAR(after.firstVideo, 5.0, 0.05);
  EXPECT_GE(server.RequestCount("/clip.mp4"), 2);  // the index sits at the end of the file
}

TEST_F(HttpServer, MediaWithoutLengthPlaysToTheEnd) {
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac_faststart.mp4"), With(Mode::NoLength));
  TDeadline deadline;
  deadline.Arm(kSafety);
  int err = 0;
  PAVInput input = OpenInput(server.Url("/clip.mp4"), {}, deadline, err);
  ASSERT_TRUE(input) << ErrText(err);
  ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
  // No length and no ranges leave the input with no seek flags at all.
  EXPECT_EQ(input->pb->seekable, 0);
  const ReadSummary read = ReadPackets(input.get());
  // Without a length FFmpeg cannot tell the close from a cut, so it may end
  // with EIO rather than EOF; all the packets must have come through.
  EXPECT_LT(read.end, 0);
  // 50 packets with the last at 49/25 = 1.96 s: every frame of the clip arrived.
  EXPECT_EQ(read.videoPackets, 50);
  EXPECT_NEAR(read.lastVideo, 49 / 25.0, 1e-3);
  // A single request: nothing tried to seek or reconnect.
  EXPECT_EQ(server.RequestCount("/clip.mp4"), 1);
}

// --- ICY streams ---------------------------------------------------------

Behaviour Icy(uint64_t cap) {
  Behaviour b = With(Mode::IcyStream);
  // A metadata interval of 4000 bytes, well below the default, puts many metadata blocks inside a
  // short body.
  b.icyMetaInt = 4000;
  b.icyByteCap = cap;
  return b;
}

struct IcyCase {
  const char* name;
  Options options;
  bool metadata;  // whether the client asks for metadata blocks
};

void PrintTo(const IcyCase& c, std::ostream* os) { *os << c.name; }

class IcyStream : public HttpServer, public ::testing::WithParamInterface<IcyCase> {};

TEST_P(IcyStream, BodyLoopsCleanlyUpToTheCap) {
  const std::string file = ReadFileBytes(FixturePath("clip_aac.aac"));
  ASSERT_FALSE(file.empty());
  // The cap is two and a half files, so the body holds two whole loops and half a third; a
  // 10000-byte file gives 25000 bytes.
  const uint64_t cap = file.size() * 5 / 2;
  server.AddBytes("/radio.aac", file, Icy(cap));
  TUrlReader reader(server.Url("/radio.aac"), GetParam().options);
  ASSERT_GE(reader.Error(), 0);
  // 10 MiB is far above the cap, so reading stops where the server ends the stream.
  const std::string body = reader.Read(10 * 1024 * 1024);
  std::string expected = file + file + file;
  expected.resize(cap);
  EXPECT_EQ(body.size(), expected.size());
  // Where the client asked for metadata, FFmpeg must strip the blocks; any left in the body would
  // break this comparison.
  EXPECT_TRUE(body == expected) << "metadata framing leaked into the body";
  const auto headers = server.LastRequestHeaders("/radio.aac");
  // contains is checked first so at never throws when the header was not sent.
  EXPECT_EQ(headers.contains("icy-metadata") && headers.at("icy-metadata") == "1", GetParam().metadata);
}

TEST_P(IcyStream, StationHeadersAndTitlesReachTheDemuxer) {
  server.AddFile("/radio.aac", FixturePath("clip_aac.aac"), Icy(1024 * 1024));
  TDeadline deadline;
  deadline.Arm(kSafety);
  int err = 0;
  PAVInput input = OpenInput(server.Url("/radio.aac"), GetParam().options, deadline, err);
  ASSERT_TRUE(input) << ErrText(err);
  ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
  ASSERT_EQ(input->nb_streams, 1u);
  EXPECT_EQ(input->streams[0]->codecpar->codec_id, AV_CODEC_ID_AAC);
  // Station headers appear in this option as "name: value" lines, one per header.
  const std::string headers = IoOption(input.get(), "icy_metadata_headers");
  EXPECT_NE(headers.find("icy-name: Velloran Test Radio\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("icy-genre: Test Tones\n"), std::string::npos) << headers;

  // 200 packets run past the end of the file, into the second loop.
  const ReadSummary read = ReadPackets(input.get(), 200);
  // 0 means the 200-packet limit was reached with no error, across the loop point.
  EXPECT_EQ(read.end, 0) << ErrText(read.end);
  // Holds the last metadata block the client received; empty when it did not ask for blocks.
  const std::string title = IoOption(input.get(), "icy_metadata_packet");
  if (GetParam().metadata) {
    EXPECT_NE(title.find("StreamTitle='Tone "), std::string::npos) << title;
  } else {
    EXPECT_EQ(title, "");
  }
}

// Each instance is named after its case, as PrintTo also does.
INSTANTIATE_TEST_SUITE_P(Requests, IcyStream,
                         ::testing::Values(IcyCase{"IcyOn", {{"icy", "1"}}, true},
                                           // FFmpeg asks for metadata unless told not to.
                                           IcyCase{"Default", {}, true}, IcyCase{"IcyOff", {{"icy", "0"}}, false}),
                         [](const ::testing::TestParamInfo<IcyCase>& p) { return std::string(p.param.name); });

// --- Faults ---------------------------------------------------------------

struct FaultCase {
  const char* name;
  Behaviour behaviour;
  bool opens;  // the header arrives intact, the failure comes while reading
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

Behaviour Cut(Mode mode, uint64_t after) {
  Behaviour b = With(mode);
  b.stallAfter = after;
  return b;
}

class Faults : public HttpServer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, FailWithoutHanging) {
  const FaultCase& c = GetParam();
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac_faststart.mp4"), c.behaviour);
  TDeadline deadline;
  deadline.Arm(kSafety);
  int err = 0;
  PAVInput input = OpenInput(server.Url("/clip.mp4"), {}, deadline, err);
  // Exactly one request: a failing server must not cause a retry.
  EXPECT_EQ(server.RequestCount("/clip.mp4"), 1);
  if (!c.opens) {
    EXPECT_LT(err, 0);
  } else {
    ASSERT_TRUE(input) << ErrText(err);
    const ReadSummary read = ReadPackets(input.get());
    // Reading must fail before the end, after some packets but fewer than the 50 of the whole
    // clip.
    EXPECT_LT(read.end, 0);
    EXPECT_GT(read.videoPackets, 0);
    EXPECT_LT(read.videoPackets, 50);
  }
  // The deadline is 60 s; firing it would mean the client hung until the safety net.
  EXPECT_FALSE(deadline.fired) << "only the server should have ended this";
}

INSTANTIATE_TEST_SUITE_P(Modes, Faults,
                         ::testing::Values(FaultCase{"Refuse", With(Mode::Refuse), false},
                                           FaultCase{"Garbage", With(Mode::Garbage), false},
                                           FaultCase{"ResetAtOnce", Cut(Mode::Reset, 0), false},
                                           FaultCase{"ResetMidway", Cut(Mode::Reset, 30000), true}),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

TEST_F(HttpServer, MissingPathAndClosedPortGiveTheirErrors) {
  const std::pair<std::string, int> cases[] = {
      {server.Url("/missing.mp4"), AVERROR_HTTP_NOT_FOUND},
      {"http://127.0.0.1:" + std::to_string(TTestHttpServer::RefusingPort()) + "/clip.mp4", AVERROR(ECONNREFUSED)}};
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    TDeadline deadline;
    deadline.Arm(kSafety);
    int err = 0;
    EXPECT_FALSE(OpenInput(url, {}, deadline, err));
    EXPECT_EQ(err, expected) << ErrText(err);
  }
  // The unregistered path is still counted, once.
  EXPECT_EQ(server.RequestCount("/missing.mp4"), 1);
}

// --- Stalls ----------------------------------------------------------------

struct StallCase {
  const char* name;
  Behaviour behaviour;
  bool opens;  // the stall comes after the header
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

Behaviour LongStall(Mode mode, uint64_t after) {
  Behaviour b = Cut(mode, after);
  // Ten minutes is far beyond any deadline here, so only the interrupt callback or destroying the
  // server ends the stall.
  b.stallTime = std::chrono::minutes(10);
  return b;
}

const StallCase kStalls[] = {{"BeforeHeaders", LongStall(Mode::StallBeforeHeaders, 0), false},
                             {"MidBody", LongStall(Mode::StallMidBody, 30000), true}};

class Stalls : public HttpServer, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Stalls, InterruptCallbackEndsThem) {
  const StallCase& c = GetParam();
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac_faststart.mp4"), c.behaviour);
  TDeadline deadline;
  // A stall before the headers must be cut by a 300 ms deadline during the open; a stall mid-body
  // needs the open to succeed first, so it gets 60 s and is re-armed to 300 ms before reading.
  deadline.Arm(std::chrono::milliseconds(c.opens ? 60000 : 300));
  int err = 0;
  PAVInput input = OpenInput(server.Url("/clip.mp4"), {}, deadline, err);
  if (c.opens) {
    ASSERT_TRUE(input) << ErrText(err);
    deadline.Arm(std::chrono::milliseconds(300));
    err = ReadPackets(input.get()).end;
  }
  // AVERROR_EXIT is the code FFmpeg gives when the interrupt callback stops it.
  EXPECT_EQ(err, AVERROR_EXIT) << ErrText(err);
  EXPECT_TRUE(deadline.fired);
}

TEST_P(Stalls, DestroyingTheServerReleasesTheClient) {
  const StallCase& c = GetParam();
  // Owned through a pointer so it can be destroyed while the client is still blocked in the stall.
  auto owned = std::make_unique<TTestHttpServer>();
  owned->AddFile("/clip.mp4", FixturePath("clip_h264_aac_faststart.mp4"), c.behaviour);
  const std::string url = owned->Url("/clip.mp4");

  TDeadline deadline;
  deadline.Arm(kSafety);
  std::atomic<bool> finished{false};
  int err = 0;
  ReadSummary read;
  // The client runs on its own thread because it blocks in the stall until the server goes away.
  std::thread client([&] {
    PAVInput input = OpenInput(url, {}, deadline, err);
    if (input) read = ReadPackets(input.get());
    finished = true;
  });
  EXPECT_TRUE(Eventually([&] { return owned->ActiveStalls() == 1; }));  // no ASSERT: the client must be joined
  // Destroying the server ends the stalled connection, which should unblock the client long before
  // its deadline.
  owned.reset();
  client.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(deadline.fired) << "the client was released by its own deadline, not by the server";
  if (c.opens) {
    // Mid-body stalls end the reading short of the 50 packets; stalls before the headers fail the
    // open.
    EXPECT_LT(read.videoPackets, 50);
  } else {
    EXPECT_LT(err, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Stalls, ::testing::ValuesIn(kStalls),
                         [](const ::testing::TestParamInfo<StallCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace velloran::testing
