// Discovery and pairing of instances on loopback.
#include <gtest/gtest.h>

#include <QBuffer>

#include "lantest.h"

namespace velloran::test {
namespace {

// The texts TPeer gives its profile, "Velloran1:" + user + " 42", as the remote side lists them.
const QString kAnn = QStringLiteral("Velloran1:Ann 42");
const QString kRay = QStringLiteral("Velloran1:Ray 42");

// Discovery never lists a manager's own instance, so each side ends with exactly the other's
// profile.
TEST(PairingTest, TwoInstancesListEachOtherAndNotThemselves) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  ann.DiscoverAndPair();
  ray.DiscoverAndPair();
  // Ray may learn Ann's profile only after Ann's pairing ended, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts().size() == 1 && ray.ProfileTexts().size() == 1; }));
  EXPECT_EQ(ann.ProfileTexts(), QStringList{kRay});
  EXPECT_EQ(ray.ProfileTexts(), QStringList{kAnn});
  EXPECT_EQ(ann.Manager.PairedManagers().size(), 1);
  EXPECT_TRUE(ann.Profile.Connect(ann.RemoteProfile(kRay)));
  EXPECT_TRUE(ann.PairingFailures.isEmpty());
  EXPECT_TRUE(ray.PairingFailures.isEmpty());
}

// Both sides pair at once; the RunFor lets a duplicate session settle before checking that one
// profile, no failure and no shutdown remain on each side.
TEST(PairingTest, PairingFromBothSidesAtOnceKeepsOneSession) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  ann.Manager.DiscoverManagers();
  ray.Manager.DiscoverManagers();
  ASSERT_TRUE(WaitUntil([&] { return ann.DiscoveriesEnded == 1 && ray.DiscoveriesEnded == 1; }));
  ASSERT_EQ(ann.Found.size(), 1);
  ASSERT_EQ(ray.Found.size(), 1);
  ann.Manager.PairManager(ann.Found.first());
  ray.Manager.PairManager(ray.Found.first());
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts().size() == 1 && ray.ProfileTexts().size() == 1; }));
  RunFor(200);
  EXPECT_EQ(ann.ProfileTexts(), QStringList{kRay});
  EXPECT_EQ(ray.ProfileTexts(), QStringList{kAnn});
  EXPECT_TRUE(ann.PairingFailures.isEmpty());
  EXPECT_TRUE(ray.PairingFailures.isEmpty());
  EXPECT_TRUE(ann.Shutdowns.isEmpty());
  EXPECT_TRUE(ray.Shutdowns.isEmpty());
  // The session both kept carries sends both ways.
  EXPECT_TRUE(ann.Profile.Connect(ann.RemoteProfile(kRay)));
  EXPECT_TRUE(ray.Profile.Connect(ray.RemoteProfile(kAnn)));
}

// Ann alone finds nobody; when Ray pairs later, Ann gets Ray's profile without discovering again.
TEST(PairingTest, TheSecondInstanceAlsoAppearsAtTheFirst) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  ann.DiscoverAndPair();
  EXPECT_TRUE(ann.Found.isEmpty());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  ray.DiscoverAndPair();
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{kRay}; }));
  EXPECT_EQ(ray.ProfileTexts(), QStringList{kAnn});
}

// Only Ann discovered and paired, yet Ray's new text reaches her.
TEST(PairingTest, ProfileTextChangesReachPairedPeers) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  ann.DiscoverAndPair();
  ray.Profile.SetText(QStringLiteral("Velloran1:Ray 7"));
  EXPECT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{QStringLiteral("Velloran1:Ray 7")}; }));
}

