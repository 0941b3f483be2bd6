// The window on the desktop's bus: the screensaver inhibit follows moving video, and MPRIS2
// drives and describes the player. A private bus per test program.
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QUrl>
#include <cmath>

#include "apptest.h"
#include "controls.h"
#include "dbustest.h"
#include "fixtures.h"
#include "mprisservice.h"

namespace velloran::testing {
namespace {

// Fixed connection names let TearDown close each one by name after every test.
const QString kAppConnection = QStringLiteral("velloran-test-app");
const QString kClientConnection = QStringLiteral("velloran-test-client");
const QString kServiceConnection = QStringLiteral("velloran-test-screensaver");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Upper bound for each wait on something the player does asynchronously.
constexpr int kWaitMs = 10000;

class DesktopTest : public AppTest {
 protected:
  // One daemon serves the whole suite, and each test opens and closes its own connections on it.
  static void SetUpTestSuite() { FBus = std::make_unique<TPrivateBus>(); }
  static void TearDownTestSuite() { FBus.reset(); }

  void SetUp() override {
    AppTest::SetUp();
    // Without a bus address, every test here is skipped rather than failed.
    if (FBus->Address().isEmpty()) GTEST_SKIP() << "dbus-daemon did not start";
  }
  void TearDown() override {
    AppTest::TearDown();  // the window gives its cookie back to the service on the way out
    FSaver.reset();
    // Closing each connection by name means the next test's Connect opens fresh connections under
    // the same names.
    for (const QString& name : {kAppConnection, kClientConnection, kServiceConnection}) TPrivateBus::Disconnect(name);
  }

  // A window playing file, on the private bus.
  TRecordingMain& PlayOnBus(const QString& file) {
    TRecordingMain& main = Create({file});
    // Attaching the app connection is what gives the window its MPRIS service; Mpris() is null
    // when that attach does not succeed.
    main.AttachDesktopBus(FBus->Connect(kAppConnection));
    EXPECT_NE(main.Mpris(), nullptr);
    return main;
  }
  TFakeScreenSaver& ScreenSaver() {
    // Serves the fake on its own connection, separate from the app's and the client's.
    FSaver = std::make_unique<TFakeScreenSaver>(FBus->Connect(kServiceConnection), "/org/freedesktop/ScreenSaver");
    EXPECT_TRUE(FSaver->Registered());
    return *FSaver;
  }
  QDBusConnection Client() const { return FBus->Connect(kClientConnection); }

  QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {}) const {
    // Every call goes from the client connection to the player's well-known name and object path.
    return CallAndWait(Client(), TMprisService::kServiceName, TMprisService::kObjectPath, interface, method, arguments);
  }
  QVariant Property(const QString& interface, const QString& name) const {
    const QDBusMessage reply = Call(kProperties, QStringLiteral("Get"), {interface, name});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Properties.Get answers one value wrapped in a QDBusVariant; if the reply has no arguments,
    // this unwraps to an invalid QVariant.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  // Metadata arrives as a dictionary of string to variant, which qdbus_cast turns into a
  // QVariantMap.
  QVariantMap Metadata() const { return qdbus_cast<QVariantMap>(Property(kPlayer, QStringLiteral("Metadata"))); }
  // Records a signal of the player object on the client connection.
  void Listen(const QString& interface, const QString& name, TSignalRecorder& recorder) const {
    // An empty service string matches the signal from any sender, so the recorder hears the player
    // under whatever name it took.
    ASSERT_TRUE(Client().connect(QString(), TMprisService::kObjectPath, interface, name, &recorder,
                                 SLOT(Record(QDBusMessage))));
  }

  static std::unique_ptr<TPrivateBus> FBus;
  std::unique_ptr<TFakeScreenSaver> FSaver;
};

std::unique_ptr<TPrivateBus> DesktopTest::FBus;

// The properties a PropertiesChanged signal of the player interface says changed.
QVariantMap ChangedProperties(const QDBusMessage& signal) {
  // Signals about any other interface give an empty map, so lookups on them find nothing.
  if (signal.arguments().value(0).toString() != kPlayer) return {};
  return qdbus_cast<QVariantMap>(signal.arguments().value(1));
}

// True when any recorded PropertiesChanged message set PlaybackStatus to status.
bool AnnouncedStatus(const TSignalRecorder& recorder, const QString& status) {
  for (const QDBusMessage& signal : recorder.Messages)
    if (ChangedProperties(signal).value(QStringLiteral("PlaybackStatus")).toString() == status) return true;
  return false;
}

TEST_F(DesktopTest, TheScreenSaverIsInhibitedWhileVideoMoves) {
  TFakeScreenSaver& saver = ScreenSaver();
  TRecordingMain& main = PlayOnBus(CopyFixture("clip_h264_aac_10s.mp4", "clip.mp4"));
  // Moving video makes the window call Inhibit exactly once; the application name it sent is
  // checked next.
  ASSERT_TRUE(WaitUntil([&] { return saver.Inhibits().size() == 1; }, kWaitMs));
  EXPECT_EQ(saver.Inhibits()[0].Application, "Velloran");

  main.StopBtnClick();  // pauses
  ASSERT_TRUE(WaitUntil([&] { return saver.UnInhibits().size() == 1; }, kWaitMs));
  // Pausing hands back exactly the cookie that the first Inhibit returned.
  EXPECT_EQ(saver.UnInhibits()[0], saver.Inhibits()[0].Cookie);

  main.PlayBtnClick();
  ASSERT_TRUE(WaitUntil([&] { return saver.Inhibits().size() == 2; }, kWaitMs));
  // Closing the source while it plays releases the second cookie, just as pausing released the
  // first.
  main.CloseCurrentSource();
  ASSERT_TRUE(WaitUntil([&] { return saver.UnInhibits().size() == 2; }, kWaitMs));
  EXPECT_EQ(saver.UnInhibits()[1], saver.Inhibits()[1].Cookie);

  // A cover is no moving picture: sound with a cover keeps the screensaver's course.
  main.OpenFileList({CopyFixture("cover_art.mp3", "cover.mp3")});
  // Playing the cover file past 0.3 s, then a further 600 ms, leaves time for an Inhibit; the
  // count staying at 2 shows that none was sent.
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 0.3; }, kWaitMs));
  Pump(600);
  EXPECT_EQ(saver.Inhibits().size(), 2);
}

