// What a hostile peer on the network cannot do to an instance: keep honest peers out
// with slow connections, fill the descriptor table with refused connections, exhaust
// memory with stalled transfers, hold the window's thread with a flood of profile
// lists, or write through a link in the receive folder; and what an honest sender hears, only once the receiver
// answered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>

#include "lantest.h"
#include "remoteresource.h"

namespace velloran::test {
namespace {

const QString kRay = QStringLiteral("Velloran1:Ray 42");

qint64 ResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

int OpenDescriptors() {
  return int(
      QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// A plain client socket that writes once, then neither reads nor closes until destroyed,
// as a hostile client leaves it.
class TUnreadClient {
 public:
  TUnreadClient(quint16 port, const QByteArray& bytes) : FFd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = FFd >= 0 && ::connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
  }
  ~TUnreadClient() {
    if (FFd >= 0) ::close(FFd);
  }
  TUnreadClient(const TUnreadClient&) = delete;
  TUnreadClient& operator=(const TUnreadClient&) = delete;
  bool Connected() const { return FConnected; }
  // What the server sent, without waiting; ended tells whether the server closed in order.
  QByteArray Take(bool& ended) const {
    QByteArray got;
    char buffer[4096];
    ended = false;
    for (;;) {
      const ssize_t n = ::recv(FFd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got.append(buffer, qsizetype(n));
      if (n <= 0) {
        ended = n == 0;
        return got;
      }
    }
  }

 private:
  int FFd;
  bool FConnected = false;
};

TEST(BoundsTest, SlowConnectionsDoNotKeepAnHonestPeerFromPairing) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  std::vector<std::unique_ptr<TRawClient>> slow;
  for (int i = 0; i < 64; ++i) slow.push_back(std::make_unique<TRawClient>(ray.Manager.TcpPort()));
  // One byte of a Hello per second from each.
  const QByteArray hello = lan::EncodeControlFrame(
      lan::TFrameKind::Hello, lan::EncodeHello({QUuid::createUuid(), lan::NewNonce(), 1, QByteArray(32, 'k'),
                                                QStringLiteral("Slow"), lan::kManagerText}));
  int sent = 0;
  QTimer trickle;
  QObject::connect(&trickle, &QTimer::timeout, [&] {
    for (auto& client : slow) client->Write(hello.mid(sent, 1));
    ++sent;
  });
  trickle.start(1000);
  RunFor(200);

  const int ended = ann.DiscoveriesEnded;
  ann.Manager.DiscoverManagers(100);
  ASSERT_TRUE(WaitUntil([&] { return ann.DiscoveriesEnded > ended; }));
  ASSERT_EQ(ann.Found.size(), 1);
  ann.Manager.PairManager(ann.Found.first());
  EXPECT_TRUE(WaitUntil([&] { return ann.ProfileTexts() == QStringList{kRay}; }, 2000))
      << ann.PairingFailures.join(u'\n').toStdString();
}

// Refused connections whose clients never read nor close give their descriptors back
// long before the stall time, after the reason went out; an honest peer then pairs.
TEST(BoundsTest, RefusedConnectionsFreeTheirDescriptors) {
  if (!QDir(QStringLiteral("/proc/self/fd")).exists()) GTEST_SKIP() << "no /proc/self/fd";
  const QByteArray badHello = lan::EncodeControlFrame(lan::TFrameKind::Hello, QByteArray(60, 'h'));
  const QByteArray oldHello = lan::EncodeControlFrame(lan::TFrameKind::Hello, QByteArray(60, 'h'), 1);
  const struct {
    const char* name;
    QByteArray sent;
    int maxPending;
    QString reason;  // "" when the connection is dropped without one
  } cases[] = {
      {"malformed hello", badHello, 1000, QStringLiteral("malformed hello")},
      {"old protocol", oldHello, 1000, lan::kOldProtocolReason},
      {"beyond the pending limit", {}, 4, {}},
  };
  constexpr int kClients = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLanSettings settings = TestSettings();
    settings.StallTimeoutMs = 60000;
    settings.HandshakeTimeoutMs = 60000;
    settings.MaxPendingPerAddress = c.maxPending;
    settings.MaxPendingConnections = c.maxPending;
    TPeer ann(QStringLiteral("Ann"), TestSettings());
    TPeer ray(QStringLiteral("Ray"), settings);
    RunFor(50);
    const int idle = OpenDescriptors();
    std::vector<std::unique_ptr<TUnreadClient>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<TUnreadClient>(ray.Manager.TcpPort(), c.sent));
      ASSERT_TRUE(clients.back()->Connected()) << i;
      if (i % 16 == 15) RunFor(10);  // lets the listener accept before its backlog fills
    }
    // The clients' own descriptors stay; the listener's go back to about idle.
    constexpr int kSlack = 16;
    int open = 0;
    EXPECT_TRUE(WaitUntil([&] { return (open = OpenDescriptors()) <= idle + kClients + kSlack; }, 10000))
        << open - idle - kClients << " more descriptors than idle";
    if (!c.reason.isEmpty()) {
      bool ended = false;
      EXPECT_TRUE(clients.front()->Take(ended).contains(c.reason.toUtf8()));
      EXPECT_TRUE(ended) << "the connection was reset instead of closed";
    }
    ann.DiscoverAndPair();
    EXPECT_EQ(ann.ProfileTexts(), QStringList{kRay});
  }
}