// Discovery reports a manager of another text, but the pairing fails, one failure on each side,
// and leaves no paired managers or profiles.
TEST(PairingTest, AManagerWithAnotherTextIsFoundButNeverPaired) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer other(QStringLiteral("Oz"), TestSettings(), QStringLiteral("Velloran2"));
  ann.DiscoverAndPair();
  ASSERT_EQ(ann.Found.size(), 1);
  EXPECT_EQ(ann.Found.first().ManagerText, QStringLiteral("Velloran2"));

  // Pairing is refused by the service itself, from either side.
  ann.Manager.PairManager(ann.Found.first());
  other.DiscoverAndPair();
  ASSERT_EQ(other.Found.size(), 1);
  other.Manager.PairManager(other.Found.first());
  ASSERT_TRUE(WaitUntil([&] { return ann.PairingFailures.size() == 1 && other.PairingFailures.size() == 1; }));
  RunFor(100);
  EXPECT_TRUE(ann.Manager.PairedManagers().isEmpty());
  EXPECT_TRUE(other.Manager.PairedManagers().isEmpty());
  EXPECT_TRUE(ann.ProfileTexts().isEmpty());
  EXPECT_TRUE(other.ProfileTexts().isEmpty());
}

// A different password makes each side record one failure and see no profiles.
TEST(PairingTest, AWrongPasswordGetsNoProfilesAndCannotSend) {
  TLanSettings wrong = TestSettings();
  wrong.Password = QStringLiteral("1234");
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer mallory(QStringLiteral("Mallory"), wrong);
  ann.DiscoverAndPair();
  mallory.DiscoverAndPair();
  EXPECT_EQ(ann.PairingFailures.size(), 1);
  EXPECT_EQ(mallory.PairingFailures.size(), 1);
  RunFor(100);
  EXPECT_TRUE(ann.ProfileTexts().isEmpty());
  EXPECT_TRUE(mallory.ProfileTexts().isEmpty());

  // A send aimed at the real profile without a pairing fails and delivers nothing.
  const TTetheringProfileInfo annProfile{ann.Manager.Identifier(),  ann.Profile.Identifier(), kAnn, {}, {},
                                         lan::TPeerTrust::NewDevice};
  EXPECT_FALSE(mallory.Profile.Connect(annProfile));
  QByteArray bytes("payload");
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  QString error;
  EXPECT_FALSE(mallory.Profile.SendStream(annProfile, QStringLiteral("Filex - M"), stream, &error));
  EXPECT_FALSE(error.isEmpty());
  RunFor(100);
  EXPECT_TRUE(ann.Received.isEmpty());
}

// The callback gets the default password in its argument and can overwrite it; it is asked once,
// naming the remote manager's identifier without braces.
TEST(PairingTest, ThePasswordRequestCanAnswerForThePeer) {
  TLanSettings other = TestSettings();
  other.Password = QStringLiteral("secret");
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), other);
  QStringList asked;
  ann.Manager.OnRequestManagerPassword = [&](TTetheringManager&, const QString& remote, QString& password) {
    asked.append(remote);
    EXPECT_EQ(password, QStringLiteral("7717"));
    password = QStringLiteral("secret");
  };
  ann.DiscoverAndPair();
  EXPECT_EQ(asked, QStringList{ray.Manager.Identifier().toString(QUuid::WithoutBraces)});
  EXPECT_EQ(ann.ProfileTexts(), QStringList{kRay});
}

// Unpairing empties Ray's list at once and reaches Ann as a shutdown, while Ray reports none;
// destroying Ray later gives Ann a second shutdown carrying Ray's identifier.
TEST(PairingTest, ShutdownAndUnpairReachTheOtherSide) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  auto ray = std::make_unique<TPeer>(QStringLiteral("Ray"), TestSettings());
  ann.DiscoverAndPair();
  ASSERT_TRUE(WaitUntil([&] { return ray->ProfileTexts() == QStringList{kAnn}; }));

  ray->Manager.UnPairManager(ray->Manager.PairedManagers().first());
  EXPECT_TRUE(ray->Manager.PairedManagers().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return ann.Shutdowns.size() == 1; }));
  EXPECT_TRUE(ann.ProfileTexts().isEmpty());
  EXPECT_TRUE(ray->Shutdowns.isEmpty());

  ann.DiscoverAndPair();
  ASSERT_EQ(ann.ProfileTexts(), QStringList{kRay});
  const QUuid rayId = ray->Manager.Identifier();
  ray.reset();
  ASSERT_TRUE(WaitUntil([&] { return ann.Shutdowns.size() == 2; }));
  EXPECT_EQ(ann.Shutdowns.last().ManagerIdentifier, rayId);
  EXPECT_TRUE(ann.Manager.PairedManagers().isEmpty());
}

