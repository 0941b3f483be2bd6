// Discovery under a flood, against real instances on 127.0.0.1: probes from one source
// are answered at the configured rate at most, and forged announcements cannot make an
// instance open more than one connection per peer.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "lantest.h"

namespace velloran::test {
namespace {

QByteArray Datagram(lan::TDatagramKind kind, const QUuid& id, quint16 tcpPort) {
  return lan::EncodeDatagram({kind, lan::kVersion, id, tcpPort, lan::kManagerText});
}

TEST(DiscoveryTest, AProbeFloodFromOneSourceIsAnsweredAtTheConfiguredRate) {
  TLanSettings settings = TestSettings();
  settings.DiscoveryAnswersPerSecond = 3;
  TPeer ray(QStringLiteral("Ray"), settings);
  QUdpSocket flood;
  ASSERT_TRUE(flood.bind(QHostAddress(QHostAddress::LocalHost), 0));
  int answers = 0;
  QObject::connect(&flood, &QUdpSocket::readyRead, [&] {
    while (flood.hasPendingDatagrams()) {
      const auto answer = lan::DecodeDatagram(flood.receiveDatagram().data());
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->Kind, lan::TDatagramKind::Announce);
      EXPECT_EQ(answer->ManagerId, ray.Manager.Identifier());
      ++answers;
    }
  });

  // 2,000 probes in bursts over about 1.5 s, then time for the last answers.
  QElapsedTimer clock;
  clock.start();
  for (int burst = 0; burst < 10; ++burst) {
    for (int i = 0; i < 200; ++i) {
      flood.writeDatagram(Datagram(lan::TDatagramKind::Probe, QUuid::createUuid(), 1),
                          QHostAddress(QHostAddress::LocalHost), ray.Manager.DiscoveryPort());
    }
    RunFor(150);
  }
  RunFor(300);
  // Each one-second window of the source opens at a probe no earlier than the first.
  const qint64 windows = clock.elapsed() / 1000 + 1;
  EXPECT_GE(answers, settings.DiscoveryAnswersPerSecond);
  EXPECT_LE(answers, windows * settings.DiscoveryAnswersPerSecond) << "in " << clock.elapsed() << " ms";
}

// A flood past the read budget is left in the socket for the system to drop; once it
// stops, the instance answers and is found again.
TEST(DiscoveryTest, AFloodPastTheReadBudgetIsLeftUnreadAndDiscoveryRecovers) {
  TLanSettings settings = TestSettings();
  settings.DatagramsReadPerSecond = 100;
  TPeer ray(QStringLiteral("Ray"), settings);
  QUdpSocket flood;
  ASSERT_TRUE(flood.bind(QHostAddress(QHostAddress::LocalHost), 0));
  int answers = 0;
  QObject::connect(&flood, &QUdpSocket::readyRead, [&] {
    while (flood.hasPendingDatagrams()) {
      flood.receiveDatagram();
      ++answers;
    }
  });
  for (int i = 0; i < 5000; ++i) {
    flood.writeDatagram(Datagram(lan::TDatagramKind::Probe, QUuid::createUuid(), 1),
                        QHostAddress(QHostAddress::LocalHost), ray.Manager.DiscoveryPort());
    if (i % 500 == 499) RunFor(5);
  }
  RunFor(1200);
  EXPECT_LE(answers, 2 * settings.DiscoveryAnswersPerSecond);
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  EXPECT_TRUE(WaitUntil(
      [&] {
        ann.DiscoverAndPair();
        return ann.ProfileTexts().contains(QStringLiteral("Velloran1:Ray 42"));
      },
      5000));
}

// A listener that accepts connections and never answers, counting them.
struct TSilentListener {
  TSilentListener() {
    EXPECT_TRUE(Server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QObject::connect(&Server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = Server.nextPendingConnection()) {
        ++Accepted;
        MostOpen = std::max(MostOpen, ++Open);
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { --Open; });
      }
    });
  }
  QTcpServer Server;
  int Accepted = 0;
  int Open = 0;
  int MostOpen = 0;
};

// Every discovery of the window pairs with what it found; forged announcements naming
// one peer over and over, under one id or many, at one port or several, still make at
// most one connection to it at a time.
TEST(DiscoveryTest, ForgedAnnouncementsOpenOneConnectionPerPeer) {
  constexpr int kPorts = 4;
  const QUuid named = QUuid::createUuid();
  const struct {
    const char* name;
    bool freshIds;
    bool manyPorts;
  } cases[] = {
      {"one id, one port", false, false},
      {"a new id each time, one port", true, false},
      {"one id, several ports", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLanSettings settings = TestSettings();
    // The first connection stays open throughout.
    settings.HandshakeTimeoutMs = 60000;
    settings.StallTimeoutMs = 60000;
    TPeer ann(QStringLiteral("Ann"), settings);
    std::vector<std::unique_ptr<TSilentListener>> listeners;
    for (int i = 0; i < kPorts; ++i) listeners.push_back(std::make_unique<TSilentListener>());
    QUdpSocket forger;
    for (int round = 0; round < 3; ++round) {
      const int ended = ann.DiscoveriesEnded;
      ann.Manager.DiscoverManagers(200);
      for (int i = 0; i < 300; ++i) {
        const quint16 port = listeners[c.manyPorts ? i % kPorts : 0]->Server.serverPort();
        forger.writeDatagram(Datagram(lan::TDatagramKind::Announce, c.freshIds ? QUuid::createUuid() : named, port),
                             QHostAddress(QHostAddress::LocalHost), ann.Manager.DiscoveryPort());
      }
      ASSERT_TRUE(WaitUntil([&] { return ann.DiscoveriesEnded > ended; }));
      EXPECT_LE(ann.Found.size(), settings.MaxDiscoveredManagers);
      for (const TTetheringManagerInfo& manager : ann.Found) ann.Manager.PairManager(manager);
      RunFor(100);
    }
    int accepted = 0;
    int mostOpen = 0;
    for (const auto& listener : listeners) {
      accepted += listener->Accepted;
      mostOpen = std::max(mostOpen, listener->MostOpen);
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(mostOpen, 1);
  }
}

}  // namespace
}  // namespace velloran::test
