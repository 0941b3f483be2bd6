// Long-term keys, pinned peers and the pairing throttle on their own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "localkey.h"
#include "pairingthrottle.h"
#include "peerpins.h"

namespace velloran::lan {
namespace {

mode_t ModeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 0777;
}

TEST(LocalKeyTest, IsMadeOnceKeptPrivateAndSigns) {
  QTemporaryDir folder;
  QString error;
  const auto made = TLocalKey::LoadOrCreate(folder.path(), &error);
  ASSERT_TRUE(made) << error.toStdString();
  const QString path = QDir(folder.path()).filePath(kLocalKeyFile);
  EXPECT_EQ(ModeOf(path), 0600u);
  const auto loaded = TLocalKey::LoadOrCreate(folder.path(), &error);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->PublicKey(), made->PublicKey());
  EXPECT_NE(TLocalKey::Ephemeral()->PublicKey(), made->PublicKey());

  const QByteArray signature = loaded->Sign("message");
  EXPECT_TRUE(VerifySignature(made->PublicKey(), "message", signature));
  EXPECT_FALSE(VerifySignature(made->PublicKey(), "massage", signature));
  EXPECT_FALSE(VerifySignature(TLocalKey::Ephemeral()->PublicKey(), "message", signature));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{4}(-[0-9a-f]{4}){3}$"))
                  .match(Fingerprint(made->PublicKey()))
                  .hasMatch());
}

TEST(LocalKeyTest, AMalformedKeyFileIsReportedAndLeftAlone) {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(kLocalKeyFile);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a key");
  file.close();
  QString error;
  EXPECT_FALSE(TLocalKey::LoadOrCreate(folder.path(), &error));
  EXPECT_TRUE(error.contains(kLocalKeyFile)) << error.toStdString();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "not a key");
  // A link in its place is not followed.
  QFile::remove(path);
  ASSERT_TRUE(QFile::link(QDir(folder.path()).filePath("elsewhere"), path));
  EXPECT_FALSE(TLocalKey::LoadOrCreate(folder.path(), &error));
  EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("elsewhere")));
}

TEST(PeerPinsTest, FirstKeyIsPinnedAndAnotherIsANewDevice) {
  QTemporaryDir folder;
  const QByteArray ray = TLocalKey::Ephemeral()->PublicKey();
  const QByteArray impostor = TLocalKey::Ephemeral()->PublicKey();
  {
    TPeerPins pins(folder.path());
    EXPECT_EQ(pins.Review(QStringLiteral("Ray"), ray), TPeerTrust::Known);
    EXPECT_EQ(pins.Review(QStringLiteral("Ray"), ray), TPeerTrust::Known);
    EXPECT_EQ(pins.Review(QStringLiteral("Ray"), impostor), TPeerTrust::NewDevice);
    EXPECT_EQ(pins.Review(QStringLiteral("Ann"), impostor), TPeerTrust::Known);
  }
  EXPECT_EQ(ModeOf(QDir(folder.path()).filePath(kPeerPinsFile)), 0600u);
  TPeerPins reloaded(folder.path());
  EXPECT_EQ(reloaded.Review(QStringLiteral("Ray"), impostor), TPeerTrust::NewDevice);
  EXPECT_EQ(reloaded.Review(QStringLiteral("Ray"), ray), TPeerTrust::Known);
}

// A name is compared as it looks; a peer without a visible name is seen by its key's
// fingerprint, so that any number of them can be pinned, and a name made to look like a
// pinned fingerprint is a new device.
TEST(PeerPinsTest, NamesThatLookTheSameAreOneName) {
  QTemporaryDir folder;
  const QByteArray bob = TLocalKey::Ephemeral()->PublicKey();
  const QByteArray unnamed = TLocalKey::Ephemeral()->PublicKey();
  const QByteArray unnamed2 = TLocalKey::Ephemeral()->PublicKey();
  const QByteArray other = TLocalKey::Ephemeral()->PublicKey();
  {
    TPeerPins pins(folder.path());
    EXPECT_EQ(pins.Review(QStringLiteral("Bob"), bob), TPeerTrust::Known);
    EXPECT_EQ(pins.Review(QString(), unnamed), TPeerTrust::Known);
    EXPECT_EQ(pins.Review(QString(), unnamed2), TPeerTrust::Known);
  }
  QString report;
  TPeerPins pins(folder.path(), &report);
  EXPECT_TRUE(report.isEmpty()) << report.toStdString();
  const struct {
    QString name;
    QByteArray key;
    TPeerTrust trust;
  } cases[] = {
      {QStringLiteral("Bob"), bob, TPeerTrust::Known},
      {QStringLiteral("B\u200Bob"), other, TPeerTrust::NewDevice},      // zero-width space
      {QStringLiteral("Bo\u00ADb"), other, TPeerTrust::NewDevice},      // soft hyphen
      {QStringLiteral("B\u043Eb"), other, TPeerTrust::NewDevice},       // Cyrillic o
      {QStringLiteral("\u0392\u03BFb"), other, TPeerTrust::NewDevice},  // Greek Beta, omicron
      {QStringLiteral("\uFF22ob "), other, TPeerTrust::NewDevice},      // full-width B, a space
      {QStringLiteral("B\u043Eb"), bob, TPeerTrust::Known},             // the same device
      {QStringLiteral("bob"), other, TPeerTrust::Known},                // another name
      {QString(), unnamed, TPeerTrust::Known},
      {QStringLiteral("\u200B"), unnamed2, TPeerTrust::Known},  // no visible name
      {Fingerprint(unnamed), other, TPeerTrust::NewDevice},
  };
  for (const auto& c : cases) EXPECT_EQ(pins.Review(c.name, c.key), c.trust) << c.name.toStdString();
}

