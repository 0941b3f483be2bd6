/*
 * Finds other managers on the local network by UDP probes and announcements, pairs with them over
 * TCP, and keeps one session connection per paired manager, routing incoming stream connections to
 * the registered application profiles. DiscoverManagers sends probes; ReadDatagrams answers
 * others' probes and collects announcements into FFound until the discovery timer runs
 * FinishDiscovery. PairManager opens an outgoing connection tracked in FPairing, while accepted
 * connections wait in FUnrouted until their first control frame makes them a session (Profiles) or
 * hands them to a profile (StreamTo). Every pairing that uses the password passes AdmitPairing and
 * then PairingFinished, which feed the throttle and let pairings of one discovery go one at a
 * time. Most handler events are queued through Post, so they run on a later turn of the event
 * loop.
 */
#include "tetheringmanager.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "failuretext.h"
#include "lanconnection.h"
#include "lanprotocol.h"
#include "localkey.h"
#include "tetheringappprofile.h"

namespace velloran {

using lan::TFrameKind;

// The key starts out ephemeral and is replaced only by SetDataFolder; the probe gate is built from
// the per-source, overall probe and overall datagram read rates.
TTetheringManager::TTetheringManager(TLanSettings settings, QObject* parent)
    : QObject(parent),
      FSettings(std::move(settings)),
      FScope(TLanScope::FromSettings(FSettings)),
      FText(lan::kManagerText),
      FIdentifier(QUuid::createUuid()),
      FKey(lan::TLocalKey::Ephemeral()),
      FProbeGate(FSettings.ProbesReadPerSourcePerSecond, FSettings.ProbesReadPerSecond,
                 FSettings.DatagramsReadPerSecond) {
  // The clock must run before any elapsed time is read: the probe gate, the answer windows and
  // FNow all measure in its milliseconds.
  FClock.start();
  FNow = [this] { return FClock.elapsed(); };
  // Single shot: a discovery ends once at its timeout, and a new DiscoverManagers call restarts
  // the timer, ending the previous round early.
  FDiscoveryTimer.setSingleShot(true);
  connect(&FDiscoveryTimer, &QTimer::timeout, this, [this] { FinishDiscovery(); });
}

// Profiles are told first; SetEnabled(false) then finishes and drops every connection and deletes
// both sockets.
TTetheringManager::~TTetheringManager() {
  for (TTetheringAppProfile* profile : FProfiles) profile->ManagerGone();
  SetEnabled(false);
}

// Repeating the current state returns true at once. Disabling always succeeds; enabling fails only
// when the TCP server cannot listen, while a missing discovery port only warns.
bool TTetheringManager::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return true;
  if (!enabled) {
    FEnabled = false;
    FDiscoveryTimer.stop();
    // The tables are emptied before any connection is closed, and OnClosed is cleared, so closing
    // neither re-enters SessionClosed nor posts OnPairingFailed or OnRemoteManagerShutdown.
    auto sessions = std::exchange(FSessions, {});
    for (auto& [id, session] : sessions) {
      session.Connection->OnClosed = nullptr;
      session.Connection->Finish();
      Drop(session.Connection);
    }
    // Connections not yet routed and outgoing pairings are aborted rather than finished.
    QList<TLanConnection*> pending = std::exchange(FUnrouted, {});
    pending += std::exchange(FPairing, {}).keys();
    for (TLanConnection* connection : pending) {
      connection->OnClosed = nullptr;
      connection->Abort(QStringLiteral("the manager was disabled"));
      Drop(connection);
    }
    delete FServer;
    FServer = nullptr;
    delete FDiscovery;
    FDiscovery = nullptr;
    return true;
  }
  FServer = new QTcpServer(this);
  FServer->setProxy(QNetworkProxy::NoProxy);  // peers are on the local network
  // Port 0 lets the system choose a free port; TcpPort reports the one chosen.
  if (!FServer->listen(FScope.ListenAddress(), 0)) {
    qWarning("LAN service: cannot listen: %s", qPrintable(FServer->errorString()));
    delete FServer;
    FServer = nullptr;
    return false;
  }
  connect(FServer, &QTcpServer::newConnection, this, [this] { AcceptConnections(); });
  // The manager is enabled even without a discovery socket; DiscoveryPort then returns 0 and
  // DiscoverManagers sends nothing.
  if (!OpenDiscoverySocket()) qWarning("LAN service: no free discovery port; this instance cannot be found");
  FEnabled = true;
  return true;
}

// A key that fails to load leaves the current key (the ephemeral one) in use, while the pins are
// replaced in every case. Returns true only when neither reported a problem; the problems are
// joined with "; ".
bool TTetheringManager::SetDataFolder(const QString& folder, QString* error) {
  QString keyError;
  auto key = lan::TLocalKey::LoadOrCreate(folder, &keyError);
  if (key) FKey = std::move(key);
  QString pinsReport;
  FPins = lan::TPeerPins(folder, &pinsReport);
  QStringList problems;
  if (!keyError.isEmpty()) problems << keyError + QStringLiteral("; this run uses a key of its own");
  if (!pinsReport.isEmpty()) problems << pinsReport;
  for (const QString& problem : problems) qWarning("LAN service: %s", qPrintable(problem));
  if (error) *error = problems.join(QStringLiteral("; "));
  return problems.isEmpty();
}