TEST(BoundsTest, StalledTransfersHoldLittleMemory) {
  TLanSettings settings = TestSettings();
  settings.StallTimeoutMs = 20000;
  settings.InMemoryLimit = TLanSettings{}.InMemoryLimit;
  TPeer ray(QStringLiteral("Ray"), settings);
  // Four paired peers: one may hold a quarter of the transfer slots.
  std::vector<std::pair<QUuid, std::unique_ptr<TRawClient>>> sessions;
  for (int i = 0; i < 4; ++i) {
    sessions.emplace_back(QUuid::createUuid(), std::make_unique<TRawClient>(ray.Manager.TcpPort()));
    ASSERT_TRUE(sessions.back().second->Pair(settings.Password, sessions.back().first));
  }
  const qint64 idle = ResidentKiB();

  // Half claim the in-memory limit and send all of it but one byte; half claim 16 MiB
  // and send half of it; then all stall.
  std::vector<std::unique_ptr<TRawClient>> stalled;
  const QByteArray small(int(settings.InMemoryLimit) - 1, 's');
  const QByteArray large(8 * 1024 * 1024, 'l');
  for (int i = 0; i < 20; ++i) {
    auto client = std::make_unique<TRawClient>(ray.Manager.TcpPort());
    const auto& [mallory, session] = sessions[size_t(i) % sessions.size()];
    client->Key = session->Key;  // the paired key: another one is refused as not paired
    ASSERT_TRUE(client->Authenticate(settings.Password, mallory)) << i;
    client->Write(lan::EncodeControlFrame(lan::TFrameKind::StreamTo, lan::EncodeUuid(ray.Profile.Identifier())));
    const qint64 claimed = i % 2 ? 16 * 1024 * 1024 : settings.InMemoryLimit;
    client->Write(lan::EncodeFrameHeader({lan::TFrameKind::Stream, 0, quint64(claimed)}) + (i % 2 ? large : small));
    stalled.push_back(std::move(client));
  }
  RunFor(2000);
  EXPECT_TRUE(std::all_of(stalled.begin(), stalled.end(), [](const auto& c) { return c->Connected(); }));
#if defined(__SANITIZE_ADDRESS__)
  (void)idle;  // AddressSanitizer's shadow memory and quarantine make the resident size meaningless
#else
  EXPECT_LT(ResidentKiB() - idle, 64 * 1024);
#endif
}