TEST_F(DesktopTest, PlayPauseOverTheBusPausesAndResumes) {
  TRecordingMain& main = PlayOnBus(CopyFixture("clip_h264_aac_10s.mp4", "clip.mp4"));
  TSignalRecorder changes;
  Listen(kProperties, QStringLiteral("PropertiesChanged"), changes);
  // The window starts playing as soon as it is created with a file.
  ASSERT_EQ(Property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), "Playing");

  const QDBusMessage reply = Call(kPlayer, QStringLiteral("PlayPause"));
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // Checked right after the reply, so the pause must already have taken effect by the time the
  // call returned.
  EXPECT_TRUE(Probe(main).Velloran1().Paused());
  EXPECT_EQ(Property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), "Paused");
  // The PropertiesChanged signal may arrive after the reply, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return AnnouncedStatus(changes, "Paused"); }, kWaitMs));

  Call(kPlayer, QStringLiteral("PlayPause"));
  EXPECT_FALSE(Probe(main).Velloran1().Paused());
  EXPECT_TRUE(WaitUntil([&] { return AnnouncedStatus(changes, "Playing"); }, kWaitMs));

  // Stop pauses at the start; Play goes on from there.
  Call(kPlayer, QStringLiteral("Stop"));
  EXPECT_EQ(Property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), "Stopped");
  // The seek shows the first picture with a step, which ends paused.
  EXPECT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Paused(); }, kWaitMs));
  Pump(300);  // a desktop tick
  // After the seek's step has ended paused, the status must stay Stopped and not fall back to
  // Paused.
  EXPECT_EQ(Property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), "Stopped");
  // Stop has moved the position back near the start, to under half a second.
  EXPECT_LT(Probe(main).Velloran1().Position(), 0.5);
  Call(kPlayer, QStringLiteral("Play"));
  EXPECT_FALSE(Probe(main).Velloran1().Paused());
}