QByteArray TTetheringManager::PublicKey() const { return FKey->PublicKey(); }

QString TTetheringManager::Fingerprint() const { return lan::Fingerprint(FKey->PublicKey()); }

QString TTetheringManager::FailedPairingNotice(const QHostAddress& address) {
  return QStringLiteral("A device at %1 failed to pair (wrong password?)").arg(address.toString());
}

const QString TTetheringManager::kHeldReason =
    QStringLiteral("too many pairings failed lately: devices not paired before wait");
const QString TTetheringManager::kNotTriedReason = QStringLiteral("not tried: another pairing of this search failed");
const QString TTetheringManager::kKeyHeldReason =
    QStringLiteral("not tried: pairings under this device's key failed lately (wrong password?)");

// An empty result means no notice: held pairings are reported once through HeldPairingsNotice, and
// pairings not tried follow another failure already reported.
QString TTetheringManager::FailedOutgoingPairingNotice(const TTetheringManagerInfo& manager, const QString& reason) {
  if (reason == kHeldReason || reason == kNotTriedReason) return {};
  return QStringLiteral("Could not pair with %1: %2")
      .arg(lan::PeerText(manager.UserName, manager.PublicKey, manager.Address), reason);
}

QString TTetheringManager::HeldPairingsNotice(const TTetheringManagerInfo& manager) {
  return QStringLiteral("Pairing with %1 waits: %2 or more pairings failed in the last 10 minutes (wrong password?)")
      .arg(lan::PeerText(manager.UserName, manager.PublicKey, manager.Address))
      .arg(lan::TPairingThrottle::kFreeFailures);
}

quint16 TTetheringManager::TcpPort() const { return FServer ? FServer->serverPort() : 0; }

quint16 TTetheringManager::DiscoveryPort() const { return FDiscovery ? FDiscovery->localPort() : 0; }

// Tries DiscoveryPort, DiscoveryPort + 1, and so on for DiscoveryPortCount ports, keeping the
// first that binds; with port 5000 and a count of 3 it tries 5000 to 5002. Each socket that fails
// to bind is deleted by its unique_ptr; a count of 0 returns false.
bool TTetheringManager::OpenDiscoverySocket() {
  for (int i = 0; i < FSettings.DiscoveryPortCount; ++i) {
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    if (socket->bind(FScope.ListenAddress(), quint16(FSettings.DiscoveryPort + i))) {
      FDiscovery = socket.release();
      FDiscovery->setParent(this);
      connect(FDiscovery, &QUdpSocket::readyRead, this, [this] { ReadDatagrams(); });
      return true;
    }
  }
  return false;
}

// Quietly does nothing without a discovery socket or when the scope forbids the address.
void TTetheringManager::SendDatagram(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
  if (!FDiscovery || !FScope.MaySendTo(address)) return;
  FDiscovery->writeDatagram(datagram, address, port);
}

// When disabled, an empty end of discovery is still posted, so the handler always gets exactly one
// end per call.
void TTetheringManager::DiscoverManagers(int timeoutMs) {
  if (!FEnabled) {
    Post([this] {
      if (OnEndManagersDiscovery) OnEndManagersDiscovery(*this, {});
    });
    return;
  }
  FFound.clear();
  // A new round makes pairings tagged with an earlier round count as not tried in DiscoveryTurn.
  ++FRound;
  FRoundManagers.clear();
  FRoundFailed = false;
  const QByteArray probe =
      lan::EncodeDatagram({lan::TDatagramKind::Probe, lan::kVersion, FIdentifier, TcpPort(), FText});
  for (const QHostAddress& target : FScope.DiscoveryTargets(FSettings.DiscoveryTargets)) {
    for (int i = 0; i < FSettings.DiscoveryPortCount; ++i) {
      const quint16 port = quint16(FSettings.DiscoveryPort + i);
      // The instance's own discovery port is skipped only in a loopback-only scope; otherwise
      // every port of every target gets the probe.
      if (port != DiscoveryPort() || !FScope.LoopbackOnly()) SendDatagram(probe, target, port);
    }
  }
  // A negative timeout means the configured DiscoveryTimeMs.
  FDiscoveryTimer.start(timeoutMs >= 0 ? timeoutMs : FSettings.DiscoveryTimeMs);
}

