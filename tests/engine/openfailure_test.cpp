// Why an open failed: each cause from a source that fails that way, through the blocking open's
// exception, the player's OpenFailure fact and the non-blocking open's event.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fixtures.h"
#include "httpserver.h"
#include "openfailure.h"
#include "player.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TTestHttpServer;
using Mode = TTestHttpServer::Mode;

// Sources written by a test go into a temporary directory for this process. The destructor closes
// the player, gives owner permissions back to locked.mp4 and removes the directory. It uses the
// error_code overloads, so a missing path raises no exception.
class OpenFailureTest : public ::testing::Test {
 protected:
  OpenFailureTest() { std::filesystem::create_directories(dir); }
  ~OpenFailureTest() override {
    player.CloseMovie();
    std::error_code ignored;
    std::filesystem::permissions(dir / "locked.mp4", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir, ignored);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Returns the first bytes of a fixture, or the whole file when it is shorter, because substr
  // clamps the length.
  static std::string Head(const std::string& fixture, size_t bytes) {
    std::ifstream in(FixturePath(fixture), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(0, bytes);
  }
  // Expects the blocking open to throw EAVOpenError with the usual prefix, and the player's
  // OpenFailure fact to match the exception's cause. If the open succeeds, the helper records a
  // failure and returns an empty TAVOpenFailure.
  TAVOpenFailure FailBlocking(const std::string& source) {
    try {
      player.OpenMovie(source);
    } catch (const EAVOpenError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Failed to open the file:", 0), 0u) << error.what();
      EXPECT_EQ(player.OpenFailure().Cause, error.Failure().Cause) << "the fact and the exception agree";
      return error.Failure();
    }
    ADD_FAILURE() << "opened " << source;
    return {};
  }

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velloran-openfailure-" + std::to_string(getpid()));
  TTestHttpServer server;
  TManualHostLoop loop;
  TAVPlayer player{loop};
};

TEST_F(OpenFailureTest, EachSourceFailsWithItsCause) {
  // The designated initializer sets only the mode; every other Behaviour field keeps its default.
  server.AddFile("/forbidden.mp4", FixturePath("clip_h264_aac.mp4"), {.mode = Mode::Forbidden});
  const std::string locked = Write("locked.mp4", Head("clip_h264_aac.mp4", 4096));
  // The file exists but cannot be read, so it fails for want of permission rather than as missing.
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const struct {
    std::string source;
    TAVOpenCause cause;
    // status stays 0 except for HTTP replies that carry one, and setUp does nothing unless a case
    // overrides it.
    int status = 0;
    std::function<void()> setUp = [] {};
  } cases[] = {
      {"/nonexistent/clip.mp4", TAVOpenCause::FileMissing},
      {locked, TAVOpenCause::NoPermission},
      {Write("notes.mp4", "Shopping list\nmilk\nbread\n"), TAVOpenCause::NotMediaFile},
      {Write("cut.mp4", Head("clip_h264_aac_faststart.mp4", 600)), TAVOpenCause::Damaged},
      {Write("cut.mkv", Head("tracks.mkv", 300)), TAVOpenCause::Damaged},
      {FixturePath("subtitle_only.mkv"), TAVOpenCause::NoPlayableStream},
      {FixturePath("audio_no_decoder.avi"), TAVOpenCause::UnsupportedCodec, 0,
       [this] { player.SetDisableVideo(true); }},
      {server.Url("/missing.mp4"), TAVOpenCause::NetworkNotFound, 404},
      {server.Url("/forbidden.mp4"), TAVOpenCause::NetworkForbidden, 403},
      {"http://127.0.0.1:" + std::to_string(TTestHttpServer::RefusingPort()) + "/x.mp4", TAVOpenCause::NetworkRefused},
  };
  for (const auto& c : cases) {
    if (c.source == locked && geteuid() == 0) continue;  // root reads it all the same
    // Video is enabled again each round because only the codec case disables it, and that case's
    // setUp runs after this reset.
    player.SetDisableVideo(false);
    c.setUp();
    // A text file named .mp4 counts as not media, while the first 600 or 300 bytes of real files
    // count as damaged.
    const TAVOpenFailure failure = FailBlocking(c.source);
    EXPECT_EQ(failure.Cause, c.cause) << c.source << ": " << failure.Detail;
    EXPECT_EQ(failure.HttpStatus, c.status) << c.source;
    EXPECT_EQ(failure.Source, c.source);
    EXPECT_FALSE(failure.Detail.empty()) << c.source;
    player.CloseMovie();
  }
}

TEST_F(OpenFailureTest, AServerThatStaysSilentTimesOut) {
  server.AddFile("/silent.mp4", FixturePath("clip_h264_aac.mp4"), {.mode = Mode::StallBeforeHeaders});
  player.SetTimeout(1);
  const TAVOpenFailure failure = FailBlocking(server.Url("/silent.mp4"));
  EXPECT_EQ(failure.Cause, TAVOpenCause::TimedOut) << failure.Detail;
  // The timeout that was set, 1 s, is reported back with the cause.
  EXPECT_EQ(failure.TimeoutSeconds, 1);
}

TEST_F(OpenFailureTest, ANonBlockingOpenTellsTheCauseWithItsEvent) {
  TAVOpenFailure reported;
  std::string text;
  player.OnConnectionError = [&](TAVPlayer* sender, const std::string& error) {
    text = error;
    // The fact is read inside the event, so it is already set when the non-blocking open reports.
    reported = sender->OpenFailure();
  };
  player.OpenMovie(server.Url("/missing.mp4"), false, false);
  ASSERT_TRUE(loop.RunUntil([&] { return !text.empty(); }, 10s));
  EXPECT_EQ(reported.Cause, TAVOpenCause::NetworkNotFound);
  EXPECT_EQ(text.rfind("Can not open file " + server.Url("/missing.mp4"), 0), 0u) << text;

  player.OpenMovie(FixturePath("clip_h264_aac.mp4"));
  // The successful blocking open resets the cause to None.
  EXPECT_EQ(player.OpenFailure().Cause, TAVOpenCause::None) << "an open that succeeds clears it";
}

}  // namespace
}  // namespace velloran
