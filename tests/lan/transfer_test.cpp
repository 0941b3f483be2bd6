// Streams between paired instances on loopback, and hostile peers at the receiver.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "lantest.h"

namespace velloran::test {
namespace {

// Ray's profile text as Ann lists it after pairing. The failure test waits until Ann's profile
// list is exactly this one string.
const QString kRay = QStringLiteral("Velloran1:Ray 42");

// Seeds the generator with the same constant on every call, so two calls of equal size return
// equal bytes and a failing run repeats exactly. Only the low byte of each generated word is kept.
QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(7);
  for (char& c : bytes) c = char(generator.generate() & 0xFF);
  return bytes;
}

// The ASSERT_* macros return from this helper only, not from the calling test, so the test goes on
// after a failed write and fails later on its content checks.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// content instead of failing here.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TransferTest : public testing::Test {
 protected:
  // Waits until Ray lists exactly one profile before looking up Ray's profile from Ann's side
  // under kRay. Every test therefore starts with a paired and discovered pair of peers.
  void SetUp() override {
    ann.DiscoverAndPair();
    ASSERT_TRUE(WaitUntil([&] { return ray.ProfileTexts().size() == 1; }));
    toRay = ann.RemoteProfile(kRay);
  }
  // Path of a name inside Ray's Folder, where the tests expect a saved reception to land.
  QString RayFile(const QString& name) const { return QDir(ray.Folder.path()).filePath(name); }
  // Ann sends bytes to Ray; true when the send succeeded.
  bool SendBytesToRay(const QByteArray& bytes, const QString& description = QStringLiteral("Picture")) {
    // The finish callback sets finished only for this send's id. A callback carrying any other id
    // sets it back to false, so only this send can end the wait.
    bool finished = false;
    bool result = false;
    const qint64 id = ann.Profile.SendBytes(toRay, description, bytes);
    ann.Profile.OnSendFinished = [&](TTetheringAppProfile&, qint64 sendId, bool ok, const QString&) {
      finished = sendId == id;
      result = ok;
    };
    // Uses EXPECT rather than ASSERT because ASSERT_* cannot be used in a function returning bool.
    // On a timeout, result keeps its initial false.
    EXPECT_TRUE(WaitUntil([&] { return finished; }));
    // The callback captures these locals by reference, so it must be cleared before they go out of
    // scope. A later send would otherwise write into a dead frame.
    ann.Profile.OnSendFinished = nullptr;
    return result;
  }

  // Ann is constructed before Ray. Both live for the whole test, so callbacks that point into them
  // stay valid.
  TPeer ann{QStringLiteral("Ann"), TestSettings()};
  TPeer ray{QStringLiteral("Ray"), TestSettings()};
  TTetheringProfileInfo toRay;
};

TEST_F(TransferTest, AFileArrivesByteIdenticalWithItsDescription) {
  QTemporaryDir source;
  const QString clip = QDir(source.path()).filePath(QStringLiteral("clip.mp4"));
  // Just over 3 MiB, so the sender reports progress more than twice. The last progress pair on
  // each side must be (size, size).
  const QByteArray content = RandomBytes(3 * 1024 * 1024 + 123);
  WriteFile(clip, content);
  QList<std::pair<qint64, qint64>> sent, received;
  ann.Profile.OnSendProgress = [&](TTetheringAppProfile&, qint64, qint64 done, qint64 total) {
    sent.append({done, total});
  };
  ray.Profile.OnReceiveProgress = [&](TTetheringAppProfile&, const QString&, qint64 done, qint64 total) {
    received.append({done, total});
  };
  // Tells Ray to keep the reception under this name. Without it nothing stays in the folder, as
  // the next test checks.
  ray.SaveAsName = QStringLiteral("clip.mp4");

  QString error;
  ASSERT_TRUE(ann.SendFileAndWait(toRay, QStringLiteral("Fileclip.mp4 - Ann"), clip, &error)) << error.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return ray.Received.size() == 1; }));
  EXPECT_EQ(ray.Received.first().Description, QStringLiteral("Fileclip.mp4 - Ann"));
  // A stream this large is not delivered in memory, unlike the small streams below.
  EXPECT_FALSE(ray.Received.first().InMemory);
  EXPECT_EQ(ReadFile(RayFile(QStringLiteral("clip.mp4"))), content);
  EXPECT_EQ(ray.ReceiveFolderEntries(), QStringList{QStringLiteral("clip.mp4")});
  ASSERT_FALSE(sent.isEmpty());
  ASSERT_FALSE(received.isEmpty());
  EXPECT_GT(sent.size(), 2);
  EXPECT_EQ(sent.last(), std::make_pair(qint64(content.size()), qint64(content.size())));
  EXPECT_EQ(received.last(), std::make_pair(qint64(content.size()), qint64(content.size())));
}

