/*
 * Runs the LAN side of the tethering manager: a TCP server and a UDP discovery socket created by
 * SetEnabled, outgoing pairing connections, and the paired sessions keyed by remote manager id.
 * Incoming connections wait in FUnrouted until their first control frame routes them to a session
 * (Profiles) or a profile (StreamTo); outgoing ones wait in FPairing until the peer's Profiles
 * arrive. User-facing events are queued through Post, and connections leave through Drop, which
 * clears their handlers and deletes them later.
 */
#include "tetheringmanager.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QNetworkProxy>
#include <QUdpSocket>

#include "lanconnection.h"
#include "lanprotocol.h"
#include "localkey.h"
#include "tetheringappprofile.h"

namespace velloran {

using lan::TFrameKind;

// Each manager starts with a new random id and an ephemeral key; SetDataFolder may replace the key
// with a stored one. FClock is the monotonic time base for the throttle and the probe-answer
// windows.
TTetheringManager::TTetheringManager(TLanSettings settings, QObject* parent)
    : QObject(parent), FSettings(std::move(settings)), FScope(TLanScope::FromSettings(FSettings)),
      FText(lan::kManagerText), FIdentifier(QUuid::createUuid()), FKey(lan::TLocalKey::Ephemeral()) {
  FClock.start();
  FDiscoveryTimer.setSingleShot(true);
  connect(&FDiscoveryTimer, &QTimer::timeout, this, [this] { FinishDiscovery(); });
}

TTetheringManager::~TTetheringManager() {
  // Profiles hear ManagerGone before SetEnabled(false) closes every connection.
  for (TTetheringAppProfile* profile : FProfiles) profile->ManagerGone();
  SetEnabled(false);
}

bool TTetheringManager::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return true;
  if (!enabled) {
    FEnabled = false;
    FDiscoveryTimer.stop();
    // Each table is emptied before its connections are touched, and each OnClosed is cleared, so
    // no close handler runs against the tables being torn down.
    auto sessions = std::exchange(FSessions, {});
    for (auto& [id, session] : sessions) {
      session.Connection->OnClosed = nullptr;
      // Sessions end with Finish, which lets written data go out; connections still pairing are
      // aborted.
      session.Connection->Finish();
      Drop(session.Connection);
    }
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
  // Port 0 lets the system pick the TCP port; TcpPort then reports it.
  if (!FServer->listen(FScope.ListenAddress(), 0)) {
    qWarning("LAN service: cannot listen: %s", qPrintable(FServer->errorString()));
    delete FServer;
    FServer = nullptr;
    return false;
  }
  connect(FServer, &QTcpServer::newConnection, this, [this] { AcceptConnections(); });
  // Without a discovery port the manager is still enabled and can be reached by address and port.
  if (!OpenDiscoverySocket()) qWarning("LAN service: no free discovery port; this instance cannot be found");
  FEnabled = true;
  return true;
}

bool TTetheringManager::SetDataFolder(const QString& folder, QString* error) {
  QString keyError;
  auto key = lan::TLocalKey::LoadOrCreate(folder, &keyError);
  // A failed load keeps the current key, whether ephemeral or loaded earlier.
  if (key) FKey = std::move(key);
  QString pinsReport;
  // Pins are replaced even when loading failed; TPeerPins then holds none and does not save.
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

quint16 TTetheringManager::TcpPort() const { return FServer ? FServer->serverPort() : 0; }

quint16 TTetheringManager::DiscoveryPort() const { return FDiscovery ? FDiscovery->localPort() : 0; }

bool TTetheringManager::OpenDiscoverySocket() {
  for (int i = 0; i < FSettings.DiscoveryPortCount; ++i) {
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    // Tries DiscoveryPort, DiscoveryPort+1 and so on, keeping the first that binds; e.g. with
    // 47717 taken, 47718.
    if (socket->bind(FScope.ListenAddress(), quint16(FSettings.DiscoveryPort + i))) {
      FDiscovery = socket.release();
      FDiscovery->setParent(this);
      connect(FDiscovery, &QUdpSocket::readyRead, this, [this] { ReadDatagrams(); });
      return true;
    }
  }
  return false;
}

void TTetheringManager::SendDatagram(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
  if (!FDiscovery || !FScope.MaySendTo(address)) return;
  FDiscovery->writeDatagram(datagram, address, port);
}

void TTetheringManager::DiscoverManagers(int timeoutMs) {
  if (!FEnabled) {
    // Even when disabled, the end-of-discovery event still comes, queued and with an empty list.
    Post([this] {
      if (OnEndManagersDiscovery) OnEndManagersDiscovery(*this, {});
    });
    return;
  }
  // Starting over clears what an earlier discovery found and restarts its timer, so only one end
  // event follows.
  FFound.clear();
  const QByteArray probe =
      lan::EncodeDatagram({lan::TDatagramKind::Probe, lan::kVersion, FIdentifier, TcpPort(), FText});
  for (const QHostAddress& target : FScope.DiscoveryTargets(FSettings.DiscoveryTargets)) {
    for (int i = 0; i < FSettings.DiscoveryPortCount; ++i) {
      const quint16 port = quint16(FSettings.DiscoveryPort + i);
      // In loopback scope the probe skips this instance's own port; elsewhere it goes to every
      // port, and the reply to one's own probe is dropped by the id check on receipt.
      if (port != DiscoveryPort() || !FScope.LoopbackOnly()) SendDatagram(probe, target, port);
    }
  }
  FDiscoveryTimer.start(timeoutMs >= 0 ? timeoutMs : FSettings.DiscoveryTimeMs);
}

void TTetheringManager::ReadDatagrams() {
  while (FDiscovery && FDiscovery->hasPendingDatagrams()) {
    const QNetworkDatagram received = FDiscovery->receiveDatagram(lan::kMaxDatagramBytes + 1);
    if (!FScope.MayAcceptFrom(received.senderAddress())) continue;
    const auto datagram = lan::DecodeDatagram(received.data());
    if (!datagram || datagram->ManagerId == FIdentifier) continue;
    if (datagram->Kind == lan::TDatagramKind::Probe) {
      if (!MayAnswerProbe(received.senderAddress())) continue;
      // In the probe's version: an old peer then finds us and learns why it cannot pair.
      SendDatagram(lan::EncodeDatagram(
                       {lan::TDatagramKind::Announce, datagram->Version, FIdentifier, TcpPort(), FText}),
                   received.senderAddress(), quint16(received.senderPort()));
      continue;
    }
    // Announces count only while a discovery's timer runs; late ones are dropped.
    if (!FDiscoveryTimer.isActive()) continue;
    const TTetheringManagerInfo info{datagram->ManagerId, datagram->ManagerText, received.senderAddress(),
                                     datagram->TcpPort, {}, {}, lan::TPeerTrust::NewDevice};
    const auto known = std::find_if(FFound.begin(), FFound.end(),
                                    [&](const auto& m) { return m.ManagerIdentifier == info.ManagerIdentifier; });
    // Repeats of a manager id are ignored, and the list stops growing at MaxDiscoveredManagers.
    if (known == FFound.end() && FFound.size() < FSettings.MaxDiscoveredManagers) FFound.append(info);
  }
}

// At most DiscoveryAnswersPerSecond answers per source address and second; the table of
// addresses is bounded too, so a flood of forged sources costs little.
bool TTetheringManager::MayAnswerProbe(const QHostAddress& address) {
  constexpr qint64 kWindowMs = 1000;
  constexpr qsizetype kMaxAddresses = 1024;
  const qint64 now = FClock.elapsed();
  // Expired windows are swept only when the table is full; if it is still full, new addresses get
  // no answer while known ones keep their windows.
  if (FAnswers.size() >= kMaxAddresses) {
    FAnswers.removeIf([now](const auto& entry) { return now - entry.value().StartMs >= kWindowMs; });
    if (FAnswers.size() >= kMaxAddresses && !FAnswers.contains(address)) return false;
  }
  TAnswerWindow& window = FAnswers[address];
  // Fixed one-second windows: with a limit of 5, probes 1 to 5 between t=0 and t=900 are answered,
  // a sixth is not, and one at t=1000 opens a new window.
  if (window.Count == 0 || now - window.StartMs >= kWindowMs) window = {now, 0};
  return ++window.Count <= FSettings.DiscoveryAnswersPerSecond;
}

void TTetheringManager::FinishDiscovery() {
  // FFound is emptied before the handler runs, so a handler that starts a new discovery begins
  // clean.
  const TTetheringManagerInfoList found = std::exchange(FFound, {});
  if (OnEndManagersDiscovery) OnEndManagersDiscovery(*this, found);
}

TLanIdentity TTetheringManager::ConnectionIdentity() {
  TLanIdentity identity;
  identity.ManagerId = FIdentifier;
  identity.ManagerText = FText;
  identity.TcpPort = TcpPort();
  identity.UserName = FUserName;
  identity.Key = FKey;
  identity.Password = FSettings.Password;
  // The callbacks check this QPointer; once the manager is gone they fall back to the configured
  // password, an admit of 0 and no report.
  const QPointer<TTetheringManager> alive(this);
  // The configured password is the default answer; OnRequestManagerPassword may overwrite it
  // through the reference.
  identity.ClientPassword = [this, alive, password = FSettings.Password](const QUuid& remoteId, const QString&) {
    QString answer = password;
    if (alive && OnRequestManagerPassword) {
      OnRequestManagerPassword(*this, remoteId.toString(QUuid::WithoutBraces), answer);
    }
    return answer;
  };
  identity.AdmitPairing = [this, alive](const QHostAddress& address) { return alive ? AdmitPairing(address) : 0; };
  identity.PairingFinished = [this, alive](const QHostAddress& address, bool ok) {
    if (alive) PairingFinished(address, ok);
  };
  identity.Limits = {FSettings.MaxStreamBytes, FSettings.MaxDescriptionBytes};
  identity.StallTimeoutMs = FSettings.StallTimeoutMs;
  // The read buffer is four chunks; e.g. 256 KiB chunks give 1 MiB.
  identity.ReadBufferBytes = qint64(FSettings.ChunkBytes) * 4;
  return identity;
}

qint64 TTetheringManager::AdmitPairing(const QHostAddress& address) {
  return FThrottle.Admit(address.toString(), FClock.elapsed());
}

void TTetheringManager::PairingFinished(const QHostAddress& address, bool ok) {
  // Only the first failure of a streak from an address reaches the user, and it is queued.
  if (!FThrottle.Finish(address.toString(), ok, FClock.elapsed()) || ok) return;
  Post([this, address] {
    if (OnPairingAttemptFailed) OnPairingAttemptFailed(*this, address);
  });
}

void TTetheringManager::PairManager(const TTetheringManagerInfo& manager) {
  auto fail = [this, manager](const QString& reason) {
    Post([this, manager, reason] {
      if (OnPairingFailed) OnPairingFailed(*this, manager, reason);
    });
  };
  // Every refusal here is reported through the queued OnPairingFailed, never from inside this
  // call.
  if (!FEnabled) return fail(QStringLiteral("the manager is not enabled"));
  if (manager.ManagerText != lan::kManagerText) return fail(QStringLiteral("not a Velloran manager"));
  if (manager.ManagerIdentifier == FIdentifier) return fail(QStringLiteral("a manager does not pair with itself"));
  // Already paired: the current remote profiles are reported instead of a new connection being
  // opened.
  if (FSessions.count(manager.ManagerIdentifier)) {
    Post([this] {
      if (OnEndProfilesDiscovery) OnEndProfilesDiscovery(*this, RemoteProfiles());
    });
    return;
  }
  if (AlreadyPairing(manager)) return fail(QStringLiteral("already pairing with that device"));
  auto* connection = new TLanConnection(FScope, manager.Address, manager.Port, ConnectionIdentity(), this);
  connection->SetKnownPeer(manager.UserName, manager.PublicKey);
  WatchPairing(connection, manager);
}

// One connection per peer at a time: forged announcements cannot make us open more.
bool TTetheringManager::AlreadyPairing(const TTetheringManagerInfo& manager) const {
  // Matches by id or by address and port, so a second announcement with a new id but the same
  // endpoint is refused too.
  return std::any_of(FPairing.cbegin(), FPairing.cend(), [&](const TTetheringManagerInfo& target) {
    return target.ManagerIdentifier == manager.ManagerIdentifier ||
           (target.Address.isEqual(manager.Address) && target.Port == manager.Port);
  });
}

void TTetheringManager::LimitHandshakeTime(TLanConnection* connection) {
  // The timer uses the connection as its context, so it does not fire once the connection is
  // deleted; a connection authenticated in time is left alone.
  QTimer::singleShot(FSettings.HandshakeTimeoutMs, connection, [connection] {
    if (!connection->Authenticated()) connection->Abort(QStringLiteral("pairing took too long"));
  });
}

void TTetheringManager::WatchPairing(TLanConnection* connection, const TTetheringManagerInfo& manager) {
  FPairing.insert(connection, manager);
  LimitHandshakeTime(connection);
  // The client speaks first after Welcome by sending its profiles; the server's Profiles answer
  // completes the pairing.
  connection->OnAuthenticated = [this, connection] {
    connection->SendControl(TFrameKind::Profiles, LocalProfilesPayload());
  };
  connection->OnControlFrame = [this, connection](TFrameKind kind, const QByteArray& payload) {
    if (kind != TFrameKind::Profiles) {
      connection->Refuse(QStringLiteral("unexpected frame"));
      return false;
    }
    // The connection leaves FPairing before ReceiveProfiles: from here it either becomes a session
    // or is refused.
    FPairing.remove(connection);
    return ReceiveProfiles(connection, payload);
  };
  // A close before the profiles arrive is a pairing failure, unless a session for that manager
  // exists by then.
  connection->OnClosed = [this, connection, manager](const QString& reason) {
    FPairing.remove(connection);
    Drop(connection);
    // A session opened by the other side at the same time may have taken its place.
    if (FSessions.count(manager.ManagerIdentifier)) return;
    Post([this, manager, reason] {
      if (OnPairingFailed) OnPairingFailed(*this, manager, reason);
    });
  };
}

void TTetheringManager::AcceptConnections() {
  while (FServer && FServer->hasPendingConnections()) {
    QTcpSocket* socket = FServer->nextPendingConnection();
    // Out of scope or no room: the socket is aborted before any connection object is made.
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
  const auto fromAddress = [&address](TLanConnection* c) { return c->PeerAddress().isEqual(address); };
  // E.g. with MaxPendingPerAddress 4 and four pending from this address, the oldest
  // unauthenticated one of them is aborted; if all four are authenticated, the new socket is
  // refused.
  if (std::count_if(FUnrouted.cbegin(), FUnrouted.cend(), fromAddress) >= FSettings.MaxPendingPerAddress &&
      !DropOldestPairing(fromAddress)) {
    return false;
  }
  // Then the overall limit applies, evicting the oldest unauthenticated connection from any
  // address if needed.
  return FUnrouted.size() < FSettings.MaxPendingConnections || DropOldestPairing([](TLanConnection*) { return true; });
}

bool TTetheringManager::DropOldestPairing(const std::function<bool(TLanConnection*)>& among) {
  // FUnrouted is kept in arrival order, so the first match is the oldest.
  const auto oldest = std::find_if(FUnrouted.cbegin(), FUnrouted.cend(),
                                   [&](TLanConnection* c) { return !c->Authenticated() && among(c); });
  if (oldest == FUnrouted.cend()) return false;
  (*oldest)->Abort(QStringLiteral("displaced by a newer connection"));  // its OnClosed drops it
  return true;
}

void TTetheringManager::WatchIncoming(TLanConnection* connection) {
  FUnrouted.append(connection);
  LimitHandshakeTime(connection);
  // The first control frame routes the connection, so it leaves FUnrouted whatever the frame is.
  connection->OnControlFrame = [this, connection](TFrameKind kind, const QByteArray& payload) {
    FUnrouted.removeOne(connection);
    if (kind == TFrameKind::Profiles) {
      const auto session = FSessions.find(connection->Remote().ManagerId);
      // True when this connection already is the session, i.e. a later profile update; only a
      // first Profiles gets the local list in reply.
      const bool answered = session != FSessions.end() && session->second.Connection == connection;
      if (!ReceiveProfiles(connection, payload)) return false;
      if (!answered) connection->SendControl(TFrameKind::Profiles, LocalProfilesPayload());
      return true;
    }
    if (kind == TFrameKind::StreamTo) {
      const auto session = FSessions.find(connection->Remote().ManagerId);
      // Streams are taken only from a manager with a session whose stored key matches the key this
      // connection presented.
      if (session == FSessions.end() || session->second.Manager.PublicKey != connection->Remote().PublicKey) {
        connection->Refuse(QStringLiteral("not paired"));
        return false;
      }
      const auto profileId = lan::DecodeUuid(payload);
      const auto target = std::find_if(FProfiles.begin(), FProfiles.end(), [&](TTetheringAppProfile* profile) {
        return profileId && profile->Identifier() == *profileId;
      });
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
  // Closing while unrouted only forgets the connection; RegisterSession replaces this handler when
  // the connection becomes a session.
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
  // Entries beyond MaxProfilesPerManager are dropped.
  for (const lan::TProfileEntry& entry : entries->mid(0, FSettings.MaxProfilesPerManager)) {
    profiles.append({connection->Remote().ManagerId, entry.ProfileId, entry.Text, {}, {}, lan::TPeerTrust::NewDevice});
  }
  const auto existing = FSessions.find(connection->Remote().ManagerId);
  // An update on the live session replaces its list and coalesces the notification.
  if (existing != FSessions.end() && existing->second.Connection == connection) {
    existing->second.Profiles = profiles;
    PostProfilesChanged();
    return true;
  }
  // The session limit applies to new managers only; a second connection from a paired manager goes
  // on to RegisterSession.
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
  // Trust is reviewed against the pins here, which pins the key of a user name seen for the first
  // time.
  TSession session{connection,
                   {remoteId, remote.ManagerText, connection->PeerAddress(), port, remote.UserName, remote.PublicKey,
                    FPins.Review(remote.UserName, remote.PublicKey)},
                   std::move(profiles), FNextOrder++};
  if (existing != FSessions.end()) {
    // Both sides paired at once: both keep the session opened by the smaller identifier.
    TLanConnection* kept = existing->second.Connection;
    // Worked case: managers A and B, with A's id the smaller, pair at once. Each ends with two
    // connections to the other; on both sides the one A initiated is kept and the one B opened is
    // finished.
    if (connection->InitiatorId() < kept->InitiatorId()) std::swap(kept, connection);
    // When the old connection wins, only its profiles are updated; otherwise the new one takes the
    // entry but keeps the old Order, so the list order stays put.
    if (kept == existing->second.Connection) {
      existing->second.Profiles = session.Profiles;
    } else {
      session.Order = existing->second.Order;
      existing->second = session;
    }
    // The handler is cleared before Finish so the losing connection's close does not end the kept
    // session.
    connection->OnClosed = nullptr;
    connection->Finish();
    Drop(connection);
    kept->OnClosed = [this, kept](const QString&) { SessionClosed(kept); };
  } else {
    FSessions.emplace(remoteId, session);
    connection->OnClosed = [this, connection](const QString&) { SessionClosed(connection); };
  }
  // Sessions can stay idle for a long time, so the stall watchdog is turned off on whichever
  // connection is kept.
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
  Drop(connection);
  const auto session = std::find_if(FSessions.begin(), FSessions.end(),
                                    [&](const auto& entry) { return entry.second.Connection == connection; });
  // Shutdown is reported only while this connection still holds a session entry.
  if (session == FSessions.end()) return;
  const TTetheringManagerInfo manager = session->second.Manager;
  FSessions.erase(session);
  Post([this, manager] {
    if (OnRemoteManagerShutdown) OnRemoteManagerShutdown(*this, manager);
  });
}

void TTetheringManager::UnPairManager(const TTetheringManagerInfo& manager) {
  const auto session = FSessions.find(manager.ManagerIdentifier);
  if (session == FSessions.end()) return;
  TLanConnection* connection = session->second.Connection;
  // The entry is erased and the handler cleared before Finish, so a local unpair raises no
  // OnRemoteManagerShutdown.
  FSessions.erase(session);
  connection->OnClosed = nullptr;
  connection->Finish();
  Drop(connection);
}

TTetheringManagerInfoList TTetheringManager::PairedManagers() const {
  std::vector<const TSession*> ordered;
  for (const auto& [id, session] : FSessions) ordered.push_back(&session);
  // FSessions is keyed by id; Order restores pairing order, e.g. orders 2, 0, 1 list as 0, 1, 2.
  std::sort(ordered.begin(), ordered.end(), [](const TSession* a, const TSession* b) { return a->Order < b->Order; });
  TTetheringManagerInfoList managers;
  for (const TSession* session : ordered) managers.append(session->Manager);
  return managers;
}

TTetheringProfileInfoList TTetheringManager::RemoteProfiles() const {
  TTetheringProfileInfoList profiles;
  for (const TTetheringManagerInfo& manager : PairedManagers()) {
    // Each copy gets its manager's user name, key fingerprint and trust, which the session holds
    // once per manager.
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
  return session == FSessions.end() ? nullptr : &session->second.Manager;
}

QByteArray TTetheringManager::LocalProfilesPayload() const {
  QList<lan::TProfileEntry> entries;
  for (const TTetheringAppProfile* profile : FProfiles) {
    // Disabled profiles are not advertised, and StreamTo refuses them as well.
    if (profile->Enabled()) entries.append({profile->Identifier(), profile->Text()});
  }
  return lan::EncodeProfiles(entries);
}

void TTetheringManager::RegisterProfile(TTetheringAppProfile* profile) {
  // Registering twice adds the profile once, but each call still resends the list.
  if (!FProfiles.contains(profile)) FProfiles.append(profile);
  ProfilesChanged();
}

void TTetheringManager::UnregisterProfile(TTetheringAppProfile* profile) {
  FProfiles.removeAll(profile);
  ProfilesChanged();
}

void TTetheringManager::ProfilesChanged() {
  const QByteArray payload = LocalProfilesPayload();
  // Every paired manager gets the full list, not a difference.
  for (auto& [id, session] : FSessions) session.Connection->SendControl(TFrameKind::Profiles, payload);
}

void TTetheringManager::Post(std::function<void()> event) {
  // Queued, so the event runs on a later event-loop turn and never inside the caller; with this
  // object as the context it is not run if the manager is deleted first.
  QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

void TTetheringManager::Drop(TLanConnection* connection) {
  connection->OnAuthenticated = nullptr;
  connection->OnControlFrame = nullptr;
  // deleteLater, because Drop can run inside the connection's own callbacks.
  connection->deleteLater();
}

}  // namespace velloran
