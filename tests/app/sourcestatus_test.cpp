// The window with the engine's own addresses and with network sources: "buffer:" and
// "stream:" play, a network start file leaves the window free, titles and failures show.
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>

#include "apptest.h"
#include "controls.h"
#include "fixtures.h"
#include "httpserver.h"
#include "streamprotocol.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;
using SourceStatusTest = AppTest;
using Mode = TTestHttpServer::Mode;

// The status text a source shows while it waits for data; the last test records whether this text
// appeared before the error text replaced it.
const QString kBuffering = QStringLiteral("Buffering\u2026");

// Both engine address forms are opened by typing into Edit1 and pressing Return: "buffer:" with a
// local path, and "stream:" with the key that HostStreams().Add returned. The Internet button is
// then checked against an ICY radio server.
TEST_F(SourceStatusTest, EngineAddressesPlayInTheWindow) {
  const QString clip = CopyFixture("clip_h264_aac.mp4", "clip.mp4");
  std::shared_ptr<IHostStream> stream = TFileHostStream::Open(clip.toStdString());
  ASSERT_TRUE(stream);
  // The key names the registered stream in the "stream:<key>.mp4" address. It is removed at the
  // end of the test.
  const int key = HostStreams().Add(stream);
  TTestHttpServer server;
  TTestHttpServer::Behaviour radio;
  radio.mode = Mode::IcyStream;
  server.AddFile("/radio", FixturePath("clip_aac.aac"), radio);

  TRecordingMain& main = Show();
  const QString addresses[] = {"buffer:" + clip, QStringLiteral("stream:%1.mp4").arg(key)};
  for (const QString& address : addresses) {
    SCOPED_TRACE(address.toStdString());
    Probe(main).Edit1()->setText(address);
    Probe(main).OpenPage().Edit1KeyDown(Qt::Key_Return);
    EXPECT_TRUE(Probe(main).Velloran1().SourceOpen());
    // More than five pictures shown proves that playback runs, not just that the source opened.
    EXPECT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().ShownPictures() > 5; }, 10000));
  }
  // The Internet button always asks for stream titles; the wrapped address takes the option.
  main.InternetBtn1Click();
  Probe(main).Edit1()->setText(QString::fromStdString("buffer:" + server.Url("/radio")));
  main.InternetBtn1Click();
  EXPECT_TRUE(Probe(main).Velloran1().SourceOpen());
  // The header reaching the server proves that the stream-title request passed through the
  // "buffer:" wrapper.
  EXPECT_EQ(server.LastRequestHeaders("/radio")["icy-metadata"], "1");
  // Label1 shows the stream title taken from the ICY metadata.
  EXPECT_TRUE(WaitUntil([&] { return Probe(main).Label1()->text().startsWith("Tone"); }, 10000))
      << Probe(main).Label1()->text().toStdString();
  Probe(main).Velloran1().CloseMovie();
  HostStreams().Remove(key);
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(SourceStatusTest, ALiveStartFileLeavesTheWindowFreeAndShowsItsTitles) {
  TTestHttpServer server;
  TTestHttpServer::Behaviour radio;
  radio.mode = Mode::IcyStream;
  // The three-second silence before the reply lets the test see the window working while the start
  // address is still opening.
  radio.icyReplyDelay = 3s;
  radio.icyMetaInt = 16384;
  radio.icyBurstBytes = 32768;
  // At 24000 bytes per second, a 16384-byte metadata interval passes in about 0.68 s, so the three
  // titles can cycle many times within the 30 s wait.
  radio.icyBytesPerSecond = 24000;
  // Servers send titles as Latin-1 or UTF-8 bytes.
  radio.icyTitles = {"Tone One", "Caf\xe9 Latin", "Caf\xc3\xa9 Utf"};
  server.AddFile("/radio", FixturePath("clip_aac.aac"), radio);

  // Passing the address to Show makes it the start file, opened as the window comes up.
  TRecordingMain& main = Show({QString::fromStdString(server.Url("/radio"))});
  EXPECT_FALSE(Probe(main).Velloran1().SourceOpen()) << "the window is up before the server has answered";
  bool served = false;
  // A zero-delay timer fires only when the event loop runs, so served becomes true only if events
  // are handled during the silence.
  QTimer::singleShot(0, [&] { served = true; });
  EXPECT_TRUE(WaitUntil([&] { return served; }, 1000));
  EXPECT_FALSE(Probe(main).Velloran1().SourceOpen()) << "events are served while the server is silent";
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().SourceOpen(); }, 20000))
      << FDialogs.Notices.join('\n').toStdString();
  // A negative Duration marks a live source that has no length.
  EXPECT_LT(Probe(main).Velloran1().Duration(), 0) << "a live stream has no length, yet counts as open";

  // The expected set holds both accented titles in UTF-8 form, so the Latin-1 byte must be shown
  // as the same text as the UTF-8 bytes.
  const QSet<QString> titles = {"Tone One", QString::fromUtf8("Caf\xc3\xa9 Latin"),
                                QString::fromUtf8("Caf\xc3\xa9 Utf")};
  QSet<QString> seen;
  bool captionFollows = true;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const QString status = Probe(main).Label1()->text();
        if (titles.contains(status)) {
          seen << status;
          // Each time a known title is in the status label, the caption must end with " - " and
          // that title. A single miss keeps captionFollows false from then on.
          captionFollows = captionFollows && main.windowTitle().endsWith(" - " + status);
        }
        return seen == titles;
      },
      30000))
      << QStringList(seen.values()).join(", ").toStdString();
  EXPECT_TRUE(captionFollows) << main.windowTitle().toStdString();
  Probe(main).Velloran1().CloseMovie();
  // Closing the source must return the caption to the bare program name.
  EXPECT_TRUE(WaitUntil([&] { return main.windowTitle() == "Quillmere Media Player"; }, 2000))
      << "the title leaves the caption with the source: " << main.windowTitle().toStdString();
}