// A pairs with both others; B and C never discovered, so each sees only A's profile.
TEST(PairingTest, SeveralInstancesOnOneHostFindEachOther) {
  TPeer a(QStringLiteral("A"), TestSettings());
  TPeer b(QStringLiteral("B"), TestSettings());
  TPeer c(QStringLiteral("C"), TestSettings());
  a.DiscoverAndPair();
  EXPECT_EQ(a.Found.size(), 2);
  EXPECT_EQ(a.ProfileTexts().size(), 2);
  EXPECT_TRUE(WaitUntil([&] { return b.ProfileTexts().size() == 1 && c.ProfileTexts().size() == 1; }));
}

// Of five idle connections only two stay with the cap at 2; after the stall time none do, and a
// real pairing still succeeds.
TEST(PairingTest, ConnectionsThatNeverPairAreCappedAndDropped) {
  TLanSettings capped = TestSettings();
  capped.MaxPendingConnections = 2;
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), capped);
  std::vector<std::unique_ptr<TRawClient>> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<TRawClient>(ray.Manager.TcpPort()));
  RunFor(100);
  EXPECT_EQ(std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->Connected(); }), 2);
  // The stall time frees the places again.
  EXPECT_TRUE(
      WaitUntil([&] { return std::none_of(idle.begin(), idle.end(), [](const auto& c) { return c->Connected(); }); }));
  ann.DiscoverAndPair();
  EXPECT_EQ(ann.ProfileTexts(), QStringList{kRay});
}

// The first pairing fails on the default password; after SetPassword the next one succeeds, and
// changing it again leaves the existing session.
TEST(PairingTest, APasswordSetAtRunTimeAppliesToTheNextPairings) {
  TLanSettings other = TestSettings();
  other.Password = QStringLiteral("tulip-42");
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), other);
  ann.DiscoverAndPair();
  EXPECT_EQ(ann.PairingFailures.size(), 1);
  EXPECT_TRUE(ann.ProfileTexts().isEmpty());
  ann.Manager.SetPassword(QStringLiteral("tulip-42"));
  ann.DiscoverAndPair();
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{kRay}; }));
  // The session stays when the password changes again.
  ann.Manager.SetPassword(QStringLiteral("7717"));
  RunFor(100);
  EXPECT_EQ(ann.ProfileTexts(), QStringList{kRay});
}

// A failure names its cause, and the peer by the user name and key fingerprint it
// proved when paired; by its address only before that.
TEST(PairingTest, AClosedPortFailsNamingTheCauseAndThePeer) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  QTcpServer closed;
  // Listening and then closing gives a loopback port with nothing listening, so the pairing is
  // refused.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  ann.Manager.PairManager({QUuid::createUuid(), lan::kManagerText, QHostAddress::LocalHost, port, {}, {}, {}});
  ASSERT_TRUE(WaitUntil([&] { return !ann.PairingFailures.isEmpty(); }));
  EXPECT_EQ(ann.PairingFailures.first(), QStringLiteral("the device at 127.0.0.1 refused the connection"));

  // Ray paired through a relay that then stops taking connections: the session stays,
  // a send cannot connect.
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  TRelay relay(ray.Manager.TcpPort());
  // Ray's real identifier with the relay's port, so the pairing runs through the relay.
  ann.Manager.PairManager({ray.Manager.Identifier(),
                           lan::kManagerText,
                           QHostAddress(QHostAddress::LocalHost),
                           relay.Port(),
                           {},
                           {},
                           lan::TPeerTrust::NewDevice});
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{kRay}; }));
  relay.StopListening();
  QByteArray bytes("abc");
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  QString error;
  EXPECT_FALSE(ann.Profile.SendStream(ann.RemoteProfile(kRay), QStringLiteral("Filec.mp4 - Ann"), stream, &error));
  EXPECT_EQ(error, QStringLiteral("Ray [%1] refused the connection").arg(ray.Manager.Fingerprint()));
}

}  // namespace
}  // namespace velloran::test
