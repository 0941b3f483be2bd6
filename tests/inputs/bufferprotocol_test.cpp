// "buffer:": complete reads over any URL, 64 KiB packets, the inner URL's errors.
#include "bufferprotocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "fixtures.h"
#include "httpserver.h"
#include "inputs_support.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;

// If the file cannot be opened the stream is already failed and the vector comes back empty, so a
// missing fixture shows up as the size assertion failing.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeping each read's size next to the joined bytes lets a test check both the content and how the
// wrapper split it.
struct TReads {
  std::vector<uint8_t> Bytes;
  std::vector<int> Sizes;  // what each read of the context returned
};

// Reads the context to its end one callback result at a time.
TReads ReadPackets(AVIOContext* context) {
  TReads reads;
  std::vector<uint8_t> chunk(kBufferPacketSize);
  int n;
  // The request equals the packet size, so each n is what one read of the context produced; the
  // loop stops at the first result that is not positive, which covers end of file and errors
  // alike.
  while ((n = avio_read_partial(context, chunk.data(), kBufferPacketSize)) > 0) {
    reads.Sizes.push_back(n);
    reads.Bytes.insert(reads.Bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return reads;
}

// Every read but the last must be exactly one packet and the last may be shorter; with 64 KiB
// packets, 200000 bytes give 65536, 65536, 65536 and 3392.
void ExpectCompleteReadsButTheLast(const TReads& reads) {
  // ASSERT_FALSE returns from this helper only, so the calling test goes on after it fails.
  ASSERT_FALSE(reads.Sizes.empty());
  for (size_t i = 0; i + 1 < reads.Sizes.size(); ++i) EXPECT_EQ(reads.Sizes[i], kBufferPacketSize) << "read " << i;
  EXPECT_LE(reads.Sizes.back(), kBufferPacketSize);
}

// Frees the context through the Release callback that the open stored with it, and only when the
// open set a context, which a failed open leaves null.
struct TBufferIO {
  ~TBufferIO() {
    if (Io.Context != nullptr) Io.Release(Io.Context);
  }
  int Open(const std::string& url) { return OpenBufferIO(url, AVIOInterruptCB{}, nullptr, Io); }
  TCustomIO Io;
};

TEST(BufferProtocol, DeliversTheFileInComplete64KiBReads) {
  testing::UseEngineInputs();
  const std::string path = FixturePath("clip_h264_aac_10s.mp4");
  const std::vector<uint8_t> bytes = FileBytes(path);
  // More than three packets of file guarantees several complete reads before the short tail, so
  // the check below has something to check.
  ASSERT_GT(bytes.size(), 3u * kBufferPacketSize);
  TBufferIO io;
  ASSERT_EQ(io.Open("buffer:" + path), 0);
  EXPECT_EQ(io.Io.Context->max_packet_size, kBufferPacketSize);
  EXPECT_EQ(avio_size(io.Io.Context), static_cast<int64_t>(bytes.size()));
  const TReads reads = ReadPackets(io.Io.Context);
  EXPECT_EQ(reads.Bytes, bytes);
  ExpectCompleteReadsButTheLast(reads);

  // Seeks pass through to the inner URL.
  ASSERT_EQ(avio_seek(io.Io.Context, 100001, SEEK_SET), 100001);
  // The seek target is not a multiple of the packet size, and it comes after the reads reached the
  // end, so this checks a backward seek into the middle of a packet.
  uint8_t chunk[64];
  ASSERT_EQ(avio_read(io.Io.Context, chunk, sizeof chunk), 64);
  EXPECT_TRUE(std::equal(chunk, chunk + 64, bytes.begin() + 100001));
}

// A pipe hands out what its writer has written so far; the wrapper still fills every read.
TEST(BufferProtocol, GathersShortInnerReadsIntoCompleteOnes) {
  testing::UseEngineInputs();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<uint8_t> bytes(200000);
  // A position-derived pattern makes any lost, repeated or reordered byte show up in the
  // comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  std::thread writer([&] {
    // The writer sends 1000-byte pieces and pauses 1 ms every twentieth piece, so the pipe hands
    // the inner URL short reads.
    for (size_t at = 0; at < bytes.size(); at += 1000) {
      const size_t n = std::min<size_t>(1000, bytes.size() - at);
      if (write(fds[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
      if (at % 20000 == 0) std::this_thread::sleep_for(1ms);
    }
    // Closing the write end gives the reader its end of file once the pipe is drained.
    close(fds[1]);
  });
  TBufferIO io;
  const int opened = io.Open("buffer:pipe:" + std::to_string(fds[0]));
  TReads reads;
  // The pipe is read before the join, and the open is asserted only after the join, because an
  // ASSERT returning while the thread is still joinable would end the process.
  if (opened == 0) reads = ReadPackets(io.Io.Context);
  writer.join();
  close(fds[0]);
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(reads.Bytes, bytes);
  ExpectCompleteReadsButTheLast(reads);
  // 200000 bytes are three full 65536-byte reads plus 3392, which makes four.
  EXPECT_EQ(reads.Sizes.size(), 4u);
}

TEST(BufferProtocol, MissingInnerFileFailsWithTheInnerError) {
  testing::UseEngineInputs();
  const std::string inner = ::testing::TempDir() + "velloran_no_such_file.mp4";
  AVIOContext* direct = nullptr;
  // Opening the missing file directly yields the exact code that the inner open gives, so the
  // wrapper is checked for passing it through unchanged.
  const int innerError = avio_open2(&direct, inner.c_str(), AVIO_FLAG_READ, nullptr, nullptr);
  ASSERT_LT(innerError, 0);
  TBufferIO io;
  EXPECT_EQ(io.Open("buffer:" + inner), innerError);
  EXPECT_EQ(io.Io.Context, nullptr);
}

class BufferPlayback : public testing::InputsPlayerTest {};

TEST_F(BufferPlayback, PlaysAFileThroughTheWrapper) {
  // With frame drop off every frame is shown, so the recorded indexes must run without gaps.
  player.SetFrameDrop(false);
  player.OpenMovie("buffer:" + FixturePath("clip_h264_noaudio.mkv"));
  ASSERT_TRUE(RunUntil([&] { return view.Shown.size() >= 10; }));
  const std::vector<int> shown = view.Indexes();
  EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 10), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(BufferPlayback, TheInnerAddressTakesThePlayersOptions) {
  testing::TTestHttpServer server;
  testing::TTestHttpServer::Behaviour radio;
  radio.mode = testing::TTestHttpServer::Mode::IcyStream;
  // The server inserts metadata every 4096 bytes of audio, which the player must strip and report.
  radio.icyMetaInt = 4096;
  server.AddFile("/radio", FixturePath("clip_aac.aac"), radio);
  player.SetOptions({"icy=1"});
  player.OpenMovie("buffer:" + server.Url("/radio"));  // "icy" was refused before it reached http
  // The header on the server's request shows that the player's "icy" option reached the inner http
  // open.
  EXPECT_EQ(server.LastRequestHeaders("/radio")["icy-metadata"], "1");
  EXPECT_NE(player.GetShoutcastMetaHeader().find("Velloran Test Radio"), std::string::npos);
  EXPECT_TRUE(RunUntil([&] { return player.GetShoutcastMeta().find("StreamTitle='Tone") != std::string::npos; }));
}

TEST_F(BufferPlayback, MissingInnerFileFailsTheOpen) {
  const std::string url = "buffer:" + ::testing::TempDir() + "velloran_no_such_file.mp4";
  // The message names the whole buffer: URL, not only the inner path.
  EXPECT_NE(OpenError(url).find("Can not open file " + url), std::string::npos);
  EXPECT_FALSE(player.Playing());
}

}  // namespace
}  // namespace velloran
