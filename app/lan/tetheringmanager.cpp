#include "tetheringmanager.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QNetworkProxy>
#include <QUdpSocket>

#include "lanconnection.h"
#include "lanprotocol.h"
#include "tetheringappprofile.h"

namespace velloran {

using lan::TFrameKind;

TTetheringManager::TTetheringManager(TLanSettings settings, QObject* parent)
    : QObject(parent), FSettings(std::move(settings)), FScope(TLanScope::FromSettings(FSettings)),
      FText(lan::kManagerText), FIdentifier(QUuid::createUuid()) {
  FDiscoveryTimer.setSingleShot(true);
  connect(&FDiscoveryTimer, &QTimer::timeout, this, [this] { FinishDiscovery(); });
}

TTetheringManager::~TTetheringManager() {
  for (TTetheringAppProfile* profile : FProfiles) profile->ManagerGone();
  SetEnabled(false);
}

bool TTetheringManager::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return true;
  if (!enabled) {
    FEnabled = false;
    FDiscoveryTimer.stop();
    auto sessions = std::exchange(FSessions, {});
    for (auto& [id, session] : sessions) {
      session.Connection->OnClosed = nullptr;
      session.Connection->Finish();
      Drop(session.Connection);
    }
    const auto pending = std::exchange(FUnrouted, {}) + std::exchange(FPairing, {});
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
  if (!FServer->listen(FScope.ListenAddress(), 0)) {
    qWarning("LAN service: cannot listen: %s", qPrintable(FServer->errorString()));
    delete FServer;
    FServer = nullptr;
    return false;
  }
  connect(FServer, &QTcpServer::newConnection, this, [this] { AcceptConnections(); });
  if (!OpenDiscoverySocket()) qWarning("LAN service: no free discovery port; this instance cannot be found");
  FEnabled = true;
  return true;
}

quint16 TTetheringManager::TcpPort() const { return FServer ? FServer->serverPort() : 0; }

quint16 TTetheringManager::DiscoveryPort() const { return FDiscovery ? FDiscovery->localPort() : 0; }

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

void TTetheringManager::SendDatagram(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
  if (!FDiscovery || !FScope.MaySendTo(address)) return;
  FDiscovery->writeDatagram(datagram, address, port);
}

void TTetheringManager::DiscoverManagers(int timeoutMs) {
  if (!FEnabled) {
    Post([this] {
      if (OnEndManagersDiscovery) OnEndManagersDiscovery(*this, {});
    });
    return;
  }
  FFound.clear();
  const QByteArray probe = lan::EncodeDatagram({lan::TDatagramKind::Probe, FIdentifier, TcpPort(), FText});
  for (const QHostAddress& target : FScope.DiscoveryTargets(FSettings.DiscoveryTargets)) {
    for (int i = 0; i < FSettings.DiscoveryPortCount; ++i) {
      const quint16 port = quint16(FSettings.DiscoveryPort + i);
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
      SendDatagram(lan::EncodeDatagram({lan::TDatagramKind::Announce, FIdentifier, TcpPort(), FText}),
                   received.senderAddress(), quint16(received.senderPort()));
      continue;
    }
    if (!FDiscoveryTimer.isActive()) continue;
    const TTetheringManagerInfo info{datagram->ManagerId, datagram->ManagerText, received.senderAddress(),
                                     datagram->TcpPort};
    const auto known = std::find_if(FFound.begin(), FFound.end(),
                                    [&](const auto& m) { return m.ManagerIdentifier == info.ManagerIdentifier; });
    if (known == FFound.end()) FFound.append(info);
  }
}

void TTetheringManager::FinishDiscovery() {
  const TTetheringManagerInfoList found = std::exchange(FFound, {});
  if (OnEndManagersDiscovery) OnEndManagersDiscovery(*this, found);
}

TLanIdentity TTetheringManager::ConnectionIdentity() const {
  TLanIdentity identity;
  identity.ManagerId = FIdentifier;
  identity.ManagerText = FText;
  identity.TcpPort = TcpPort();
  identity.Password = FSettings.Password;
  identity.ClientPassword = [this, alive = QPointer<const QObject>(this)](const QUuid& remoteId, const QString&) {
    QString password = FSettings.Password;
    if (alive && OnRequestManagerPassword) {
      OnRequestManagerPassword(const_cast<TTetheringManager&>(*this), remoteId.toString(QUuid::WithoutBraces), password);
    }
    return password;
  };
  identity.Limits = {FSettings.MaxStreamBytes, FSettings.MaxDescriptionBytes};
  identity.StallTimeoutMs = FSettings.StallTimeoutMs;
  identity.ReadBufferBytes = qint64(FSettings.ChunkBytes) * 4;
  return identity;
}

void TTetheringManager::PairManager(const TTetheringManagerInfo& manager) {
  auto fail = [this, manager](const QString& reason) {
    Post([this, manager, reason] {
      if (OnPairingFailed) OnPairingFailed(*this, manager, reason);
    });
  };
  if (!FEnabled) return fail(QStringLiteral("the manager is not enabled"));
  if (manager.ManagerText != lan::kManagerText) return fail(QStringLiteral("not a Velloran manager"));
  if (manager.ManagerIdentifier == FIdentifier) return fail(QStringLiteral("a manager does not pair with itself"));
  if (FSessions.count(manager.ManagerIdentifier)) {
    Post([this] {
      if (OnEndProfilesDiscovery) OnEndProfilesDiscovery(*this, RemoteProfiles());
    });
    return;
  }
  auto* connection = new TLanConnection(FScope, manager.Address, manager.Port, ConnectionIdentity(), this);
  WatchPairing(connection, manager);
}

void TTetheringManager::WatchPairing(TLanConnection* connection, const TTetheringManagerInfo& manager) {
  FPairing.insert(connection);
  connection->OnAuthenticated = [this, connection] {
    connection->SendControl(TFrameKind::Profiles, LocalProfilesPayload());
  };
  connection->OnControlFrame = [this, connection](TFrameKind kind, const QByteArray& payload) {
    if (kind != TFrameKind::Profiles) {
      connection->Refuse(QStringLiteral("unexpected frame"));
      return false;
    }
    FPairing.remove(connection);
    return ReceiveProfiles(connection, payload);
  };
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
    if (!FScope.MayAcceptFrom(socket->peerAddress()) || FUnrouted.size() >= FSettings.MaxPendingConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    WatchIncoming(new TLanConnection(socket, ConnectionIdentity(), this));
  }
}

void TTetheringManager::WatchIncoming(TLanConnection* connection) {
  FUnrouted.insert(connection);
  connection->OnControlFrame = [this, connection](TFrameKind kind, const QByteArray& payload) {
    FUnrouted.remove(connection);
    if (kind == TFrameKind::Profiles) {
      const auto session = FSessions.find(connection->Remote().ManagerId);
      const bool answered = session != FSessions.end() && session->second.Connection == connection;
      if (!ReceiveProfiles(connection, payload)) return false;
      if (!answered) connection->SendControl(TFrameKind::Profiles, LocalProfilesPayload());
      return true;
    }
    if (kind == TFrameKind::StreamTo) {
      if (!FSessions.count(connection->Remote().ManagerId)) {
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
  connection->OnClosed = [this, connection](const QString&) {
    FUnrouted.remove(connection);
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
  for (const lan::TProfileEntry& entry : *entries) {
    profiles.append({connection->Remote().ManagerId, entry.ProfileId, entry.Text});
  }
  const auto existing = FSessions.find(connection->Remote().ManagerId);
  if (existing != FSessions.end() && existing->second.Connection == connection) {
    existing->second.Profiles = profiles;
    Post([this] {
      if (OnEndProfilesDiscovery) OnEndProfilesDiscovery(*this, RemoteProfiles());
    });
    return true;
  }
  RegisterSession(connection, profiles);
  return true;
}

void TTetheringManager::RegisterSession(TLanConnection* connection, TTetheringProfileInfoList profiles) {
  const QUuid remoteId = connection->Remote().ManagerId;
  const auto existing = FSessions.find(remoteId);
  TSession session{connection,
                   {remoteId, connection->Remote().ManagerText, connection->PeerAddress(), connection->Remote().TcpPort},
                   std::move(profiles), FNextOrder++};
  if (existing != FSessions.end()) {
    // Both sides paired at once: both keep the session opened by the smaller identifier.
    TLanConnection* kept = existing->second.Connection;
    if (connection->InitiatorId() < kept->InitiatorId()) std::swap(kept, connection);
    if (kept == existing->second.Connection) {
      existing->second.Profiles = session.Profiles;
    } else {
      session.Order = existing->second.Order;
      existing->second = session;
    }
    connection->OnClosed = nullptr;
    connection->Finish();
    Drop(connection);
    kept->OnClosed = [this, kept](const QString&) { SessionClosed(kept); };
  } else {
    FSessions.emplace(remoteId, session);
    connection->OnClosed = [this, connection](const QString&) { SessionClosed(connection); };
  }
  FSessions.at(remoteId).Connection->SetWatchdog(false);
  Post([this] {
    if (OnEndProfilesDiscovery) OnEndProfilesDiscovery(*this, RemoteProfiles());
  });
}

void TTetheringManager::SessionClosed(TLanConnection* connection) {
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
  std::sort(ordered.begin(), ordered.end(), [](const TSession* a, const TSession* b) { return a->Order < b->Order; });
  TTetheringManagerInfoList managers;
  for (const TSession* session : ordered) managers.append(session->Manager);
  return managers;
}

TTetheringProfileInfoList TTetheringManager::RemoteProfiles() const {
  TTetheringProfileInfoList profiles;
  for (const TTetheringManagerInfo& manager : PairedManagers()) {
    profiles.append(FSessions.at(manager.ManagerIdentifier).Profiles);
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
    if (profile->Enabled()) entries.append({profile->Identifier(), profile->Text()});
  }
  return lan::EncodeProfiles(entries);
}

void TTetheringManager::RegisterProfile(TTetheringAppProfile* profile) {
  if (!FProfiles.contains(profile)) FProfiles.append(profile);
  ProfilesChanged();
}

void TTetheringManager::UnregisterProfile(TTetheringAppProfile* profile) {
  FProfiles.removeAll(profile);
  ProfilesChanged();
}

void TTetheringManager::ProfilesChanged() {
  const QByteArray payload = LocalProfilesPayload();
  for (auto& [id, session] : FSessions) session.Connection->SendControl(TFrameKind::Profiles, payload);
}

void TTetheringManager::Post(std::function<void()> event) {
  QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

void TTetheringManager::Drop(TLanConnection* connection) {
  connection->OnAuthenticated = nullptr;
  connection->OnControlFrame = nullptr;
  connection->deleteLater();
}

}  // namespace velloran