void TTetheringManager::ReadDatagrams() {
  // The kind byte is peeked before decoding, so unwanted datagrams cost no decoding.
  constexpr qint64 kKindAt = 5;  // after the magic and the version
  // One byte beyond the maximum lets a datagram longer than kMaxDatagramBytes arrive with more
  // bytes than that, not look like an exact fit.
  char bytes[lan::kMaxDatagramBytes + 1];
  while (FDiscovery && FDiscovery->hasPendingDatagrams()) {
    // Over the read rate, reading stops and datagrams stay queued in the socket; FReadsPaused
    // keeps a single retry timer, which clears the flag and reads again once the gate renews.
    if (!FProbeGate.MayRead(FClock.elapsed())) {
      if (!FReadsPaused) {
        FReadsPaused = true;
        QTimer::singleShot(FProbeGate.ReadsRenewIn(FClock.elapsed()), this, [this] {
          FReadsPaused = false;
          ReadDatagrams();
        });
      }
      return;
    }
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 size = FDiscovery->readDatagram(bytes, sizeof bytes, &sender, &senderPort);
    // A failed read or a sender outside the scope is skipped, and the loop reads on.
    if (size < 0 || !FScope.MayAcceptFrom(sender)) continue;
    // Dropped unread: announcements while no discovery runs, probes past the rate.
    const bool announce = size > kKindAt && bytes[kKindAt] == char(lan::TDatagramKind::Announce);
    // Announcements are read only while a discovery runs; every other datagram must pass the
    // per-sender probe rate.
    if (announce ? !FDiscoveryTimer.isActive() : !FProbeGate.Admit(sender, FClock.elapsed())) continue;
    const auto datagram = lan::DecodeDatagram(QByteArray::fromRawData(bytes, qsizetype(size)));
    // Undecodable datagrams and our own (for example a broadcast heard back) are ignored.
    if (!datagram || datagram->ManagerId == FIdentifier) continue;
    if (datagram->Kind == lan::TDatagramKind::Probe) {
      if (!MayAnswerProbe(sender)) continue;
      // In the probe's version: an old peer then finds us and learns why it cannot pair.
      SendDatagram(
          lan::EncodeDatagram({lan::TDatagramKind::Announce, datagram->Version, FIdentifier, TcpPort(), FText}), sender,
          senderPort);
      continue;
    }
    // Anything but a probe is collected only during a discovery.
    if (!FDiscoveryTimer.isActive()) continue;
    const TTetheringManagerInfo info{
        datagram->ManagerId, datagram->ManagerText, sender, datagram->TcpPort, {}, {}, lan::TPeerTrust::NewDevice};
    // Managers are deduplicated by identifier, the first answer winning, and the list stops
    // growing at MaxDiscoveredManagers.
    const auto known = std::find_if(FFound.begin(), FFound.end(),
                                    [&](const auto& m) { return m.ManagerIdentifier == info.ManagerIdentifier; });
    if (known == FFound.end() && FFound.size() < FSettings.MaxDiscoveredManagers) FFound.append(info);
  }
}

// At most DiscoveryAnswersPerSecond answers per source address and second; the table of
// addresses is bounded too, so a flood of forged sources costs little.
bool TTetheringManager::MayAnswerProbe(const QHostAddress& address) {
  constexpr qint64 kWindowMs = 1000;
  constexpr qsizetype kMaxAddresses = 1024;
  const qint64 now = FClock.elapsed();
  // The table is pruned only when full. If expired windows free no room, a new address gets no
  // answer, while addresses already in the table are still counted.
  if (FAnswers.size() >= kMaxAddresses) {
    FAnswers.removeIf([now](const auto& entry) { return now - entry.value().StartMs >= kWindowMs; });
    if (FAnswers.size() >= kMaxAddresses && !FAnswers.contains(address)) return false;
  }
  TAnswerWindow& window = FAnswers[address];
  // A window opens at the first answer and restarts after 1000 ms. With DiscoveryAnswersPerSecond
  // 3, the fourth probe from one address within a second makes Count 4 and is refused.
  if (window.Count == 0 || now - window.StartMs >= kWindowMs) window = {now, 0};
  return ++window.Count <= FSettings.DiscoveryAnswersPerSecond;
}

// The found managers are handed over and FFound is emptied; their identifiers stay in
// FRoundManagers so PairManager can tag a pairing with this round.
void TTetheringManager::FinishDiscovery() {
  const TTetheringManagerInfoList found = std::exchange(FFound, {});
  for (const TTetheringManagerInfo& manager : found) FRoundManagers.insert(manager.ManagerIdentifier);
  if (OnEndManagersDiscovery) OnEndManagersDiscovery(*this, found);
}

