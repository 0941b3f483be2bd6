// Sources read over HTTP from a loopback test server: options, ICY metadata, stalls and time limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "averror.h"
#include "fixtures.h"
#include "httpserver.h"
#include "options.h"
#include "player.h"
#include "testview.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::FixturePath;
using testing::TTestHttpServer;
using Mode = TTestHttpServer::Mode;

// The view is registered on construction. The destructor closes the movie before it unregisters
// the view.
class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() { player.RegisterView(&view); }
  ~NetworkTest() override {
    player.CloseMovie();
    player.UnRegisterView(&view);
  }
  // Returns the server's default behaviour with only the mode changed.
  static TTestHttpServer::Behaviour With(Mode mode) {
    TTestHttpServer::Behaviour behaviour;
    behaviour.mode = mode;
    return behaviour;
  }
  // A close that hung would fail the test by its time-out.
  void CloseAndCheck() {
    player.CloseMovie();
    EXPECT_FALSE(player.Playing());
  }

  TTestHttpServer server;
  TManualHostLoop loop;
  testing::TTestView view;
  // Declared after loop, which it is bound to, so it is built after the loop and destroyed before
  // it.
  TAVPlayer player{loop};
};

TEST_F(NetworkTest, IcyOptionIsTakenByHttpAndMetadataIsExposed) {
  auto radio = With(Mode::IcyStream);
  radio.icyMetaInt = 4096;
  server.AddFile("/radio", FixturePath("clip_aac.aac"), radio);
  // The HTTP source accepts icy=1, while a local file rejects it with "Option icy not found!".
  player.SetOptions({"icy=1"});
  player.OpenMovie(server.Url("/radio"));
  // The header is already there when the blocking open returns. The stream title arrives only with
  // the data, which is why the loop is pumped below.
  EXPECT_NE(player.GetShoutcastMetaHeader().find("Velloran Test Radio"), std::string::npos)
      << player.GetShoutcastMetaHeader();
  EXPECT_TRUE(loop.RunUntil([&] { return player.GetShoutcastMeta().find("StreamTitle") != std::string::npos; }, 10s));
  EXPECT_TRUE(player.IsStreamed());
  // An endless stream may report either Infinite or a non-positive duration, and both are
  // accepted.
  EXPECT_TRUE(player.Infinite() || player.Duration() <= 0);
}

TEST_F(NetworkTest, PlaysAFileServedOverHttp) {
  server.AddFile("/clip.mp4", FixturePath("clip_h264_aac.mp4"));
  int finished = 0;
  player.OnPlaybackFinished = [&](TAVPlayer*) { ++finished; };
  player.OpenMovie(server.Url("/clip.mp4"));
  ASSERT_TRUE(loop.RunUntil([&] { return finished > 0; }, 20s));
  // The clip has 50 pictures, so more than 40 leaves room for dropped ones.
  EXPECT_GT(player.ShownPictures(), 40);
}

TEST_F(NetworkTest, RefusedOrMissingAddressesFailTheOpen) {
  // One address is a port that refuses connections, the other a path the server has no file for.
  // Both must make the open throw.
  const std::string addresses[] = {"http://127.0.0.1:" + std::to_string(TTestHttpServer::RefusingPort()) + "/x.mp4",
                                   server.Url("/missing.mp4")};
  for (const auto& address : addresses) {
    try {
      player.OpenMovie(address);
      ADD_FAILURE() << "opened " << address;
    } catch (const EAVError& error) {
      // rfind(..., 0) == 0 holds only when the message begins with the prefix followed by the
      // address.
      EXPECT_EQ(std::string(error.what()).rfind("Failed to open the file:Can not open file " + address, 0), 0u)
          << error.what();
    }
    // Closing after the failed open leaves the player closed before the next address.
    player.CloseMovie();
  }
}

TEST_F(NetworkTest, CloseInterruptsANonBlockingOpenThatStalls) {
  server.AddFile("/stall.mp4", FixturePath("clip_h264_aac.mp4"), With(Mode::StallBeforeHeaders));
  std::string error;
  player.OnConnectionError = [&](TAVPlayer*, const std::string& text) { error = text; };
  // The third argument false makes the open non-blocking, so it returns while the server keeps it
  // pending.
  player.OpenMovie(server.Url("/stall.mp4"), false, false);
  // Waits until the server is holding the connection silent, so the close surely lands inside the
  // open.
  ASSERT_TRUE(loop.RunUntil([&] { return server.ActiveStalls() > 0; }, 10s));
  CloseAndCheck();
  EXPECT_FALSE(error.empty()) << "the abandoned open reports its failure";
}

TEST_F(NetworkTest, AReadThatStallsLongerThanTheTimeoutIsInterrupted) {
  auto stall = With(Mode::StallMidBody);
  stall.stallAfter = 60000;  // past the header, in the middle of the media data
  server.AddFile("/stall.mp4", FixturePath("clip_h264_aac_faststart.mp4"), stall);
  // A one-second limit, far below the length of the stall.
  player.SetTimeout(1);
  player.OpenMovie(server.Url("/stall.mp4"));
  ASSERT_TRUE(loop.RunUntil([&] { return server.ActiveStalls() > 0; }, 10s));
  // The server stalls for a minute; only the time limit can end the read, which then fails
  // with the demuxer's error while the player stays open with what it had queued.
  EXPECT_TRUE(loop.RunUntil([&] { return !player.LastErrorMessage().empty(); }, 15s));
  // The server is still stalling, so the limit, not the server, ended the read.
  EXPECT_GT(server.ActiveStalls(), 0);
  EXPECT_TRUE(player.Playing());
  CloseAndCheck();
}

// rtsp and sdp formats count as real time whatever the address. udp and rtp addresses count, in
// either letter case, only when the context has an I/O context. An http address does not count
// even with one.
TEST(RealTimeSources, AreRecognisedByFormatOrAddress) {
  struct Case {
    const char* format;
    const char* url;
    bool withIo;
    bool realTime;
  } cases[] = {
      {"rtsp", "x", false, true},         {"sdp", "x", false, true},         {"mp4", "udp://1.2.3.4:5", true, true},
      {"mp4", "UDP://host", true, true},  {"mp4", "rtp://host", true, true}, {"mp4", "udp://host", false, false},
      {"mp4", "http://host", true, false}};
  for (const auto& c : cases) {
    AVFormatContext* s = avformat_alloc_context();
    s->iformat = av_find_input_format(c.format);
    s->url = av_strdup(c.url);
    // An empty I/O context; only whether s->pb is set matters to the check.
    AVIOContext* io = c.withIo ? avio_alloc_context(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr) : nullptr;
    s->pb = io;
    EXPECT_EQ(IsRealTime(s), c.realTime) << c.format << " " << c.url;
    // pb is detached before the format context is freed, and the I/O context is freed on its own
    // by avio_context_free.
    s->pb = nullptr;
    avio_context_free(&io);
    avformat_free_context(s);
  }
}

}  // namespace
}  // namespace velloran