// One paired peer's stalled transfers take at most a quarter of the receiver's slots, and
// connections that paired and then sat idle are closed at the handshake limit: another
// peer at the same address then still sends.
TEST(BoundsTest, OnePeerCannotTakeEveryTransferSlotOrConnection) {
  TLanSettings settings = TestSettings();
  settings.StallTimeoutMs = 20000;
  settings.HandshakeTimeoutMs = 1000;
  TPeer ray(QStringLiteral("Ray"), settings);
  const QUuid mallory = QUuid::createUuid();
  TRawClient session(ray.Manager.TcpPort());
  ASSERT_TRUE(session.Pair(settings.Password, mallory));
  const auto authenticated = [&] {
    auto client = std::make_unique<TRawClient>(ray.Manager.TcpPort());
    client->Key = session.Key;
    EXPECT_TRUE(client->Authenticate(settings.Password, mallory));
    return client;
  };
  std::vector<std::unique_ptr<TRawClient>> stalled;
  for (int i = 0; i < settings.MaxIncomingTransfers; ++i) {
    auto client = authenticated();
    client->Write(lan::EncodeControlFrame(lan::TFrameKind::StreamTo, lan::EncodeUuid(ray.Profile.Identifier())));
    client->Write(lan::EncodeFrameHeader({lan::TFrameKind::Stream, 0, 1000}) + QByteArray(10, 's'));
    stalled.push_back(std::move(client));
  }
  std::vector<std::unique_ptr<TRawClient>> idle;
  for (int i = 0; i < settings.MaxPendingPerAddress; ++i) idle.push_back(authenticated());
  RunFor(300);
  const auto open = [](const auto& clients) {
    return std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->Connected(); });
  };
  EXPECT_EQ(open(stalled), settings.MaxIncomingTransfers / 4);
  EXPECT_TRUE(WaitUntil([&] { return open(idle) == 0; }, 3 * settings.HandshakeTimeoutMs));

  TPeer ann(QStringLiteral("Ann"), TestSettings());
  ann.DiscoverAndPair();
  QTemporaryDir source;
  const QString clip = QDir(source.path()).filePath(QStringLiteral("clip.mp4"));
  WriteFile(clip, QByteArray(1000, 'c'));
  QString error;
  EXPECT_TRUE(ann.SendFileAndWait(ann.RemoteProfile(kRay), QStringLiteral("Fileclip.mp4 - Ann"), clip, &error))
      << error.toStdString();
}

// A paired peer floods profile lists. The handler (the window's peer list) hears of them
// at most once per event-loop turn: a marker posted by one update is delivered before the
// next update. The list kept is the last one sent, cut at the profile limit.
TEST(BoundsTest, AProfileListFloodReachesTheHandlerOncePerTurn) {
  const TLanSettings settings = TestSettings();
  TPeer ray(QStringLiteral("Ray"), settings);
  TRawClient flooder(ray.Manager.TcpPort());
  ASSERT_TRUE(flooder.Pair(settings.Password, QUuid::createUuid()));
  RunFor(50);  // the pairing's own update

  int updates = 0;
  int markersPending = 0;
  int updatesInOneTurn = 0;
  QObject markers;
  ray.Manager.OnEndProfilesDiscovery = [&](TTetheringManager&, const TTetheringProfileInfoList&) {
    ++updates;
    if (markersPending > 0) ++updatesInOneTurn;
    ++markersPending;
    QMetaObject::invokeMethod(
        &markers, [&] { --markersPending; }, Qt::QueuedConnection);
  };
  // The longest gap of a timer ticking every 5 ms on this (the window's) thread, for
  // the record.
  QElapsedTimer sinceTick;
  qint64 longestGapMs = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });

  constexpr int kLists = 3000;
  constexpr int kEntries = 40;
  QList<QUuid> ids;
  for (int i = 0; i < kEntries; ++i) ids << QUuid::createUuid();
  const auto list = [&](int n) {
    QList<lan::TProfileEntry> entries;
    for (int i = 0; i < kEntries; ++i) entries.append({ids[i], QStringLiteral("Velloran1:Flood %1-%2").arg(n).arg(i)});
    return entries;
  };
  QByteArray frames;
  for (int n = 0; n < kLists; ++n)
    frames += lan::EncodeControlFrame(lan::TFrameKind::Profiles, lan::EncodeProfiles(list(n)));
  QStringList last;
  for (const lan::TProfileEntry& entry : list(kLists - 1).mid(0, settings.MaxProfilesPerManager)) last << entry.Text;

  flooder.Write(frames);  // sealed on this thread too: the ticks start after it
  sinceTick.start();
  ticker.start(5);
  EXPECT_TRUE(WaitUntil([&] { return ray.ProfileTexts() == last; }, 30000));
  ticker.stop();
  RunFor(20);
  EXPECT_GT(updates, 0);
  EXPECT_EQ(updatesInOneTurn, 0) << "of " << updates << " updates";
  EXPECT_EQ(ray.ProfileTexts(), last);
  ::testing::Test::RecordProperty("LongestTickGapMs", int(longestGapMs));
}