TEST_F(DesktopTest, MetadataDescribesTheSourceAndItsCover) {
  const QString clip = CopyFixture("clip_h264_aac_10s.mp4", "clip.mp4");
  TRecordingMain& main = PlayOnBus(clip);
  QVariantMap metadata = Metadata();
  // The fixture is 10 s long; the length is within a frame (25 per second) of that.
  EXPECT_NEAR(metadata.value("mpris:length").toLongLong(), 10'000'000, 40'000);
  // mpris:length is in microseconds: the player's duration in seconds times 1e6, rounded, within
  // 1.
  EXPECT_NEAR(metadata.value("mpris:length").toLongLong(), std::llround(Probe(main).Velloran1().Duration() * 1e6), 1);
  const QString track = metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
  EXPECT_TRUE(track.startsWith("/org/velloran/track/")) << track.toStdString();
  EXPECT_EQ(metadata.value("xesam:url").toString(), QUrl::fromLocalFile(clip).toString());
  EXPECT_EQ(metadata.value("xesam:title").toString(), "clip.mp4");
  // The clip has no cover, so no art URL is offered.
  EXPECT_FALSE(metadata.contains("mpris:artUrl"));

  // The next source is a new track; its cover is a file the URL points at.
  TSignalRecorder changes;
  Listen(kProperties, QStringLiteral("PropertiesChanged"), changes);
  main.OpenFileList({CopyFixture("cover_art.mp3", "cover.mp3")});
  metadata = Metadata();
  // A new source gets a new track id.
  EXPECT_NE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), track);
  const QUrl art(metadata.value("mpris:artUrl").toString());
  ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
  QFile cover(art.toLocalFile());
  ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
  // Only the PNG signature at the start of the cover file is checked.
  EXPECT_TRUE(cover.readAll().startsWith("\x89PNG"));
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const QDBusMessage& signal : changes.Messages)
          if (ChangedProperties(signal).contains("Metadata")) return true;
        return false;
      },
      kWaitMs));

  // The cache keeps no cover of a source that is gone.
  main.CloseCurrentSource();
  // Closing the source drops the art URL, resets trackid to the NoTrack path and removes the
  // cached cover file.
  EXPECT_FALSE(Metadata().contains("mpris:artUrl"));
  EXPECT_EQ(Metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
            "/org/mpris/MediaPlayer2/TrackList/NoTrack");
  EXPECT_FALSE(QFile::exists(art.toLocalFile()));
}

TEST_F(DesktopTest, SeeksVolumeAndRateOverTheBus) {
  TRecordingMain& main = PlayOnBus(CopyFixture("clip_h264_aac_10s.mp4", "clip.mp4"));
  TSignalRecorder seeked;
  Listen(kPlayer, QStringLiteral("Seeked"), seeked);
  // Paused so that playback does not move the positions read afterwards.
  main.StopBtnClick();
  const QDBusObjectPath track = Metadata().value("mpris:trackid").value<QDBusObjectPath>();

  // SetPosition takes the current track id and an absolute position in microseconds: 6'000'000 is
  // 6 s.
  Call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong{6'000'000}});
  EXPECT_NEAR(Probe(main).Velloran1().Position(), 6.0, 0.05);
  // Seek is relative: 6 s minus 2.5 s gives 3.5 s, which the second Seeked signal reports in
  // microseconds.
  Call(kPlayer, QStringLiteral("Seek"), {qlonglong{-2'500'000}});
  EXPECT_NEAR(Probe(main).Velloran1().Position(), 3.5, 0.05);
  ASSERT_TRUE(WaitUntil([&] { return seeked.Messages.size() >= 2; }, kWaitMs));
  EXPECT_EQ(seeked.Messages[1].arguments().value(0).toLongLong(), 3'500'000);
  // A position for another track, or past the end, changes nothing.
  Call(kPlayer, QStringLiteral("SetPosition"),
       {QVariant::fromValue(QDBusObjectPath("/org/velloran/track/999")), qlonglong{1'000'000}});
  // 60 s lies past the end of the 10 s clip, so it is ignored like the unknown track id before it.
  Call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong{60'000'000}});
  EXPECT_NEAR(Probe(main).Velloran1().Position(), 3.5, 0.05);
  EXPECT_NEAR(Property(kPlayer, QStringLiteral("Position")).toLongLong(), 3'500'000, 50'000);

  // Each row pairs a value written with the value the player reports back: Volume 3.0 is held at
  // 1.0, Rate 1.8 becomes 2.0 and Rate 0.6 becomes 0.5.
  const struct {
    const char* property;
    double written, player;
  } writes[] = {
      {"Volume", 0.25, 0.25}, {"Volume", 3.0, 1.0}, {"Rate", 1.8, 2.0}, {"Rate", 0.6, 0.5}, {"Rate", 1.0, 1.0}};
  for (const auto& write : writes) {
    SCOPED_TRACE(write.property + std::to_string(write.written));
    const QDBusMessage reply =
        Call(kProperties, QStringLiteral("Set"),
             {kPlayer, QString(write.property), QVariant::fromValue(QDBusVariant(write.written))});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_DOUBLE_EQ(Property(kPlayer, write.property).toDouble(), write.player);
  }
  // The last Volume write was 3.0, which the player keeps as 1.0.
  EXPECT_DOUBLE_EQ(Probe(main).Velloran1().Volume(), 1.0);
  EXPECT_DOUBLE_EQ(Probe(main).TrackBar2()->Value(), 0.0);  // the bar is upside down
}