// A fresh identity is built for each connection; the QPointer lets its callbacks outlive the
// manager, then giving an empty password and refusing pairing with -1.
TLanIdentity TTetheringManager::ConnectionIdentity() {
  TLanIdentity identity;
  identity.ManagerId = FIdentifier;
  identity.ManagerText = FText;
  identity.TcpPort = TcpPort();
  identity.UserName = FUserName;
  identity.Key = FKey;
  const QPointer<TTetheringManager> alive(this);
  // Asked when a pairing uses the password: connections keep no copy of it.
  identity.Password = [this, alive] { return alive ? FSettings.Password : QString(); };
  // The client password starts as the configured one, and OnRequestManagerPassword may replace it
  // for the given remote identifier.
  identity.ClientPassword = [this, alive](const QUuid& remoteId, const QString&) {
    if (!alive) return QString();
    QString answer = FSettings.Password;
    if (OnRequestManagerPassword) OnRequestManagerPassword(*this, remoteId.toString(QUuid::WithoutBraces), answer);
    return answer;
  };
  identity.AdmitPairing = [this, alive](TLanConnection& connection) { return alive ? AdmitPairing(connection) : -1; };
  identity.PairingFinished = [this, alive](TLanConnection& connection, bool ok) {
    if (alive) PairingFinished(connection, ok);
  };
  identity.Limits = {FSettings.MaxStreamBytes, FSettings.MaxDescriptionBytes};
  identity.StallTimeoutMs = FSettings.StallTimeoutMs;
  // The connection's read buffer holds four chunks.
  identity.ReadBufferBytes = qint64(FSettings.ChunkBytes) * 4;
  return identity;
}

// Both sides ask here before a pairing uses the password, with the peer's Hello known.
qint64 TTetheringManager::AdmitPairing(TLanConnection& connection) {
  const qint64 now = Now();
  // Once the throttle's budget is free again, the next held spell may be told again through
  // TellHeld.
  if (!FThrottle.BudgetSpent(now)) FHeldTold = false;
  const QByteArray& key = connection.Remote().PublicKey;
  const lan::TPairingAttempt attempt{connection.PeerAddress().toString(), key, FPins.HoldsKey(key)};
  const auto pairing = FPairing.find(&connection);
  // Discovered means an outgoing pairing tagged with a discovery round; incoming and directly
  // requested pairings have no turn to wait for.
  const bool discovered = pairing != FPairing.end() && pairing->Round != 0;
  if (pairing != FPairing.end()) {
    pairing->Pinned = attempt.Pinned;
    // Marked Held first: it stays so unless it is admitted below, and a held pairing is asked
    // again by PostDiscoveryTurns.
    pairing->Stage = TStage::Held;
  }
  // Each discovered pairing that asks here queues one more pass over the held ones.
  if (discovered) PostDiscoveryTurns();
  // Keys travel in clear: a device may announce a pinned one. Once pairings under it
  // failed past the free ones, discoveries leave it untried until one succeeds.
  if (discovered && attempt.Pinned && FThrottle.KeyFailures(key) >= lan::TPairingThrottle::kFreeFailures) {
    connection.Abort(kKeyHeldReason);
    return -1;
  }
  // Both Hold and Closed return -1; only Closed has aborted the connection, while a held one waits
  // for ResumePairing.
  if (discovered && !attempt.Pinned && DiscoveryTurn(connection) != TTurn::Go) return -1;
  // A positive delay from the throttle is passed back to the caller; TellHeld is called only for
  // unpinned keys while the budget is spent.
  const qint64 delay = FThrottle.Admit(attempt, now);
  if (delay > 0) {
    if (!attempt.Pinned && FThrottle.BudgetSpent(now)) TellHeld(connection);
    return delay;
  }
  // The attempt is kept for PairingFinished, and an outgoing pairing gets a fresh time limit, so
  // the time it was held does not count.
  FAdmitted.insert(&connection, attempt);
  const auto admitted = FPairing.find(&connection);
  if (admitted != FPairing.end()) {
    admitted->Stage = TStage::Admitted;
    LimitPairingTime(&connection);
  }
  return 0;
}

void TTetheringManager::PairingFinished(TLanConnection& connection, bool ok) {
  const auto admitted = FAdmitted.find(&connection);
  // Attempts never admitted are not counted, and erasing the entry makes a second finish of the
  // same connection count nothing.
  if (admitted == FAdmitted.end()) return;
  const lan::TPairingAttempt attempt = admitted.value();
  FAdmitted.erase(admitted);
  const bool newBurst = FThrottle.Finish(attempt, ok, Now());
  const auto pairing = FPairing.find(&connection);
  // A pairing that went through still holds the discovery's turn until its profiles came.
  if (!ok && pairing != FPairing.end() && pairing->Round != 0 && pairing->Round == FRound) FRoundFailed = true;
  // The failure notice is posted only for failed incoming (server side) attempts that start a new
  // burst in the throttle, once per burst.
  if (ok || !newBurst || connection.Role() != TLanConnection::TRole::Server) return;
  const QHostAddress address = connection.PeerAddress();
  Post([this, address] {
    if (OnPairingAttemptFailed) OnPairingAttemptFailed(*this, address);
  });
}