// A link planted in the receive folder under the name being saved is never followed.
TEST(BoundsTest, APlantedLinkIsNotFollowed) {
  const struct {
    TNameClash clash;
    bool inMemory;
    QString savedAs;
  } cases[] = {
      {TNameClash::Replace, true, QStringLiteral("clip.mp4")},
      {TNameClash::Replace, false, QStringLiteral("clip.mp4")},
      {TNameClash::KeepBoth, true, QStringLiteral("clip (2).mp4")},
      {TNameClash::KeepBoth, false, QStringLiteral("clip (2).mp4")},
  };
  for (const auto& c : cases) {
    QTemporaryDir outside, folder;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("victim"));
    WriteFile(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, QDir(folder.path()).filePath(QStringLiteral("clip.mp4"))));
    std::shared_ptr<TRemoteResource> resource =
        std::make_shared<TRemoteResource>(QStringLiteral("Fileclip.mp4 - M"), QByteArray("payload"));
    if (!c.inMemory) {
      ASSERT_TRUE(resource->MoveToDisk(folder.path()));
    }
    QString saved, error;
    ASSERT_TRUE(resource->SaveInto(folder.path(), QStringLiteral("clip.mp4"), c.clash, &saved, &error))
        << error.toStdString();
    EXPECT_EQ(saved, c.savedAs);
    EXPECT_EQ(ReadFile(victim), QByteArray("precious"));
    const QFileInfo result(QDir(folder.path()).filePath(saved));
    EXPECT_FALSE(result.isSymLink());
    EXPECT_EQ(ReadFile(result.filePath()), QByteArray("payload"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
              c.clash == TNameClash::KeepBoth ? 2 : 1);
  }
}

// The sender hears the outcome only once the receiver answered, however long that takes.
TEST(BoundsTest, TheSenderHearsTheReceiversAnswer) {
  TPeer ann(QStringLiteral("Ann"), TestSettings());
  TPeer ray(QStringLiteral("Ray"), TestSettings());
  ann.DiscoverAndPair();
  const TTetheringProfileInfo toRay = ann.RemoteProfile(kRay);
  ray.HoldAnswers = true;
  QTemporaryDir source;
  const QString clip = QDir(source.path()).filePath(QStringLiteral("clip.mp4"));
  const struct {
    qsizetype size;
    bool save;
    bool ok;
    QString error;
  } cases[] = {
      {1000, true, true, {}},
      {300 * 1024, true, true, {}},
      {1000, false, false, kDeclinedReason},
      {300 * 1024, false, false, kDeclinedReason},
  };
  for (const auto& c : cases) {
    WriteFile(clip, QByteArray(c.size, 'c'));
    std::optional<std::pair<bool, QString>> outcome;
    ann.Profile.OnSendFinished = [&](TTetheringAppProfile&, qint64, bool ok, const QString& error) {
      outcome = {ok, error};
    };
    ann.Profile.SendFile(toRay, QStringLiteral("Fileclip.mp4 - Ann"), clip);
    ASSERT_TRUE(WaitUntil([&] { return ray.Held.size() == 1; }));
    RunFor(3 * ray.Manager.Settings().StallTimeoutMs / 2);  // longer than the stall time
    EXPECT_FALSE(outcome.has_value()) << c.size;
    if (c.save) {
      EXPECT_TRUE(ray.Held.front()->SaveInto(ray.Folder.path(), QStringLiteral("clip.mp4"), TNameClash::Replace));
    } else {
      ray.Held.front()->Decline();
    }
    ray.Held.clear();
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); })) << c.size;
    EXPECT_EQ(outcome->first, c.ok) << c.size;
    EXPECT_EQ(outcome->second, c.error) << c.size;
  }
}

}  // namespace
}  // namespace velloran::test