TEST_F(TransferTest, AnUnsavedResourceLeavesNothingBehind) {
  QTemporaryDir source;
  const QString clip = QDir(source.path()).filePath(QStringLiteral("clip.mp4"));
  WriteFile(clip, RandomBytes(512 * 1024));
  ASSERT_TRUE(ann.SendFileAndWait(toRay, QStringLiteral("Fileclip.mp4 - Ann"), clip));
  ASSERT_TRUE(WaitUntil([&] { return ray.Received.size() == 1; }));
  // No SaveAsName was set, so the received file must not be left in Ray's folder.
  EXPECT_TRUE(ray.ReceiveFolderEntries().isEmpty());
}

TEST_F(TransferTest, AnExistingFileIsReplacedOnlyOnceTheTransferCompleted) {
  const QString target = RayFile(QStringLiteral("clip.mp4"));
  WriteFile(target, "old content");
  QTemporaryDir source;
  const QString clip = QDir(source.path()).filePath(QStringLiteral("clip.mp4"));
  const QByteArray content = RandomBytes(2 * 1024 * 1024);
  WriteFile(clip, content);
  int checkedWhileReceiving = 0;
  // Each progress report with done < total runs while data is still arriving, and the target must
  // still hold the old bytes then. The final report is skipped because the file may already have
  // been replaced by that point.
  ray.Profile.OnReceiveProgress = [&](TTetheringAppProfile&, const QString&, qint64 done, qint64 total) {
    if (done >= total) return;
    EXPECT_EQ(ReadFile(target), QByteArray("old content"));
    ++checkedWhileReceiving;
  };
  ray.SaveAsName = QStringLiteral("clip.mp4");
  ASSERT_TRUE(ann.SendFileAndWait(toRay, QStringLiteral("Fileclip.mp4 - Ann"), clip));
  ASSERT_TRUE(WaitUntil([&] { return ray.Received.size() == 1; }));
  // Requires at least one check during the transfer, so the test cannot pass without checking
  // anything.
  EXPECT_GT(checkedWhileReceiving, 0);
  EXPECT_EQ(ReadFile(target), content);
  // Only clip.mp4 remains in the folder, so no intermediate file is left beside it.
  EXPECT_EQ(ray.ReceiveFolderEntries(), QStringList{QStringLiteral("clip.mp4")});
}

TEST_F(TransferTest, SmallStreamsArriveInMemory) {
  // Streams of 0 bytes, 1 byte and 40 KiB must all arrive in memory. The 200 KiB file in
  // FailedSendsAreReportedAsFailures needs the receive folder, so the memory limit lies between 40
  // KiB and 200 KiB.
  for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(40 * 1024)}) {
    const QByteArray picture = RandomBytes(size);
    const int before = ray.Received.size();
    ASSERT_TRUE(SendBytesToRay(picture, QStringLiteral("PictureVelloran1:Ray 42|shot.png"))) << size;
    ASSERT_TRUE(WaitUntil([&] { return ray.Received.size() == before + 1; }));
    EXPECT_TRUE(ray.Received.last().InMemory);
    EXPECT_EQ(ray.Received.last().Bytes, picture);
    EXPECT_EQ(ray.Received.last().Description, QStringLiteral("PictureVelloran1:Ray 42|shot.png"));
  }
  // In-memory receptions create no files.
  EXPECT_TRUE(ray.ReceiveFolderEntries().isEmpty());
}

TEST_F(TransferTest, TheBlockingSendKeepsTheEventLoopRunning) {
  // A QBuffer over local bytes stands for an arbitrary device. It must stay open and alive until
  // SendStream returns.
  QByteArray bytes = RandomBytes(300 * 1024);
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  int progressDuringSend = 0;
  ann.Profile.OnSendProgress = [&](TTetheringAppProfile&, qint64, qint64, qint64) { ++progressDuringSend; };
  QString error;
  // SendStream returns only when the send is over. Progress still has to be counted during the
  // call, so events are processed while it blocks.
  EXPECT_TRUE(ann.Profile.SendStream(toRay, QStringLiteral("Fileb.bin - Ann"), stream, &error)) << error.toStdString();
  EXPECT_GT(progressDuringSend, 0);
  ASSERT_TRUE(WaitUntil([&] { return ray.Received.size() == 1; }));
}

