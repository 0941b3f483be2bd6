// Attacks on the LAN service from the same network, against real instances on 127.0.0.1:
// offline password tests, tampering relays, impostors under a known name, online
// guessing and old peers.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "lantest.h"

namespace velloran::test {
namespace {

// The profile text Ann must list for Ray once pairing is done.
const QString kRay = QStringLiteral("Velloran1:Ray 42");

// Lists the numeric kinds of all frames received so far, as strings, for comparison.
QStringList FrameKinds(TRawClient& client) {
  QStringList kinds;
  for (const auto& [kind, payload] : client.Frames()) kinds << QString::number(int(kind));
  return kinds;
}

// A failed open is reported through EXPECT, but the path is still returned.
QString WriteFile(const QString& folder, const QString& name, const QByteArray& bytes) {
  const QString path = QDir(folder).filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// Puts the 16-byte marker every 100000 bytes, so any captured stretch of plaintext would show it.
// The at + 32 < size guard keeps each marker inside the buffer; 300000 bytes get markers at 0,
// 100000 and 200000.
QByteArray MarkedFile(qsizetype size) {
  QByteArray bytes(size, 'f');
  for (qsizetype at = 0; at + 32 < size; at += 100000) bytes.replace(at, 16, "SECRET-MARKER-42");
  return bytes;
}

TEST(SecurityTest, AHelloAloneGetsNothingThatDependsOnThePassword) {
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  TRawClient client(ray.Manager.TcpPort());
  ASSERT_TRUE(client.Hello());
  RunFor(300);
  const auto frames = client.Frames();
  // After 300 ms the Hello has drawn exactly one reply frame.
  ASSERT_EQ(frames.size(), 1);
  // The reply is the server's public fields and nothing else.
  const auto reply = lan::DecodeHello(frames[0].second);
  ASSERT_TRUE(reply);
  // Re-encoding the decoded reply gives the same bytes, so the frame carries no fields beyond
  // those Hello decodes.
  EXPECT_EQ(lan::EncodeHello(*reply), frames[0].second);
  EXPECT_EQ(reply->PublicKey, ray.Manager.PublicKey());

  // A guess gets the server's CPace share, then a refusal: no confirmation to test
  // further guesses against.
  ASSERT_TRUE(client.Share(QStringLiteral("1234")));
  EXPECT_FALSE(client.Confirm());
  ASSERT_TRUE(client.WaitClosed(2000));
  EXPECT_EQ(FrameKinds(client), (QStringList{"2", "3", "5"}));  // HelloReply, Share, Refused
  EXPECT_EQ(QString::fromUtf8(client.Frames().last().second), QStringLiteral("wrong password"));
}

TEST(SecurityTest, PairingsDifferRunToRunAndTheWireCarriesNoPasswordOrFile) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  QList<QByteArray> shares;
  // Two pairings with the same password must give different Share payloads.
  for (int run = 0; run < 2; ++run) {
    TRawClient client(ray.Manager.TcpPort());
    ASSERT_TRUE(client.Authenticate(QStringLiteral("7717")));
    for (const auto& [kind, payload] : client.Frames()) {
      if (kind == lan::TFrameKind::Share) shares << payload;
    }
    // The password never appears in what the server sent.
    EXPECT_FALSE(client.Received().contains("7717"));
  }
  ASSERT_EQ(shares.size(), 2);
  EXPECT_NE(shares[0], shares[1]);

  // A whole pairing and a send, recorded on the way.
  TRelay relay(ray.Manager.TcpPort());
  // Ann reaches Ray only through the relay's port, so every byte of the pairing and the send
  // passes the relay.
  ann.Manager.PairManager({ray.Manager.Identifier(),
                           lan::kManagerText,
                           QHostAddress(QHostAddress::LocalHost),
                           relay.Port(),
                           {},
                           {},
                           lan::TPeerTrust::NewDevice});
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{kRay}; }));
  const QByteArray file = MarkedFile(300000);
  QString error;
  ASSERT_TRUE(ann.SendFileAndWait(ann.RemoteProfile(kRay), QStringLiteral("Fileclip.mp4 - Ann"),
                                  WriteFile(ann.Folder.path(), QStringLiteral("clip.mp4"), file), &error))
      << error.toStdString();
  ASSERT_EQ(ray.Received.size(), 1);
  // At least two connections passed through the relay, so both the pairing and the send were
  // captured.
  EXPECT_GE(relay.Connections, 2);
  EXPECT_FALSE(relay.Captured.contains("SECRET-MARKER"));
  EXPECT_FALSE(relay.Captured.contains("clip.mp4"));
  EXPECT_FALSE(relay.Captured.contains("7717"));
}