// A device not paired before that a discovery found waits for the discovery's pinned
// devices and for those found before it, and is left untried once a pairing of the
// discovery failed, or while the throttle's budget is spent: through discovery no more
// guesses are tested than the budget allows, however many devices answer.
TTetheringManager::TTurn TTetheringManager::DiscoveryTurn(TLanConnection& connection) {
  const TPairing own = FPairing.value(&connection);
  QString untried;
  // A pairing from an earlier round, or one after a failure of this round, is closed with the
  // not-tried reason; a spent budget closes it with the held reason.
  if (own.Round != FRound || FRoundFailed) {
    untried = kNotTriedReason;
  } else if (FThrottle.BudgetSpent(Now())) {
    TellHeld(connection);
    untried = kHeldReason;
  }
  if (!untried.isEmpty()) {
    connection.Abort(untried);
    return TTurn::Closed;
  }
  // It waits while another pairing of the same round is connecting, admitted, or held and started
  // earlier. With orders 3 and 5 both held and none connecting or admitted, 5 holds and 3 goes.
  for (auto other = FPairing.cbegin(); other != FPairing.cend(); ++other) {
    if (other.key() == &connection || other->Round != own.Round) continue;
    if (other->Stage == TStage::Connecting || other->Stage == TStage::Admitted ||
        (other->Stage == TStage::Held && other->Order < own.Order)) {
      return TTurn::Hold;
    }
  }
  return TTurn::Go;
}

// Asks the held pairings of discoveries again, in the order they were started.
void TTetheringManager::PostDiscoveryTurns() {
  // Coalesced: however many ask, one pass is queued until it runs.
  if (FTurnsPending) return;
  FTurnsPending = true;
  Post([this] {
    FTurnsPending = false;
    // The held pairings are collected before any resumes, since resuming can change FPairing, and
    // they resume in the order they were started.
    std::vector<std::pair<quint64, TLanConnection*>> held;
    for (auto pairing = FPairing.cbegin(); pairing != FPairing.cend(); ++pairing) {
      if (pairing->Round != 0 && pairing->Stage == TStage::Held) held.emplace_back(pairing->Order, pairing.key());
    }
    std::sort(held.begin(), held.end());
    // A resumed pairing may end others; they are deleted later, never here.
    for (const auto& [order, connection] : held) connection->ResumePairing();
  });
}

void TTetheringManager::TellHeld(TLanConnection& connection) {
  // Told once per held spell; AdmitPairing clears FHeldTold when the budget is free.
  if (FHeldTold) return;
  FHeldTold = true;
  const TTetheringManagerInfo device = Announced(connection, FPairing.value(&connection).Manager);
  Post([this, device] {
    if (OnPairingsHeld) OnPairingsHeld(*this, device);
  });
}

// The manager with the user name and key its Hello announced (not proven before pairing).
TTetheringManagerInfo TTetheringManager::Announced(const TLanConnection& connection,
                                                   TTetheringManagerInfo manager) const {
  // Without a key in the Hello (none seen yet) only the address is filled in.
  if (manager.Address.isNull()) manager.Address = connection.PeerAddress();
  const lan::THello& remote = connection.Remote();
  if (remote.PublicKey.isEmpty()) return manager;
  if (manager.ManagerIdentifier.isNull()) manager.ManagerIdentifier = remote.ManagerId;
  manager.UserName = remote.UserName;
  manager.PublicKey = remote.PublicKey;
  return manager;
}

void TTetheringManager::PairManager(const TTetheringManagerInfo& manager) {
  // Failures are posted, never reported from inside this call.
  auto fail = [this, manager](const QString& reason) {
    Post([this, manager, reason] {
      if (OnPairingFailed) OnPairingFailed(*this, manager, reason);
    });
  };
  if (!FEnabled) return fail(QStringLiteral("the manager is not enabled"));
  if (manager.ManagerText != lan::kManagerText) return fail(QStringLiteral("not a Velloran manager"));
  if (manager.ManagerIdentifier == FIdentifier) return fail(QStringLiteral("a manager does not pair with itself"));
  // Already paired: no new connection, only a fresh list of remote profiles.
  if (FSessions.count(manager.ManagerIdentifier)) {
    Post([this] {
      if (OnEndProfilesDiscovery) OnEndProfilesDiscovery(*this, RemoteProfiles());
    });
    return;
  }
  // AlreadyPairing refuses a second pairing to the same identifier or the same address and port.
  if (AlreadyPairing(manager)) return fail(QStringLiteral("already pairing with that device"));
  auto* connection = new TLanConnection(FScope, manager.Address, manager.Port, ConnectionIdentity(), this);
  connection->SetKnownPeer(manager.UserName, manager.PublicKey);
  FPairing.insert(connection,
                  {manager, FNextPairing++, FRoundManagers.contains(manager.ManagerIdentifier) ? FRound : 0});
  WatchPairing(connection, manager);
}