// A damaged list is set aside as the tables are, its good entries kept and written anew.
TEST(PeerPinsTest, ADamagedListIsSetAsideKeepingItsGoodEntries) {
  const QByteArray ann = TLocalKey::Ephemeral()->PublicKey();
  const QByteArray other = TLocalKey::Ephemeral()->PublicKey();
  const QString annEntry = QStringLiteral(R"({"name": "Ann", "key": "%1"})").arg(QString::fromLatin1(ann.toHex()));
  const struct {
    QString text;
    bool keepsAnn;
  } cases[] = {
      {QStringLiteral("not a peer list"), false},
      {QStringLiteral(R"({"peers": {"name": "Ann"}})"), false},
      {QStringLiteral(R"({"peers": [{"name": "Ray", "key": "abc"}, %1]})").arg(annEntry), true},
      {QStringLiteral(R"({"peers": [%1, {"name": 7, "key": "%2"}]})").arg(annEntry, QString::fromLatin1(other.toHex())),
       true},
      {QStringLiteral(R"({"peers": [{"key": "%1"}, %2, "Ray"]})").arg(QString::fromLatin1(other.toHex()), annEntry),
       true},
  };
  for (const auto& c : cases) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(kPeerPinsFile);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.text.toUtf8());
    file.close();
    QString report;
    TPeerPins pins(folder.path(), &report);
    EXPECT_TRUE(report.contains(QStringLiteral("set aside"))) << report.toStdString();
    const QStringList aside = QDir(folder.path()).entryList({kPeerPinsFile + QStringLiteral(".damaged-*")});
    ASSERT_EQ(aside.size(), 1) << c.text.toStdString();
    QFile kept(QDir(folder.path()).filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.text.toUtf8());
    EXPECT_EQ(pins.Review(QStringLiteral("Ann"), other), c.keepsAnn ? TPeerTrust::NewDevice : TPeerTrust::Known)
        << c.text.toStdString();
    // What is written anew loads without a word.
    report.clear();
    TPeerPins reloaded(folder.path(), &report);
    EXPECT_TRUE(report.isEmpty()) << report.toStdString();
    EXPECT_EQ(reloaded.Review(QStringLiteral("Ann"), c.keepsAnn ? ann : other), TPeerTrust::Known);
    EXPECT_EQ(ModeOf(path), 0600u);
  }
}

// A list that cannot be read is left as it is; the pins then last for the run.
TEST(PeerPinsTest, AnUnreadableListIsReportedAndNeverOverwritten) {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(kPeerPinsFile);
  ASSERT_TRUE(QDir().mkdir(path));
  QString report;
  TPeerPins pins(folder.path(), &report);
  EXPECT_TRUE(report.contains(kPeerPinsFile)) << report.toStdString();
  const QByteArray ray = TLocalKey::Ephemeral()->PublicKey();
  EXPECT_EQ(pins.Review(QStringLiteral("Ray"), ray), TPeerTrust::Known);
  EXPECT_EQ(pins.Review(QStringLiteral("Ray"), TLocalKey::Ephemeral()->PublicKey()), TPeerTrust::NewDevice);
  EXPECT_TRUE(QFileInfo(path).isDir());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(PairingThrottleTest, WaitsDoubleAfterThreeFailuresUpToAMinute) {
  TPairingThrottle throttle;
  const TPairingAttempt a{QStringLiteral("10.0.0.9"), QByteArray(32, 'a')};
  qint64 now = 5000000;
  // Three free failures, then 1, 2, 4 ... 60 s after each failure.
  const qint64 expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (const qint64 wait : expected) {
    if (wait > 0) {
      EXPECT_EQ(throttle.Admit(a, now), wait) << throttle.Failures(a.Address);
      now += wait;
    }
    ASSERT_EQ(throttle.Admit(a, now), 0) << throttle.Failures(a.Address);
    throttle.Finish(a, false, now);
  }
  // Another address waits too while the key is new to it (the budget); a pinned key does not.
  EXPECT_GT(throttle.Admit({QStringLiteral("10.0.0.10"), QByteArray(32, 'b')}, now), 0);
  EXPECT_EQ(throttle.Admit({QStringLiteral("10.0.0.10"), QByteArray(32, 'c'), true}, now), 0);
  // A success clears its key's count, not the address's.
  now += 60000;
  ASSERT_EQ(throttle.Admit(a, now), 0);
  throttle.Finish(a, true, now);
  EXPECT_EQ(throttle.KeyFailures(a.Key), 0);
  EXPECT_EQ(throttle.Failures(a.Address), 11);
}

TEST(PairingThrottleTest, ParallelAttemptsPastTheFreeOnesRunOneAtATime) {
  TPairingThrottle throttle;
  const TPairingAttempt a{QStringLiteral("10.0.0.9"), QByteArray(32, 'a')};
  EXPECT_EQ(throttle.Admit(a, 0), 0);
  EXPECT_EQ(throttle.Admit(a, 0), 0);
  EXPECT_EQ(throttle.Admit(a, 0), 0);
  EXPECT_GT(throttle.Admit(a, 0), 0);         // three under way may all fail
  EXPECT_TRUE(throttle.Finish(a, false, 0));  // the first failure of a burst is told
  EXPECT_FALSE(throttle.Finish(a, false, 0));
  EXPECT_FALSE(throttle.Finish(a, false, 0));
  EXPECT_EQ(throttle.Admit(a, 0), 1000);
}

}  // namespace
}  // namespace velloran::lan