TEST(SecurityTest, ARelayThatAltersOneByteEndsTheTransferWithNoFile) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  TRelay relay(ray.Manager.TcpPort());
  ann.Manager.PairManager({ray.Manager.Identifier(),
                           lan::kManagerText,
                           QHostAddress(QHostAddress::LocalHost),
                           relay.Port(),
                           {},
                           {},
                           lan::TPeerTrust::NewDevice});
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{kRay}; }));
  relay.FlipAt = 150000;  // inside the stream of the next connection
  QString error;
  EXPECT_FALSE(ann.SendFileAndWait(ann.RemoteProfile(kRay), QStringLiteral("Fileclip.mp4 - Ann"),
                                   WriteFile(ann.Folder.path(), QStringLiteral("clip.mp4"), MarkedFile(400000)),
                                   &error));
  EXPECT_FALSE(error.isEmpty());
  // After Ray reports the failure, another 100 ms lets any late write show up in the folder.
  ASSERT_TRUE(WaitUntil([&] { return !ray.ReceiveFailures.isEmpty(); }));
  RunFor(100);
  EXPECT_TRUE(ray.Received.isEmpty());
  EXPECT_TRUE(ray.ReceiveFolderEntries().isEmpty());
}

TEST(SecurityTest, ASecondKeyUnderAPinnedNameIsANewUnverifiedDevice) {
  QTemporaryDir annData;
  QString rayPrint;
  QString annPrint;
  {
    TPeer ann(QStringLiteral("Ann"), TestSettings());
    ASSERT_TRUE(ann.Manager.SetDataFolder(annData.path()));
    annPrint = ann.Manager.Fingerprint();
    TPeer ray(QStringLiteral("Ray"), TestSettings());
    rayPrint = ray.Manager.Fingerprint();
    ann.DiscoverAndPair();
    ASSERT_EQ(ann.Manager.RemoteProfiles().size(), 1);
    const TTetheringProfileInfo known = ann.Manager.RemoteProfiles().first();
    EXPECT_EQ(known.UserName, QStringLiteral("Ray"));
    EXPECT_EQ(known.Fingerprint, rayPrint);
    EXPECT_EQ(known.Trust, lan::TPeerTrust::Known);
  }

  // Another installation (another key) calls itself Ray too; Ann restarted meanwhile.
  TPeer ann2(QStringLiteral("Ann"), TestSettings());
  ASSERT_TRUE(ann2.Manager.SetDataFolder(annData.path()));
  // Ann2 reloaded Ann's own key from the folder.
  EXPECT_EQ(ann2.Manager.Fingerprint(), annPrint);
  TPeer impostor(QStringLiteral("Ray"), TestSettings());
  ann2.DiscoverAndPair();
  const auto profiles = ann2.Manager.RemoteProfiles();
  ASSERT_EQ(profiles.size(), 1);
  // The new key under the name Ray is listed as a new device, not as the pinned Ray.
  EXPECT_EQ(profiles.first().Trust, lan::TPeerTrust::NewDevice);
  EXPECT_NE(profiles.first().Fingerprint, rayPrint);
}

// Peers without a user name (the default) are pinned by their keys, and the pins load after
// a restart, also when the key file was damaged meanwhile: another key under a pinned name,
// or under a name that looks like a pinned peer's fingerprint, is then a new device.
TEST(SecurityTest, PinsOfPeersWithoutANameLastAcrossARestartWithABadKeyFile) {
  QTemporaryDir annData;
  QString unnamedPrint;
  {
    TPeer ann(QString(), TestSettings());
    ASSERT_TRUE(ann.Manager.SetDataFolder(annData.path()));
    TPeer ray(QStringLiteral("Ray"), TestSettings());
    TPeer unnamed(QString(), TestSettings());
    unnamedPrint = unnamed.Manager.Fingerprint();
    ann.DiscoverAndPair();
    ASSERT_TRUE(WaitUntil([&] { return ann.Manager.RemoteProfiles().size() == 2; }));
    for (const TTetheringProfileInfo& profile : ann.Manager.RemoteProfiles())
      EXPECT_EQ(profile.Trust, lan::TPeerTrust::Known) << profile.ProfileText.toStdString();
  }
  // Overwrites Ann's key file with bytes that cannot be read as a key.
  WriteFile(annData.path(), lan::kLocalKeyFile, "damaged");

  TPeer ann(QString(), TestSettings());
  QString error;
  // SetDataFolder fails and names the key file but not the pins file, so the pins were still
  // loaded.
  EXPECT_FALSE(ann.Manager.SetDataFolder(annData.path(), &error));
  EXPECT_TRUE(error.contains(lan::kLocalKeyFile)) << error.toStdString();
  EXPECT_FALSE(error.contains(lan::kPeerPinsFile)) << error.toStdString();
  TPeer impostor(QStringLiteral("Ray"), TestSettings());
  // The lookalike's user name is the fingerprint of the unnamed peer pinned before the restart.
  TPeer lookalike(unnamedPrint, TestSettings());
  ann.DiscoverAndPair();
  ASSERT_TRUE(WaitUntil([&] { return ann.Manager.RemoteProfiles().size() == 2; }));
  for (const TTetheringProfileInfo& profile : ann.Manager.RemoteProfiles())
    EXPECT_EQ(profile.Trust, lan::TPeerTrust::NewDevice) << profile.ProfileText.toStdString();
}