// One connection per peer at a time: forged announcements cannot make us open more.
bool TTetheringManager::AlreadyPairing(const TTetheringManagerInfo& manager) const {
  return std::any_of(FPairing.cbegin(), FPairing.cend(), [&](const TPairing& pairing) {
    const TTetheringManagerInfo& target = pairing.Manager;
    return target.ManagerIdentifier == manager.ManagerIdentifier ||
           (target.Address.isEqual(manager.Address) && target.Port == manager.Port);
  });
}

namespace {
QString OverTimeReason(const TLanConnection& connection) {
  // Separates a connection that paired but was never routed from one still pairing.
  return connection.Authenticated() ? QStringLiteral("idle after pairing") : QStringLiteral("pairing took too long");
}
}  // namespace

// An accepted connection that is neither a session nor a transfer by then is closed,
// paired or not.
void TTetheringManager::LimitHandshakeTime(TLanConnection* connection) {
  // The timer lives on the connection, so it never fires after the connection is deleted, and it
  // aborts only a connection still unrouted.
  QTimer::singleShot(FSettings.HandshakeTimeoutMs, connection, [this, connection] {
    if (FUnrouted.contains(connection)) connection->Abort(OverTimeReason(*connection));
  });
}

// The same for a pairing we started, until the peer's profiles came; the time it was held
// back here does not count.
void TTetheringManager::LimitPairingTime(TLanConnection* connection) {
  // Each call bumps the pairing's timer generation, so an earlier timer finds a mismatch and does
  // nothing; a held pairing is not aborted and gets a new timer when admitted.
  const quint64 timer = ++FPairing[connection].Timer;
  QTimer::singleShot(FSettings.HandshakeTimeoutMs, connection, [this, connection, timer] {
    const auto pairing = FPairing.constFind(connection);
    if (pairing == FPairing.cend() || pairing->Timer != timer || pairing->Stage == TStage::Held) return;
    connection->Abort(OverTimeReason(*connection));
  });
}

void TTetheringManager::WatchPairing(TLanConnection* connection, const TTetheringManagerInfo& manager) {
  LimitPairingTime(connection);
  // The client sends its profiles first once authenticated; the server answers in WatchIncoming.
  connection->OnAuthenticated = [this, connection] {
    connection->SendControl(TFrameKind::Profiles, LocalProfilesPayload());
  };
  connection->OnControlFrame = [this, connection](TFrameKind kind, const QByteArray& payload) {
    if (kind != TFrameKind::Profiles) {
      connection->Refuse(QStringLiteral("unexpected frame"));
      return false;
    }
    // Leaving FPairing hands the connection to the session, and the pairings it held get their
    // turn.
    FPairing.remove(connection);
    PostDiscoveryTurns();
    return ReceiveProfiles(connection, payload);
  };
  // A closed pairing frees its place and its turn; the failure is reported with the announced name
  // and key.
  connection->OnClosed = [this, connection, manager](const QString& reason) {
    FPairing.remove(connection);
    Drop(connection);
    PostDiscoveryTurns();
    // A session opened by the other side at the same time may have taken its place.
    if (FSessions.count(manager.ManagerIdentifier)) return;
    const TTetheringManagerInfo failed = Announced(*connection, manager);
    Post([this, failed, reason] {
      if (OnPairingFailed) OnPairingFailed(*this, failed, reason);
    });
  };
}

