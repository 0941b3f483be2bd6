/*
 * Links an application profile to its TTetheringManager. The profile registers on construction,
 * starts outgoing transfers through StartSend and admits incoming ones in AcceptIncoming. Each
 * send takes an id from FNextSendId and stays in FSends until its OnFinished runs. Results reach
 * the application callbacks through Post, which queues them on the event loop. FWaiters lets the
 * blocking SendStream wait on a single id. After ManagerGone, every send is refused.
 */
#include "tetheringappprofile.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>

#include "failuretext.h"
#include "incomingtransfer.h"
#include "lanconnection.h"
#include "outgoingtransfer.h"
#include "tetheringmanager.h"

namespace velloran {

TTetheringAppProfile::TTetheringAppProfile(TTetheringManager& manager, QObject* parent)
    : QObject(parent), FManager(&manager), FIdentifier(QUuid::createUuid()) {
  FManager->RegisterProfile(this);
}

TTetheringAppProfile::~TTetheringAppProfile() {
  // The map is taken out first, so FSends is already empty while the transfers are deleted.
  auto sends = std::exchange(FSends, {});
  for (auto& [id, send] : sends) delete send;
  if (FManager) FManager->UnregisterProfile(this);
}

void TTetheringAppProfile::ManagerGone() {
  auto sends = std::exchange(FSends, {});
  for (auto& [id, send] : sends) delete send;
  FManager = nullptr;
}

void TTetheringAppProfile::SetText(const QString& text) {
  if (text == FText) return;
  FText = text;
  if (FManager) FManager->ProfilesChanged();
}

void TTetheringAppProfile::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  if (FManager) FManager->ProfilesChanged();
}

bool TTetheringAppProfile::Connect(const TTetheringProfileInfo& profile) const {
  // Sending needs a paired manager, and the profile must be listed among the remote profiles,
  // matched by both manager and profile identifier.
  if (!FManager || !FEnabled || !FManager->PairedManager(profile.ManagerIdentifier)) return false;
  const TTetheringProfileInfoList known = FManager->RemoteProfiles();
  return std::any_of(known.begin(), known.end(), [&](const TTetheringProfileInfo& p) {
    return p.ManagerIdentifier == profile.ManagerIdentifier && p.ProfileIdentifier == profile.ProfileIdentifier;
  });
}

qint64 TTetheringAppProfile::SendStreamAsync(const TTetheringProfileInfo& profile, const QString& description,
                                             QIODevice& stream) {
  return StartSend(profile, description, &stream, nullptr, {});
}

qint64 TTetheringAppProfile::SendFile(const TTetheringProfileInfo& profile, const QString& description,
                                      const QString& path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    // A file that cannot be opened still gets an id; its failure is reported through the same
    // queued path as any other.
    return StartSend(profile, description, nullptr, nullptr,
                     QStringLiteral("cannot open %1: %2").arg(path, lan::FileFailureText(*file)));
  }
  QIODevice* device = file.get();
  return StartSend(profile, description, device, std::move(file), {});
}

qint64 TTetheringAppProfile::SendBytes(const TTetheringProfileInfo& profile, const QString& description,
                                       const QByteArray& bytes) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  QIODevice* device = buffer.get();
  return StartSend(profile, description, device, std::move(buffer), {});
}

