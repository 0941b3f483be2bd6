// "stream:": host stream objects read through the I/O layer and played by the player.
#include "streamprotocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>

#include "fixtures.h"
#include "inputs_support.h"

namespace velloran {
namespace {

using testing::FixturePath;

// The i/251 term shifts the sequence every 251 bytes, so the bytes do not repeat every 256; byte
// 256 is 1 while byte 0 is 0, and an offset error shows as a mismatch.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Registers a stream for one test and removes it afterwards.
struct TRegisteredStream {
  // Key's initialiser reads Stream, which works because Stream is declared first and so is set
  // first.
  explicit TRegisteredStream(std::shared_ptr<IHostStream> stream)
      : Stream(std::move(stream)), Key(HostStreams().Add(Stream)) {}
  ~TRegisteredStream() { HostStreams().Remove(Key); }
  std::shared_ptr<IHostStream> Stream;
  int Key;
};

struct TOpenedIO {
  ~TOpenedIO() {
    if (Io.Context != nullptr) Io.Release(Io.Context);
  }
  // avio_read fills the whole chunk unless the end comes first, and the loop stops at the first
  // result that is not positive.
  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> out;
    uint8_t chunk[10000];
    int n;
    while ((n = avio_read(Io.Context, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + n);
    return out;
  }
  TCustomIO Io;
};

class StreamIO : public ::testing::TestWithParam<bool> {
 protected:
  // The same bytes as a memory stream or as a file stream.
  std::shared_ptr<IHostStream> MakeStream(const std::vector<uint8_t>& bytes) {
    if (!GetParam()) return std::make_shared<TMemoryHostStream>(bytes);
    // The file variant writes the bytes to a temporary file and opens it as a file stream, so both
    // variants serve the same content.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return TFileHostStream::Open(path);
  }
  // The temporary file is removed even when the test ran the memory variant and never wrote it.
  ~StreamIO() override { std::filesystem::remove(path); }
  std::string path = ::testing::TempDir() + "velloran_stream_io.bin";
};

TEST_P(StreamIO, ReadsTheWholeObjectFromItsStartAndSeeks) {
  const std::vector<uint8_t> bytes = Pattern(100000);
  TRegisteredStream registered(MakeStream(bytes));
  ASSERT_TRUE(registered.Stream);
  registered.Stream->Seek(500, TSeekOrigin::Begin);  // rewound by the open

  TOpenedIO io;
  // The extension after the key is accepted and does not change which object is opened.
  ASSERT_EQ(OpenHostStreamIO("stream:" + std::to_string(registered.Key) + ".mkv", false, io.Io), 0);
  EXPECT_EQ(io.ReadAll(), bytes);
  EXPECT_EQ(avio_size(io.Io.Context), 100000);

  // 77777 is not a multiple of the 10000-byte reads above, so the seek lands mid-chunk.
  ASSERT_EQ(avio_seek(io.Io.Context, 77777, SEEK_SET), 77777);
  uint8_t chunk[16];
  ASSERT_EQ(avio_read(io.Io.Context, chunk, sizeof chunk), 16);
  EXPECT_TRUE(std::equal(chunk, chunk + 16, bytes.begin() + 77777));
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, StreamIO, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "File" : "Memory"; });

TEST(StreamProtocol, KeySpellingsAndExtensionsNameTheSameObject) {
  TRegisteredStream registered(std::make_shared<TMemoryHostStream>(Pattern(100)));
  char hex[32];
  // %X writes uppercase hex, which both the $ and the 0x spellings must accept.
  std::snprintf(hex, sizeof hex, "%X", registered.Key);
  const std::string decimal = std::to_string(registered.Key);
  for (const std::string& url : {"stream:" + decimal, "stream:" + decimal + ".mp4",
                                 "stream:$" + std::string(hex) + ".mkv", "stream:0x" + std::string(hex)}) {
    TOpenedIO io;
    ASSERT_EQ(OpenHostStreamIO(url, false, io.Io), 0) << url;
    EXPECT_EQ(io.ReadAll(), Pattern(100)) << url;
  }
}

TEST(StreamProtocol, SizeQueryLeavesThePositionAlone) {
  auto stream = std::make_shared<TMemoryHostStream>(Pattern(1000));
  TRegisteredStream registered(stream);
  TOpenedIO io;
  ASSERT_EQ(OpenHostStreamIO("stream:" + std::to_string(registered.Key), false, io.Io), 0);
  stream->Seek(321, TSeekOrigin::Begin);
  // Calling the context's seek callback directly with AVSEEK_SIZE bypasses avio's own buffering,
  // so the check hits the protocol's size query itself.
  EXPECT_EQ(io.Io.Context->seek(io.Io.Context->opaque, 0, AVSEEK_SIZE), 1000);
  EXPECT_EQ(stream->Position(), 321);
}

// An empty memory stream must end up holding exactly the bytes written.
TEST(StreamProtocol, WritableContextWritesIntoTheObject) {
  auto stream = std::make_shared<TMemoryHostStream>();
  TRegisteredStream registered(stream);
  TOpenedIO io;
  ASSERT_EQ(OpenHostStreamIO("stream:" + std::to_string(registered.Key), true, io.Io), 0);
  const std::vector<uint8_t> bytes = Pattern(50000);
  avio_write(io.Io.Context, bytes.data(), static_cast<int>(bytes.size()));
  // avio_write only buffers; the flush pushes the rest through the write callback before the
  // comparison.
  avio_flush(io.Io.Context);
  EXPECT_EQ(stream->Bytes(), bytes);
}

// Each URL fails differently: an empty key, letters, only an extension, zero, an unknown key, junk
// after a live key, and the wrong scheme.
TEST(StreamProtocol, UnknownOrMalformedKeysFailAndLeaveTheContextEmpty) {
  testing::UseEngineInputs();
  TRegisteredStream registered(std::make_shared<TMemoryHostStream>(Pattern(10)));
  const std::string key = std::to_string(registered.Key);
  for (const std::string& url : std::vector<std::string>{"stream:", "stream:abc", "stream:.mkv", "stream:0",
                                                         "stream:987654.mkv", "stream:" + key + "x", "buffer:" + key}) {
    TCustomIO io;
    EXPECT_LT(OpenHostStreamIO(url, false, io), 0) << url;
    EXPECT_EQ(io.Context, nullptr) << url;
    // A failed open leaves Release empty as well, so a holder has nothing to call.
    EXPECT_FALSE(io.Release) << url;
  }
}

class StreamPlayback : public testing::InputsPlayerTest {};

TEST_F(StreamPlayback, PlaysTheHostStreamFromItsStartEachTimeItOpens) {
  // The whole clip is loaded into memory so the stream's position can be moved freely between
  // opens.
  std::shared_ptr<TMemoryHostStream> stream = TMemoryHostStream::LoadFromFile(FixturePath("clip_h264_noaudio.mkv"));
  ASSERT_TRUE(stream);
  TRegisteredStream registered(stream);
  const std::string url = "stream:" + std::to_string(registered.Key) + ".mkv";
  player.SetFrameDrop(false);

  player.OpenMovie(url);
  // Waiting for both the finish callback and 50 shown pictures makes sure the whole clip has
  // played before its indexes are compared.
  ASSERT_TRUE(RunUntil([&] { return finished > 0 && player.ShownPictures() >= 50; }));
  std::vector<int> all(50);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(view.Indexes(), all);
  player.CloseMovie();

  // The second open starts over although the object was left at its end.
  stream->Seek(0, TSeekOrigin::End);
  // The view is cleared so that only pictures from the second open are checked.
  view.Shown.clear();
  player.OpenMovie(url);
  ASSERT_TRUE(RunUntil([&] { return view.Shown.size() >= 5; }));
  const std::vector<int> shown = view.Indexes();
  EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 5), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(StreamPlayback, UnknownKeyFailsTheOpen) {
  const std::string error = OpenError("stream:987654.mkv");
  // The message names the whole stream: URL, extension included.
  EXPECT_NE(error.find("Can not open file stream:987654.mkv"), std::string::npos) << error;
  EXPECT_FALSE(player.Playing());
}

}  // namespace
}  // namespace velloran