TEST_F(TransferTest, FailedSendsAreReportedAsFailures) {
  QString error;
  // Sends from a path that cannot be opened. The error text must mention "cannot open".
  EXPECT_FALSE(
      ann.SendFileAndWait(toRay, QStringLiteral("Filenone - Ann"), QStringLiteral("/nonexistent/none.mp4"), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("cannot open"))) << error.toStdString();

  // A disabled receiver must make the send fail.
  ray.Profile.SetEnabled(false);
  QTemporaryDir source;
  const QString clip = QDir(source.path()).filePath(QStringLiteral("c.mp4"));
  WriteFile(clip, "abc");
  EXPECT_FALSE(ann.SendFileAndWait(toRay, QStringLiteral("Filec.mp4 - Ann"), clip, &error));

  ray.Profile.SetEnabled(true);
  // Before sending again, waits until Ann lists exactly Ray's profile.
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{kRay}; }));
  ray.Profile.SetReceiveFolder(QStringLiteral("/nonexistent-folder"));
  WriteFile(clip, RandomBytes(200 * 1024));  // too large for memory, needs the folder
  // A 200 KiB file needs the folder, and that folder does not exist. The failure text must mention
  // "receive folder".
  EXPECT_FALSE(ann.SendFileAndWait(toRay, QStringLiteral("Filec.mp4 - Ann"), clip, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("receive folder"))) << error.toStdString();
  // None of the three failed sends may appear in Ray's Received list.
  EXPECT_TRUE(ray.Received.isEmpty());
}

TEST_F(TransferTest, ASenderCancelLeavesNoPartialFile) {
  QTemporaryDir source;
  const QString clip = QDir(source.path()).filePath(QStringLiteral("big.mp4"));
  WriteFile(clip, RandomBytes(8 * 1024 * 1024));
  bool finished = false;
  bool result = true;
  const qint64 id = ann.Profile.SendFile(toRay, QStringLiteral("Filebig.mp4 - Ann"), clip);
  ann.Profile.OnSendProgress = [&](TTetheringAppProfile& profile, qint64 sendId, qint64 done, qint64) {
    // Cancels as soon as some bytes of the 8 MiB are out. Ray then has to record one receive
    // failure and leave no partial file.
    if (done > 0) profile.CancelSend(sendId);
  };
  ann.Profile.OnSendFinished = [&](TTetheringAppProfile&, qint64 sendId, bool ok, const QString&) {
    finished = sendId == id;
    result = ok;
  };
  ASSERT_TRUE(WaitUntil([&] { return finished; }));
  EXPECT_FALSE(result);
  ASSERT_TRUE(WaitUntil([&] { return ray.ReceiveFailures.size() == 1; }));
  EXPECT_TRUE(ray.Received.isEmpty());
  EXPECT_TRUE(ray.ReceiveFolderEntries().isEmpty());
}

// Hostile peers talking to Ray directly.
struct THostileCase {
  // Used as the parameterized test's name suffix and by PrintTo in failure messages.
  const char* Name;
  // PairedOtherKey: a session is paired under the id, but the hostile connection holds
  // another long-term key.
  enum { None, Authenticated, Paired, PairedOtherKey } Standing;
  // What the receiver's refusal says; null when it just drops the connection.
  const char* Reason;
  // Receives the connected client, already authenticated unless Standing is None, and Ray's
  // profile id for StreamTo frames.
  std::function<void(TRawClient&, const QUuid& rayProfile)> Act;
};

// Lets gtest print the case by name instead of dumping the struct's bytes.
void PrintTo(const THostileCase& hostile, std::ostream* out) { *out << hostile.Name; }

// Encodes a Stream header, then descriptionBytes filler 'd' bytes. The length bytes of body are
// left to the caller: StreamHeader(3) gives the header plus "dddd", and the caller then writes
// "abc".
QByteArray StreamHeader(quint64 length, quint32 descriptionBytes = 4) {
  return lan::EncodeFrameHeader({lan::TFrameKind::Stream, descriptionBytes, length}) +
         QByteArray(int(descriptionBytes), 'd');
}