void TTetheringManager::AcceptConnections() {
  while (FServer && FServer->hasPendingConnections()) {
    QTcpSocket* socket = FServer->nextPendingConnection();
    // Connections from outside the scope, or for which no room can be made, are aborted and
    // deleted later.
    if (!FScope.MayAcceptFrom(socket->peerAddress()) || !MakeRoomFor(socket->peerAddress())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    WatchIncoming(new TLanConnection(socket, ConnectionIdentity(), this));
  }
}

// When the new connection's address or the whole table is full, the oldest connection
// still pairing (of that address, then of any) makes room; false when none can.
bool TTetheringManager::MakeRoomFor(const QHostAddress& address) {
  // Only unauthenticated connections are displaced. With MaxPendingPerAddress 2 and two pairing
  // connections already from an address, a third aborts the older of the two.
  const auto fromAddress = [&address](TLanConnection* c) { return c->PeerAddress().isEqual(address); };
  if (std::count_if(FUnrouted.cbegin(), FUnrouted.cend(), fromAddress) >= FSettings.MaxPendingPerAddress &&
      !DropOldestPairing(fromAddress)) {
    return false;
  }
  return FUnrouted.size() < FSettings.MaxPendingConnections || DropOldestPairing([](TLanConnection*) { return true; });
}

bool TTetheringManager::DropOldestPairing(const std::function<bool(TLanConnection*)>& among) {
  const auto oldest = std::find_if(FUnrouted.cbegin(), FUnrouted.cend(),
                                   [&](TLanConnection* c) { return !c->Authenticated() && among(c); });
  if (oldest == FUnrouted.cend()) return false;
  (*oldest)->Abort(QStringLiteral("displaced by a newer connection"));  // its OnClosed drops it
  return true;
}

void TTetheringManager::WatchIncoming(TLanConnection* connection) {
  // Unrouted until the first control frame, which must come within the handshake time.
  FUnrouted.append(connection);
  LimitHandshakeTime(connection);
  connection->OnControlFrame = [this, connection](TFrameKind kind, const QByteArray& payload) {
    // The first control frame routes the connection whatever its kind.
    FUnrouted.removeOne(connection);
    if (kind == TFrameKind::Profiles) {
      const auto session = FSessions.find(connection->Remote().ManagerId);
      // answered is true when this connection is already the session, so its Profiles is an update
      // and gets no reply; otherwise the client's list is answered with ours.
      const bool answered = session != FSessions.end() && session->second.Connection == connection;
      if (!ReceiveProfiles(connection, payload)) return false;
      if (!answered) connection->SendControl(TFrameKind::Profiles, LocalProfilesPayload());
      return true;
    }
    if (kind == TFrameKind::StreamTo) {
      const auto session = FSessions.find(connection->Remote().ManagerId);
      // A matching identifier is not enough: the connection must present the same public key as
      // the paired session.
      if (session == FSessions.end() || session->second.Manager.PublicKey != connection->Remote().PublicKey) {
        connection->Refuse(QStringLiteral("not paired"));
        return false;
      }
      const auto profileId = lan::DecodeUuid(payload);
      const auto target = std::find_if(FProfiles.begin(), FProfiles.end(), [&](TTetheringAppProfile* profile) {
        return profileId && profile->Identifier() == *profileId;
      });
      // A missing or undecodable identifier, or a disabled profile, is refused.
      if (target == FProfiles.end() || !(*target)->Enabled()) {
        connection->Refuse(QStringLiteral("no such profile"));
        return false;
      }
      (*target)->AcceptIncoming(connection);
      return true;
    }
    connection->Refuse(QStringLiteral("unexpected frame"));
    return false;
  };
  connection->OnClosed = [this, connection](const QString&) {
    FUnrouted.removeOne(connection);
    Drop(connection);
  };
}

bool TTetheringManager::ReceiveProfiles(TLanConnection* connection, const QByteArray& payload) {
  const auto entries = lan::DecodeProfiles(payload);
  if (!entries) {
    connection->Refuse(QStringLiteral("malformed profile list"));
    return false;
  }
  TTetheringProfileInfoList profiles;
  // At most MaxProfilesPerManager entries are kept; user name, fingerprint and trust are filled in
  // later by RemoteProfiles.
  for (const lan::TProfileEntry& entry : entries->mid(0, FSettings.MaxProfilesPerManager)) {
    profiles.append({connection->Remote().ManagerId, entry.ProfileId, entry.Text, {}, {}, lan::TPeerTrust::NewDevice});
  }
  const auto existing = FSessions.find(connection->Remote().ManagerId);
  // A new list on the session's own connection only updates it, with a coalesced event.
  if (existing != FSessions.end() && existing->second.Connection == connection) {
    existing->second.Profiles = profiles;
    PostProfilesChanged();
    return true;
  }
  // A negative MaxSessions counts as 0; a second connection of an already paired manager is not
  // counted against the limit.
  if (existing == FSessions.end() && FSessions.size() >= size_t(std::max(0, FSettings.MaxSessions))) {
    connection->Refuse(QStringLiteral("too many paired devices"));
    return false;
  }
  RegisterSession(connection, profiles);
  return true;
}

void TTetheringManager::RegisterSession(TLanConnection* connection, TTetheringProfileInfoList profiles) {
  const lan::THello& remote = connection->Remote();
  const QUuid remoteId = remote.ManagerId;
  const auto existing = FSessions.find(remoteId);
  // Sends go where we reached the peer, or to the port it announced when it came to us.
  const quint16 port = connection->Role() == TLanConnection::TRole::Client ? connection->PeerPort() : remote.TcpPort;
  TSession session{connection,
                   {remoteId, remote.ManagerText, connection->PeerAddress(), port, remote.UserName, remote.PublicKey,
                    FPins.Review(remote.UserName, remote.PublicKey)},
                   std::move(profiles),
                   FNextOrder++};
  if (existing != FSessions.end()) {
    // Both sides paired at once: both keep the session opened by the smaller identifier.
    TLanConnection* kept = existing->second.Connection;
    // After the swap, connection is the one with the larger initiator identifier, which is
    // finished and dropped.
    if (connection->InitiatorId() < kept->InitiatorId()) std::swap(kept, connection);
    if (kept == existing->second.Connection) {
      existing->second.Profiles = session.Profiles;
    } else {
      // The replacing session keeps the old Order, so the manager keeps its place in
      // PairedManagers.
      session.Order = existing->second.Order;
      existing->second = session;
    }
    connection->OnClosed = nullptr;
    connection->Finish();
    Drop(connection);
    // The kept connection may still carry its pairing's OnClosed, so it is pointed at
    // SessionClosed.
    kept->OnClosed = [this, kept](const QString&) { SessionClosed(kept); };
  } else {
    FSessions.emplace(remoteId, session);
    connection->OnClosed = [this, connection](const QString&) { SessionClosed(connection); };
  }
  // Sessions carry no watchdog.
  FSessions.at(remoteId).Connection->SetWatchdog(false);
  Post([this] {
    if (OnEndProfilesDiscovery) OnEndProfilesDiscovery(*this, RemoteProfiles());
  });
}

// Changed profile lists of paired managers reach the handler once per event-loop turn
// at most, however many lists arrive meanwhile.
void TTetheringManager::PostProfilesChanged() {
  if (FProfilesEventPending) return;
  FProfilesEventPending = true;
  Post([this] {
    FProfilesEventPending = false;
    if (OnEndProfilesDiscovery) OnEndProfilesDiscovery(*this, RemoteProfiles());
  });
}

void TTetheringManager::SessionClosed(TLanConnection* connection) {
  // The session is looked up by connection, since it may already be replaced or unpaired; then
  // nothing is posted.
  Drop(connection);
  const auto session = std::find_if(FSessions.begin(), FSessions.end(),
                                    [&](const auto& entry) { return entry.second.Connection == connection; });
  if (session == FSessions.end()) return;
  const TTetheringManagerInfo manager = session->second.Manager;
  FSessions.erase(session);
  Post([this, manager] {
    if (OnRemoteManagerShutdown) OnRemoteManagerShutdown(*this, manager);
  });
}

// The shutdown event is not posted here, because OnClosed is cleared before the connection is
// finished.
void TTetheringManager::UnPairManager(const TTetheringManagerInfo& manager) {
  const auto session = FSessions.find(manager.ManagerIdentifier);
  if (session == FSessions.end()) return;
  TLanConnection* connection = session->second.Connection;
  FSessions.erase(session);
  connection->OnClosed = nullptr;
  connection->Finish();
  Drop(connection);
}

TTetheringManagerInfoList TTetheringManager::PairedManagers() const {
  std::vector<const TSession*> ordered;
  for (const auto& [id, session] : FSessions) ordered.push_back(&session);
  // Ordered by when each session was registered, not by the identifier order of the map.
  std::sort(ordered.begin(), ordered.end(), [](const TSession* a, const TSession* b) { return a->Order < b->Order; });
  TTetheringManagerInfoList managers;
  for (const TSession* session : ordered) managers.append(session->Manager);
  return managers;
}

TTetheringProfileInfoList TTetheringManager::RemoteProfiles() const {
  TTetheringProfileInfoList profiles;
  for (const TTetheringManagerInfo& manager : PairedManagers()) {
    // Each profile gets its manager's user name, key fingerprint and trust; managers come in
    // pairing order.
    for (TTetheringProfileInfo profile : FSessions.at(manager.ManagerIdentifier).Profiles) {
      profile.UserName = manager.UserName;
      profile.Fingerprint = lan::Fingerprint(manager.PublicKey);
      profile.Trust = manager.Trust;
      profiles.append(profile);
    }
  }
  return profiles;
}

const TTetheringManagerInfo* TTetheringManager::PairedManager(const QUuid& managerId) const {
  const auto session = FSessions.find(managerId);
  // The pointer lives in FSessions and stays valid only until that session is erased or replaced.
  return session == FSessions.end() ? nullptr : &session->second.Manager;
}

QByteArray TTetheringManager::LocalProfilesPayload() const {
  QList<lan::TProfileEntry> entries;
  for (const TTetheringAppProfile* profile : FProfiles) {
    // Only enabled profiles are advertised.
    if (profile->Enabled()) entries.append({profile->Identifier(), profile->Text()});
  }
  return lan::EncodeProfiles(entries);
}

void TTetheringManager::RegisterProfile(TTetheringAppProfile* profile) {
  // A profile registered twice is listed once, yet the list is sent again.
  if (!FProfiles.contains(profile)) FProfiles.append(profile);
  ProfilesChanged();
}

void TTetheringManager::UnregisterProfile(TTetheringAppProfile* profile) {
  FProfiles.removeAll(profile);
  ProfilesChanged();
}

void TTetheringManager::ProfilesChanged() {
  const QByteArray payload = LocalProfilesPayload();
  // Each paired session gets the full current list.
  for (auto& [id, session] : FSessions) session.Connection->SendControl(TFrameKind::Profiles, payload);
}

void TTetheringManager::Post(std::function<void()> event) {
  // Queued: the event runs on a later turn of the event loop, after the current call has returned.
  QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

// Frame and authentication callbacks are cleared before deletion is deferred; OnClosed is left
// alone, so callers that must not see it clear it first.
void TTetheringManager::Drop(TLanConnection* connection) {
  connection->OnAuthenticated = nullptr;
  connection->OnControlFrame = nullptr;
  connection->deleteLater();
}

}  // namespace velloran
