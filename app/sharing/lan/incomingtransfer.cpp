/*
 * Installs itself as the connection's stream handlers and moves through Begin, Append and End as
 * the reader calls them. Bytes go to FBytes or to a TPartFile, depending on the announced length.
 * Complete runs once and reports the resource or an error through OnFinished; after an error the
 * transfer deletes itself, while after success the connection stays open until Answer sends an
 * Ack. Any control frame is refused.
 */
#include "incomingtransfer.h"

#include <QDir>
#include <QPointer>

#include "lanconnection.h"
#include "lansettings.h"
#include "localkey.h"

namespace velloran {

using lan::TFrameKind;

TIncomingTransfer::TIncomingTransfer(TLanConnection* connection, const TLanSettings& settings, QString receiveFolder,
                                     QObject* parent)
    : QObject(parent),
      FConnection(connection),
      FInMemoryLimit(settings.InMemoryLimit),
      FReceiveFolder(std::move(receiveFolder)) {
  // Making the connection a child of the transfer ties its lifetime to the transfer.
  FConnection->setParent(this);
  FConnection->OnStreamBegin = [this](const QString& description, qint64 length) { return Begin(description, length); };
  FConnection->OnStreamData = [this](const char* data, qint64 size) { return Append(data, size); };
  FConnection->OnStreamEnd = [this] { return End(); };
  FConnection->OnControlFrame = [this](TFrameKind, const QByteArray&) {
    FConnection->Refuse(QStringLiteral("unexpected frame"));
    return false;
  };
  FConnection->OnClosed = [this](const QString& reason) { Complete(nullptr, reason); };
}

TIncomingTransfer::~TIncomingTransfer() {
  // OnClosed is cleared first, so the abort does not call back into Complete during destruction.
  FConnection->OnClosed = nullptr;
  FConnection->Abort(QStringLiteral("dropped"));
}

// The local reason names the receive folder; the sender reads only the folder's name.
void TIncomingTransfer::Refuse(const QString& localError) {
  QString remote = localError;
  remote.replace(QDir::toNativeSeparators(FReceiveFolder), QDir(FReceiveFolder).dirName());
  // OnClosed is cleared so that the close caused by Refuse does not reach Complete before the
  // local reason does.
  FConnection->OnClosed = nullptr;
  FConnection->Refuse(remote);
  Complete(nullptr, localError);
}

bool TIncomingTransfer::Begin(const QString& description, qint64 length) {
  // FTotal starts at -1, so any value of 0 or more means a stream has already begun.
  if (FTotal >= 0) {
    FConnection->Refuse(QStringLiteral("one stream per connection"));
    return false;
  }
  FDescription = description;
  FTotal = length;
  // Only streams longer than FInMemoryLimit go to disk; a stream of exactly the limit stays in
  // memory.
  if (length > FInMemoryLimit) {
    FFile = std::make_unique<TPartFile>();
    QString error;
    if (!FFile->Create(FReceiveFolder, &error)) {
      Refuse(error);
      return false;
    }
  }
  if (OnProgress) OnProgress(FDescription, 0, FTotal);
  return true;
}

bool TIncomingTransfer::Append(const char* data, qint64 size) {
  if (FFile) {
    QString error;
    if (!FFile->Write(data, size, &error)) {
      Refuse(error);
      return false;
    }
  } else {
    FBytes.append(data, qsizetype(size));
  }
  FDone += size;
  if (OnProgress) OnProgress(FDescription, FDone, FTotal);
  return true;
}

bool TIncomingTransfer::End() {
  QString error;
  if (FFile && !FFile->Finish(&error)) {
    Refuse(error);
    return false;
  }
  auto resource = FFile ? std::make_shared<TRemoteResource>(FDescription, std::move(FFile), FTotal)
                        : std::make_shared<TRemoteResource>(FDescription, std::exchange(FBytes, {}));
  const lan::THello& sender = FConnection->Remote();
  resource->SetSender(sender.ManagerId, sender.UserName, lan::Fingerprint(sender.PublicKey));
  // The QPointer makes a late answer do nothing once the transfer has been deleted.
  resource->SetAnswerHandler([transfer = QPointer<TIncomingTransfer>(this)](bool ok, const QString& reason) {
    if (transfer) transfer->Answer(ok, reason);
  });
  // Nothing more is due from the sender while the user decides.
  FConnection->SetWatchdog(false);
  // If the sender leaves before the answer, the transfer only deletes itself, because OnFinished
  // has already been called.
  FConnection->OnClosed = [this](const QString&) { deleteLater(); };
  Complete(std::move(resource), {});
  return true;
}

void TIncomingTransfer::Answer(bool ok, const QString& reason) {
  if (FConnection->Closed()) return;
  QString remote = reason;
  // As in Refuse: for example, a reason that mentions /data/inbox reaches the sender as mentioning
  // inbox.
  remote.replace(QDir::toNativeSeparators(FReceiveFolder), QDir(FReceiveFolder).dirName());
  FConnection->SendControl(TFrameKind::Ack, lan::EncodeAck(ok, remote));
  FConnection->OnClosed = nullptr;
  FConnection->Finish();
  deleteLater();
}

void TIncomingTransfer::Complete(std::shared_ptr<TRemoteResource> resource, const QString& error) {
  if (FFinished) return;
  FFinished = true;
  FFile.reset();
  FBytes.clear();
  if (!resource) deleteLater();
  if (const auto finished = OnFinished) finished(std::move(resource), FDescription, error);
}

}  // namespace velloran