// A control frame naming the target profile by UUID. The tests send it ahead of each stream
// header.
QByteArray StreamTo(const QUuid& profile) {
  return lan::EncodeControlFrame(lan::TFrameKind::StreamTo, lan::EncodeUuid(profile));
}

class HostilePeerTest : public TransferTest, public testing::WithParamInterface<THostileCase> {};

TEST_P(HostilePeerTest, IsRefusedWithoutHarm) {
  const QByteArray kept = "keep this";
  // A file planted before the case runs. It must survive unchanged whatever the hostile connection
  // sends.
  WriteFile(RayFile(QStringLiteral("keep.mp4")), kept);
  const QUuid hostileId = QUuid::createUuid();
  std::unique_ptr<TRawClient> session;
  // For Paired and PairedOtherKey, a separate session first pairs under hostileId. It lives to the
  // end of the test, so the pairing exists while the hostile connection acts.
  if (GetParam().Standing == THostileCase::Paired || GetParam().Standing == THostileCase::PairedOtherKey) {
    session = std::make_unique<TRawClient>(ray.Manager.TcpPort());
    ASSERT_TRUE(session->Pair(QStringLiteral("7717"), hostileId));
  }
  {
    TRawClient hostile(ray.Manager.TcpPort());
    ASSERT_TRUE(hostile.Connected());
    // Paired copies the session's Key so the hostile connection holds the paired key.
    // PairedOtherKey keeps its own key under the same id.
    if (GetParam().Standing == THostileCase::Paired) hostile.Key = session->Key;  // the same installation
    if (GetParam().Standing != THostileCase::None) {
      ASSERT_TRUE(hostile.Authenticate(QStringLiteral("7717"), hostileId));
    }
    GetParam().Act(hostile, ray.Profile.Identifier());
    // Ray must close every hostile connection within 3 s, whether it refuses or just drops.
    EXPECT_TRUE(hostile.WaitClosed(3000)) << "the receiver kept the connection";
    QString refusal;
    // Only the last Refused frame's text is kept for the check below.
    for (const auto& [kind, payload] : hostile.Frames()) {
      if (kind == lan::TFrameKind::Refused) refusal = QString::fromUtf8(payload);
    }
    // A case with a Reason must see that text in the refusal. A case with a null Reason must see
    // no Refused frame at all.
    if (GetParam().Reason) {
      EXPECT_TRUE(refusal.contains(QLatin1String(GetParam().Reason))) << refusal.toStdString();
    } else {
      EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    }
  }
  // Gives Ray's event loop time to handle anything still queued before checking that nothing was
  // received.
  RunFor(50);
  EXPECT_TRUE(ray.Received.isEmpty());
  EXPECT_EQ(ray.ReceiveFolderEntries(), QStringList{QStringLiteral("keep.mp4")});
  EXPECT_EQ(ReadFile(RayFile(QStringLiteral("keep.mp4"))), kept);
  // Ray still receives from its real peer.
  EXPECT_TRUE(SendBytesToRay("after"));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, HostilePeerTest,
    testing::Values(
        THostileCase{"Garbage", THostileCase::None, "not a frame",
                     [](TRawClient& c, const QUuid&) { c.Write("GET / HTTP/1.1\r\nHost: x\r\n\r\n"); }},
        THostileCase{"BinaryNoise", THostileCase::None, "not a frame",
                     [](TRawClient& c, const QUuid&) { c.Write(RandomBytes(100000)); }},
        THostileCase{"OversizeControlLength", THostileCase::None, "control frame too long",
                     [](TRawClient& c, const QUuid&) {
                       // Announces a 2^40-byte Hello payload. It must be refused on the length
                       // alone, with no payload sent.
                       c.Write(lan::EncodeFrameHeader({lan::TFrameKind::Hello, 0, quint64(1) << 40}));
                     }},
        THostileCase{"TruncatedHello", THostileCase::None, nullptr,
                     [](TRawClient& c, const QUuid&) {
                       // Writes only the first 30 bytes of a Hello frame and then goes silent. Ray
                       // drops the connection without a Refused frame.
                       c.Write(lan::EncodeControlFrame(lan::TFrameKind::Hello, QByteArray(60, 'h')).left(30));
                     }},
        THostileCase{"StreamBeforePairing", THostileCase::None, "unexpected frame during pairing",
                     [](TRawClient& c, const QUuid& p) { c.Write(StreamTo(p) + StreamHeader(10) + "0123456789"); }},
        THostileCase{"WrongPassword", THostileCase::None, "wrong password",
                     [](TRawClient& c, const QUuid&) { EXPECT_FALSE(c.Authenticate(QStringLiteral("0000"))); }},
        THostileCase{"StallBeforePairing", THostileCase::None, nullptr, [](TRawClient&, const QUuid&) {}},
        THostileCase{"AuthenticatedButNotPaired", THostileCase::Authenticated, "not paired",
                     [](TRawClient& c, const QUuid& p) { c.Write(StreamTo(p) + StreamHeader(3) + "abc"); }},
        THostileCase{"OversizeStream", THostileCase::Paired, "stream larger than allowed",
                     [](TRawClient& c, const QUuid& p) { c.Write(StreamTo(p) + StreamHeader(quint64(1) << 62)); }},
        THostileCase{"OversizeDescription", THostileCase::Paired, "description too long",
                     [](TRawClient& c, const QUuid& p) { c.Write(StreamTo(p) + StreamHeader(10, 100000)); }},
        THostileCase{
            "UnknownProfile", THostileCase::Paired, "no such profile",
            [](TRawClient& c, const QUuid&) { c.Write(StreamTo(QUuid::createUuid()) + StreamHeader(3) + "abc"); }},
        THostileCase{"StallInsideStream", THostileCase::Paired, nullptr,
                     [](TRawClient& c, const QUuid& p) {
                       // Announces 1 MiB, sends 200 KiB, then stalls. Ray closes without a
                       // refusal, and nothing may be saved.
                       c.Write(StreamTo(p) + StreamHeader(1024 * 1024) + RandomBytes(200 * 1024));
                     }},
        THostileCase{"GarbageAfterStream", THostileCase::Paired, nullptr,
                     [](TRawClient& c, const QUuid& p) {
                       c.Write(StreamTo(p) + StreamHeader(1024 * 1024) + RandomBytes(100 * 1024));
                       // These bytes fall within the announced stream length, so they count as
                       // body data, not as a new frame.
                       c.Write(lan::EncodeFrameHeader({lan::TFrameKind::Hello, 0, 0}));  // inside the stream: data
                       c.Write("more garbage");
                     }},
        THostileCase{"GarbageAfterPairing", THostileCase::Paired, "not a frame",
                     [](TRawClient& c, const QUuid&) { c.Write(RandomBytes(5000)); }},
        THostileCase{"UnsealedAfterPairing", THostileCase::Paired, nullptr,
                     [](TRawClient& c, const QUuid& p) { c.WriteRaw(StreamTo(p) + StreamHeader(3) + "abc"); }},
        THostileCase{"AnotherKeyUnderThePairedId", THostileCase::PairedOtherKey, "not paired",
                     [](TRawClient& c, const QUuid& p) { c.Write(StreamTo(p) + StreamHeader(3) + "abc"); }}),
    [](const testing::TestParamInfo<THostileCase>& param) { return std::string(param.param.Name); });

// A second connection under the paired key and id streams 300 KiB of a 1 MiB announcement, then
// closes. Ray must record exactly one receive failure and leave its folder empty.
TEST_F(TransferTest, ATruncatedStreamFromAClosingPeerLeavesNoPartialFile) {
  const QUuid hostileId = QUuid::createUuid();
  TRawClient session(ray.Manager.TcpPort());
  ASSERT_TRUE(session.Pair(QStringLiteral("7717"), hostileId));
  {
    TRawClient hostile(ray.Manager.TcpPort());
    hostile.Key = session.Key;
    ASSERT_TRUE(hostile.Authenticate(QStringLiteral("7717"), hostileId));
    hostile.Write(StreamTo(ray.Profile.Identifier()) + StreamHeader(1024 * 1024) + RandomBytes(300 * 1024));
    // Gives Ray time to start taking the partial body before the client is destroyed and its
    // connection closes.
    RunFor(50);
  }  // closes the connection part way
  ASSERT_TRUE(WaitUntil([&] { return ray.ReceiveFailures.size() == 1; }));
  EXPECT_TRUE(ray.Received.isEmpty());
  EXPECT_TRUE(ray.ReceiveFolderEntries().isEmpty());
}

}  // namespace
}  // namespace velloran::test