// A call the player cannot do is answered with an error and leaves what plays alone.
TEST_F(DesktopTest, BadAddressesAreRefusedAndLoseNothing) {
  const QString clip = CopyFixture("clip_h264_aac_10s.mp4", "clip.mp4");
  TRecordingMain& main = PlayOnBus(clip);
  // A concat list, a stream label, text that is no URL and an empty string must each be refused
  // with InvalidArgs.
  for (const char* uri : {"concat:a.mp4|b.mp4", "stream:1", "not a url at all", ""}) {
    const QDBusMessage reply = Call(kPlayer, QStringLiteral("OpenUri"), {QString(uri)});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << uri;
    EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs") << uri;
  }
  EXPECT_EQ(Probe(main).CURRENT_PATH(), clip);
  EXPECT_TRUE(Probe(main).Velloran1().SourceOpen());

  // A well-formed file URL to a file that does not exist fails with Failed, and no notice dialog
  // is shown for it.
  const QDBusMessage missing =
      Call(kPlayer, QStringLiteral("OpenUri"), {QUrl::fromLocalFile(Path("none.mp4")).toString()});
  EXPECT_EQ(missing.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(missing.errorName(), "org.freedesktop.DBus.Error.Failed");
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();

  // A valid file URL is accepted, and the source is open afterwards.
  const QDBusMessage opened = Call(kPlayer, QStringLiteral("OpenUri"), {QUrl::fromLocalFile(clip).toString()});
  EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
  EXPECT_TRUE(Probe(main).Velloran1().SourceOpen());
}

TEST_F(DesktopTest, TheRootInterfaceNamesThePlayerAndASecondOneTakesAnInstanceName) {
  TRecordingMain& main = PlayOnBus(CopyFixture("clip_h264_aac_10s.mp4", "clip.mp4"));
  EXPECT_EQ(main.Mpris()->ServiceName(), TMprisService::kServiceName);
  // The root interface's properties are read over the bus, as any client would see them.
  EXPECT_EQ(Property(kRoot, "Identity").toString(), "Velloran");
  EXPECT_EQ(Property(kRoot, "DesktopEntry").toString(), "velloran");
  EXPECT_FALSE(Property(kRoot, "HasTrackList").toBool());
  const QStringList schemes = Property(kRoot, "SupportedUriSchemes").toStringList();
  EXPECT_TRUE(schemes.contains("file") && schemes.contains("https"));
  const QStringList types = Property(kRoot, "SupportedMimeTypes").toStringList();
  EXPECT_TRUE(types.contains("video/mp4") && types.contains("audio/mpeg"));

  // The well-known name is another player's: this one takes its own.
  main.AttachDesktopBus(QDBusConnection(QStringLiteral("velloran-test-no-such-connection")));
  EXPECT_EQ(main.Mpris(), nullptr);
  // The client takes the well-known name first, so the reattached window has to choose another.
  ASSERT_TRUE(Client().registerService(TMprisService::kServiceName));
  main.AttachDesktopBus(FBus->Connect(kAppConnection));
  ASSERT_NE(main.Mpris(), nullptr);
  // The second player's name is the well-known name followed by .instance and a suffix, and that
  // name is registered on the bus.
  EXPECT_TRUE(main.Mpris()->ServiceName().startsWith(TMprisService::kServiceName + ".instance"));
  EXPECT_TRUE(Client().interface()->isServiceRegistered(main.Mpris()->ServiceName()));
}

// The test program has no session bus: windows work without one and say so at most once.
TEST(DesktopWithoutBusTest, WindowsPlayWithoutABusAndSaySoOnce) {
  // The working directory moves to a fresh temporary directory for the test and is restored
  // afterwards.
  QTemporaryDir dir;
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  TScriptedDialogs dialogs;
  ::testing::internal::CaptureStderr();
  // Two windows in a row, so that a repeated warning about the missing bus would show up in the
  // capture.
  for (int i = 0; i < 2; ++i) {
    TMain1 main(dialogs, {});
    EXPECT_EQ(main.Mpris(), nullptr);
    EXPECT_EQ(main.ScreenSaverInhibitor(), nullptr);
    main.OpenFileList({QString::fromStdString(FixturePath("clip_h264_aac.mp4"))});
    EXPECT_TRUE(Probe(main).Velloran1().SourceOpen());
    main.StopBtnClick();
    EXPECT_TRUE(Probe(main).Velloran1().Paused());
  }
  const std::string output = ::testing::internal::GetCapturedStderr();
  QDir::setCurrent(old);
  size_t count = 0;
  // Counts each occurrence of the message in the captured standard error.
  for (size_t at = output.find("no D-Bus session bus"); at != std::string::npos;
       at = output.find("no D-Bus session bus", at + 1))
    ++count;
  // Zero occurrences pass as well as one.
  EXPECT_LE(count, 1u) << output;
  EXPECT_TRUE(dialogs.Notices.isEmpty()) << dialogs.Notices.join('\n').toStdString();
}

}  // namespace
}  // namespace velloran::testing
