// Online password guessing against real instances on 127.0.0.1: a hostile device that
// answers discoveries with many look-alike devices, and an attacker guessing beside
// honest peers at the same address. The throttle's clock is the test's, so ten minutes
// pass without waiting for them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "lantest.h"

namespace velloran::test {
namespace {

const QString kRay = QStringLiteral("Velloran1:Ray 42");

// One Connect as the window makes it: the sessions end, a discovery runs (Eve answers it
// with many devices) and every manager found is paired; returns when every pairing ended.
void Connect(TPeer& peer, TGuessingPeer& eve, int announcements) {
  for (const TTetheringManagerInfo& paired : peer.Manager.PairedManagers()) peer.Manager.UnPairManager(paired);
  const int ended = peer.DiscoveriesEnded;
  peer.Manager.DiscoverManagers();
  RunFor(20);
  eve.Announce(peer.Manager.DiscoveryPort(), announcements);
  ASSERT_TRUE(WaitUntil([&] { return peer.DiscoveriesEnded > ended; }));
  const int before = peer.ProfileDiscoveriesEnded + int(peer.PairingFailures.size());
  for (const TTetheringManagerInfo& manager : peer.Found) peer.Manager.PairManager(manager);
  ASSERT_TRUE(WaitUntil(
      [&] { return peer.ProfileDiscoveriesEnded + peer.PairingFailures.size() >= before + peer.Found.size(); }, 15000))
      << peer.PairingFailures.size() << " failed of " << peer.Found.size();
}

// Eve answers every Connect with 100 devices on 16 ports. Ann tests at most one guess per
// Connect and three in ten minutes, is told once that pairings wait, and pairs with Ray,
// whom she paired with before, first at every Connect.
TEST(GuessingTest, DiscoveryGivesAtMostThreeGuessesInTenMinutes) {
  QTemporaryDir annData;
  qint64 now = 0;
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  ASSERT_TRUE(ann.Manager.SetDataFolder(annData.path()));
  ann.Manager.SetClock([&now] { return now; });
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  ann.DiscoverAndPair();
  ASSERT_EQ(ann.ProfileTexts(), QStringList{kRay});

  TGuessingPeer eve(16, QStringLiteral("1234"));
  QStringList held;
  ann.Manager.OnPairingsHeld = [&](TTetheringManager&, const TTetheringManagerInfo& device) {
    held << TTetheringManager::HeldPairingsNotice(device);
  };
  int shares = 0;
  int sharesWithRayPaired = 0;
  eve.OnShare = [&] {
    ++shares;
    if (ann.ProfileTexts().contains(kRay)) ++sharesWithRayPaired;
  };
  for (int minute = 0; minute < 10; ++minute, now += 60 * 1000) {
    SCOPED_TRACE(minute);
    const int guessed = eve.Confirmations;
    Connect(ann, eve, 100);
    EXPECT_LE(eve.Confirmations - guessed, 1);
    EXPECT_TRUE(ann.ProfileTexts().contains(kRay));
  }
  EXPECT_EQ(eve.Confirmations, 3) << "in ten minutes";
  EXPECT_EQ(sharesWithRayPaired, shares) << "an unknown device was paired before Ray";
  ASSERT_EQ(held.size(), 1);
  EXPECT_TRUE(held.first().startsWith(QStringLiteral("Pairing with Eve ["))) << held.first().toStdString();

  // Ten minutes after the first guess the budget has room for one more.
  now = 10 * 60 * 1000;
  Connect(ann, eve, 100);
  EXPECT_EQ(eve.Confirmations, 4);
}

// Keys travel in clear: Eve announces the key Ann pinned to Ray (who is gone) under his
// name. Discoveries give her no more guesses than that key's free failures.
TEST(GuessingTest, ADeviceAnnouncingAPinnedKeyGetsOnlyThatKeysFreeGuesses) {
  QTemporaryDir annData;
  qint64 now = 0;
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  ASSERT_TRUE(ann.Manager.SetDataFolder(annData.path()));
  ann.Manager.SetClock([&now] { return now; });
  QByteArray rayKey;
  {
    TPeer ray(QStringLiteral("Ray"), TestSettings());
    rayKey = ray.Manager.PublicKey();
    ann.DiscoverAndPair();
    ASSERT_EQ(ann.ProfileTexts(), QStringList{kRay});
  }
  ASSERT_TRUE(WaitUntil([&] { return ann.ProfileTexts().isEmpty(); }));
  TGuessingPeer eve(16, QStringLiteral("1234"), QStringLiteral("Ray"));
  eve.ClaimedKey = rayKey;
  for (int minute = 0; minute < 10; ++minute, now += 60 * 1000) {
    SCOPED_TRACE(minute);
    Connect(ann, eve, 100);
  }
  EXPECT_EQ(eve.Confirmations, lan::TPairingThrottle::kFreeFailures);
  EXPECT_TRUE(ann.PairingFailures.contains(TTetheringManager::kKeyHeldReason));
}

// Attackers at the address of honest peers, as behind one router. Each row: how many
// wrong guesses come first, whether the honest peer is pinned (paired before), and
// whether its pairing then goes through at once.
TEST(GuessingTest, FailuresOfOthersDoNotHoldUpAPinnedPeer) {
  const struct {
    const char* name;
    int guesses;
    bool pinned;
    bool admittedAtOnce;
  } cases[] = {
      {"two guesses, a new peer", 2, false, true},
      {"three guesses, a new peer", 3, false, false},
      {"three guesses, a pinned peer", 3, true, true},
      {"thirty guesses, a pinned peer", 30, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir rayData;
    qint64 now = 0;
    TPeer ray(QStringLiteral("Ray"), TestSettings());
    ASSERT_TRUE(ray.Manager.SetDataFolder(rayData.path()));
    ray.Manager.SetClock([&now] { return now; });
    TRawClient honest(ray.Manager.TcpPort(), QStringLiteral("Ann"));
    const std::shared_ptr<const lan::TLocalKey> annKey = honest.Key;
    if (c.pinned) {
      ASSERT_TRUE(honest.Pair(ray.Manager.Settings().Password, QUuid::createUuid()));
    }
    for (int guess = 0; guess < c.guesses; ++guess) {
      TRawClient attacker(ray.Manager.TcpPort());
      ASSERT_TRUE(attacker.Hello());
      if (!attacker.Share(QStringLiteral("guess %1").arg(guess), 300)) break;  // held: no more guesses now
      EXPECT_FALSE(attacker.Confirm());
      ASSERT_TRUE(attacker.WaitClosed(2000));
      now += 500;  // two guesses a second, as fast as the back-off lets them through
    }
    TRawClient again(ray.Manager.TcpPort(), QStringLiteral("Ann"));
    again.Key = annKey;
    ASSERT_TRUE(again.Hello());
    EXPECT_EQ(again.Share(ray.Manager.Settings().Password, 300), c.admittedAtOnce);
  }
}

}  // namespace
}  // namespace velloran::test