TEST(SecurityTest, TheFourthWrongGuessFromAnAddressWaits) {
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  QList<QHostAddress> notices;
  ray.Manager.OnPairingAttemptFailed = [&](TTetheringManager&, const QHostAddress& address) { notices << address; };
  QElapsedTimer waited;
  // Three connections each make one wrong guess at Confirm.
  for (int guess = 0; guess < 3; ++guess) {
    TRawClient client(ray.Manager.TcpPort());
    ASSERT_TRUE(client.Hello());
    ASSERT_TRUE(client.Share(QStringLiteral("000%1").arg(guess))) << guess;
    waited.start();  // the last failure is no earlier than this
    EXPECT_FALSE(client.Confirm());
  }
  TRawClient fourth(ray.Manager.TcpPort());
  ASSERT_TRUE(fourth.Hello());
  // With a 500 ms limit the fourth Share gets no answer.
  EXPECT_FALSE(fourth.Share(QStringLiteral("0003"), 500)) << "the fourth guess was answered at once";
  // The Share reply (kind 3) does arrive within three seconds.
  EXPECT_TRUE(WaitUntil([&] { return FrameKinds(fourth).contains(QStringLiteral("3")); }, 3000));
  // More than 900 ms passed since the last failure, which matches the 1000 ms first wait of the
  // throttle.
  EXPECT_GE(waited.elapsed(), 900);
  RunFor(50);
  // Only one failure notice was raised for this address over the three failed guesses.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(TTetheringManager::FailedPairingNotice(notices.first()),
            QStringLiteral("A device at 127.0.0.1 failed to pair (wrong password?)"));
}

TEST(SecurityTest, AnOldPeerIsRefusedInItsOwnVersionBothWays) {
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  TRawClient old(ray.Manager.TcpPort());
  // A Hello framed as version 1 with a 60-byte payload.
  old.WriteRaw(lan::EncodeControlFrame(lan::TFrameKind::Hello, QByteArray(60, 'h'), 1));
  ASSERT_TRUE(old.WaitClosed(2000));
  ASSERT_GE(old.Received().size(), lan::kHeaderBytes);
  // The reply's byte 4, the version, is 1, so the refusal is written in the old peer's own
  // version.
  EXPECT_EQ(int(old.Received().at(4)), 1);
  EXPECT_TRUE(old.Received().contains(lan::kOldProtocolReason.toUtf8()));

  // An old listener answers our Hello with a frame of its version.
  QTcpServer oldServer;
  ASSERT_TRUE(oldServer.listen(QHostAddress(QHostAddress::LocalHost), 0));
  // This fake old server answers any input with a version 1 Refused frame.
  QObject::connect(&oldServer, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = oldServer.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
      socket->readAll();
      socket->write(lan::EncodeControlFrame(lan::TFrameKind::Refused, "unsupported version", 1));
    });
  });
  ray.Manager.PairManager({QUuid::createUuid(),
                           lan::kManagerText,
                           QHostAddress(QHostAddress::LocalHost),
                           oldServer.serverPort(),
                           {},
                           {},
                           lan::TPeerTrust::NewDevice});
  ASSERT_TRUE(WaitUntil([&] { return !ray.PairingFailures.isEmpty(); }));
  // Ray reports kOldProtocolReason rather than the refusal text the old server sent.
  EXPECT_EQ(ray.PairingFailures.first(), lan::kOldProtocolReason);
}

}  // namespace
}  // namespace velloran::test