qint64 TTetheringAppProfile::StartSend(const TTetheringProfileInfo& profile, const QString& description,
                                       QIODevice* stream, std::unique_ptr<QIODevice> owned, const QString& openError) {
  const qint64 id = FNextSendId++;
  // Failures found before a transfer exists are posted, so the caller already holds the id, and
  // SendStream has registered its waiter, by the time they are reported.
  auto fail = [this, id](const QString& error) {
    Post([this, id, error] {
      if (const auto waiter = FWaiters.extract(id)) waiter.mapped()(false, error);
      if (OnSendFinished) OnSendFinished(*this, id, false, error);
    });
    return id;
  };
  if (!openError.isEmpty()) return fail(openError);
  if (!FManager || !FEnabled) return fail(QStringLiteral("the profile is not enabled"));
  if (!Connect(profile)) return fail(QStringLiteral("not connected to %1").arg(profile.ProfileText));
  auto* send = new TOutgoingTransfer(*FManager, profile.ManagerIdentifier, profile.ProfileIdentifier, description,
                                     stream, std::move(owned), this);
  send->OnProgress = [this, id](qint64 done, qint64 total) {
    Post([this, id, done, total] {
      if (OnSendProgress) OnSendProgress(*this, id, done, total);
    });
  };
  // The transfer is deleted later because this handler is a member of send and may run from one of
  // its own methods.
  send->OnFinished = [this, id, send](bool ok, const QString& error) {
    FSends.erase(id);
    send->deleteLater();
    // The blocking waiter is resumed directly, while OnSendFinished is queued like every other
    // application callback.
    if (const auto waiter = FWaiters.extract(id)) waiter.mapped()(ok, error);
    Post([this, id, ok, error] {
      if (OnSendFinished) OnSendFinished(*this, id, ok, error);
    });
  };
  FSends.emplace(id, send);
  send->Start();
  return id;
}

bool TTetheringAppProfile::SendStream(const TTetheringProfileInfo& profile, const QString& description,
                                      QIODevice& stream, QString* error) {
  QEventLoop loop;
  bool result = false;
  bool finished = false;
  const qint64 id = SendStreamAsync(profile, description, stream);
  // Registered after SendStreamAsync returns; an early failure is only posted, so it still finds
  // this waiter once the loop runs.
  FWaiters[id] = [&](bool ok, const QString& message) {
    result = ok;
    finished = true;
    if (error) *error = message;
    loop.quit();
  };
  if (!finished) loop.exec();
  return result;
}

void TTetheringAppProfile::CancelSend(qint64 sendId) {
  const auto send = FSends.find(sendId);
  // An unknown or already finished id is ignored.
  if (send != FSends.end()) send->second->Cancel();
}

void TTetheringAppProfile::AcceptIncoming(TLanConnection* connection) {
  if (!FManager) return connection->Refuse(QStringLiteral("no such profile"));
  // One peer holds at most a quarter of the slots, so stalled transfers of one cannot
  // keep the others' files out.
  const int limit = FManager->Settings().MaxIncomingTransfers;
  const QByteArray peer = connection->Remote().PublicKey;
  // E.g. with MaxIncomingTransfers 8, one peer may hold 2 transfers at once; a limit below 8 still
  // allows each peer one.
  if (FIncoming >= limit || FIncomingFrom.value(peer) >= std::max(1, limit / 4)) {
    return connection->Refuse(QStringLiteral("the receiver is busy; try again later"));
  }
  auto* receive = new TIncomingTransfer(connection, FManager->Settings(), FReceiveFolder, this);
  ++FIncoming;
  ++FIncomingFrom[peer];
  // The counts are released when the transfer object is destroyed, whatever the outcome; a peer's
  // entry is removed at zero so the map does not keep old keys.
  connect(receive, &QObject::destroyed, this, [this, peer] {
    --FIncoming;
    if (--FIncomingFrom[peer] <= 0) FIncomingFrom.remove(peer);
  });
  receive->OnProgress = [this](const QString& description, qint64 done, qint64 total) {
    Post([this, description, done, total] {
      if (OnReceiveProgress) OnReceiveProgress(*this, description, done, total);
    });
  };
  // A null resource means the receive failed; description and error then go to OnReceiveFailed.
  receive->OnFinished = [this](std::shared_ptr<TRemoteResource> resource, const QString& description,
                               const QString& error) {
    Post([this, resource, description, error] {
      if (resource) {
        if (OnResourceReceived) OnResourceReceived(*this, resource);
      } else if (OnReceiveFailed) {
        OnReceiveFailed(*this, description, error);
      }
    });
  };
}

void TTetheringAppProfile::Post(std::function<void()> event) {
  // A queued call runs event on this object's thread on a later turn of its event loop, and not at
  // all if the profile is destroyed first.
  QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

}  // namespace velloran