TEST_F(SourceStatusTest, AFailedStartAddressIsReported) {
  // RefusingPort gives a port that refuses connections, so this start address cannot be opened.
  const QString url = QStringLiteral("http://127.0.0.1:%1/none.mp3").arg(TTestHttpServer::RefusingPort());
  TRecordingMain& main = Show({url});
  ASSERT_TRUE(WaitUntil([&] { return !FDialogs.Notices.isEmpty(); }, 20000));
  // The failure reaches the user as a notice through the scripted dialogs.
  EXPECT_TRUE(FDialogs.Notices.first().startsWith("Failed to open the file:"))
      << FDialogs.Notices.first().toStdString();
  EXPECT_FALSE(Probe(main).Velloran1().SourceOpen());
}

TEST_F(SourceStatusTest, ClosingTheWindowEndsAStartAddressStillOpening) {
  TTestHttpServer server;
  TTestHttpServer::Behaviour silent;
  // The server accepts the request but holds back its headers for 120 s, so the open stays
  // pending.
  silent.mode = Mode::StallBeforeHeaders;
  silent.stallTime = 120s;
  server.AddFile("/silent.mp3", FixturePath("tone_128k.mp3"), silent);
  Show({QString::fromStdString(server.Url("/silent.mp3"))});
  // Waiting for one active stall makes sure the request is in flight before the window is
  // destroyed.
  ASSERT_TRUE(WaitUntil([&] { return server.ActiveStalls() == 1; }, 10000));
  const auto started = std::chrono::steady_clock::now();
  // Destroying the window must cancel the pending open. Taking less than 60 s shows that the close
  // ended it, not the end of the server's stall.
  FMain.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, silent.stallTime / 2)
      << "ended by the close, not by the server";
  // Cancelling an open by closing the window must not be reported as a failure.
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

TEST_F(SourceStatusTest, ALostSourceShowsBufferingThenItsErrorAndTheQueueMovesOn) {
  const std::string file = FixturePath("clip_h264_aac_faststart.mp4");
  TTestHttpServer server;
  TTestHttpServer::Behaviour frozen;
  frozen.mode = Mode::StallMidBody;
  // The body stops after 60 percent of the file's bytes, so playback starts and then loses its
  // source.
  frozen.stallAfter = std::filesystem::file_size(file) * 6 / 10;
  frozen.stallTime = 120s;
  server.AddFile("/frozen.mp4", file, frozen);
  const QString next = CopyFixture("clip_h264_aac.mp4", "next.mp4");

  TRecordingMain& main = Show();
  // A short timeout makes the engine declare the source lost long before the 120 s stall ends.
  Probe(main).Velloran1().SetTimeout(2);
  // One Open answer with two entries queues the frozen address first, then the local file.
  FDialogs.OpenAnswers.push_back({QString::fromStdString(server.Url("/frozen.mp4")), next});
  main.OpnBtn1DblClick();
  bool buffering = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Buffering is latched, because the text may show only briefly before the error replaces
        // it.
        buffering = buffering || Probe(main).Label1()->text() == kBuffering;
        return Probe(main).Label1()->text().startsWith("Lost the connection to the source");
      },
      60000))
      << Probe(main).Label1()->text().toStdString();
  EXPECT_TRUE(buffering);
  // A second recorded entry shows that the queue moved on after the error. CURRENT_PATH then
  // confirms that the new entry is the local file.
  EXPECT_TRUE(WaitUntil([&] { return main.Recorded.size() == 2; }, 20000)) << "the queue goes on to the next entry";
  EXPECT_EQ(Probe(main).CURRENT_PATH(), next);
}

}  // namespace
}  // namespace velloran::testing
