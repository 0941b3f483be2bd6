// Long-term keys, pinned peers and the pairing throttle on their own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "localkey.h"
#include "pairingthrottle.h"
#include "peerpins.h"

namespace velloran::lan {
namespace {

mode_t ModeOf(const QString& path) {
  struct stat info{};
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
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{4}(-[0-9a-f]{4}){3}$")).match(Fingerprint(made->PublicKey())).hasMatch());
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

TEST(PeerPinsTest, AMalformedListIsReportedAndNeverOverwritten) {
  QTemporaryDir folder;
  QFile file(QDir(folder.path()).filePath(kPeerPinsFile));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"peers\": [{\"name\": \"Ray\", \"key\": \"abc\"}]}");
  file.close();
  QString error;
  TPeerPins pins(folder.path(), &error);
  EXPECT_FALSE(error.isEmpty());
  pins.Review(QStringLiteral("Ann"), TLocalKey::Ephemeral()->PublicKey());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\"abc\""));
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
  EXPECT_GT(throttle.Admit(a, 0), 0);  // three under way may all fail
  EXPECT_TRUE(throttle.Finish(a, false, 0));  // the first failure of a burst is told
  EXPECT_FALSE(throttle.Finish(a, false, 0));
  EXPECT_FALSE(throttle.Finish(a, false, 0));
  EXPECT_EQ(throttle.Admit(a, 0), 1000);
}

}  // namespace
}  // namespace velloran::lan
