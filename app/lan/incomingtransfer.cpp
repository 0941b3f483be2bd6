/*
 * Receives one stream over a LAN connection and hands the result to OnFinished as a
 * TRemoteResource. A stream whose announced length is within InMemoryLimit is kept in memory; a
 * longer one goes to a part file in the receive folder. The transfer takes ownership of the
 * connection and installs its stream handlers, which the connection calls as Begin, then Append
 * for each chunk, then End. Complete reports at most once: with the resource on success, or with a
 * null resource and the close reason.
 */
#include "incomingtransfer.h"

#include "lanconnection.h"
#include "lansettings.h"

namespace velloran {

using lan::TFrameKind;

TIncomingTransfer::TIncomingTransfer(TLanConnection* connection, const TLanSettings& settings, QString receiveFolder,
                                     QObject* parent)
    : QObject(parent), FConnection(connection), FInMemoryLimit(settings.InMemoryLimit),
      FReceiveFolder(std::move(receiveFolder)) {
  // The connection becomes a child and is deleted with the transfer.
  FConnection->setParent(this);
  FConnection->OnStreamBegin = [this](const QString& description, qint64 length) { return Begin(description, length); };
  FConnection->OnStreamData = [this](const char* data, qint64 size) { return Append(data, size); };
  FConnection->OnStreamEnd = [this] { return End(); };
  // After pairing, any control frame is refused; only a stream is expected.
  FConnection->OnControlFrame = [this](TFrameKind, const QByteArray&) {
    FConnection->Refuse(QStringLiteral("unexpected frame"));
    return false;
  };
  FConnection->OnClosed = [this](const QString& reason) { Complete(nullptr, reason); };
}

// OnClosed is cleared first so that the abort does not reach Complete and OnFinished while the
// transfer is being destroyed.
TIncomingTransfer::~TIncomingTransfer() {
  FConnection->OnClosed = nullptr;
  FConnection->Abort(QStringLiteral("dropped"));
}

bool TIncomingTransfer::Begin(const QString& description, qint64 length) {
  // A stream that has already begun set FTotal to its length, which is zero or more, so a second
  // Begin is refused.
  if (FTotal >= 0) {
    FConnection->Refuse(QStringLiteral("one stream per connection"));
    return false;
  }
  FDescription = description;
  FTotal = length;
  if (length <= FInMemoryLimit) {
    FBytes.reserve(qsizetype(length));
  } else {
    FFile = std::make_unique<TPartFile>();
    QString error;
    if (!FFile->Create(FReceiveFolder, &error)) {
      FConnection->Refuse(error);
      return false;
    }
  }
  if (OnProgress) OnProgress(FDescription, 0, FTotal);
  return true;
}

bool TIncomingTransfer::Append(const char* data, qint64 size) {
  if (FFile) {
    if (!FFile->Write(data, size)) {
      FConnection->Refuse(QStringLiteral("cannot write the received file"));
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
    FConnection->Refuse(error);
    return false;
  }
  auto resource = FFile ? std::make_shared<TRemoteResource>(FDescription, std::move(FFile), FTotal)
                        : std::make_shared<TRemoteResource>(FDescription, std::exchange(FBytes, {}));
  FConnection->SendControl(TFrameKind::Ack, lan::EncodeAck(true, {}));
  // OnClosed is cleared before Finish, because Finish calls OnClosed with "finished". Otherwise
  // Complete would first report a null resource with that text, and the real resource would then
  // be ignored.
  FConnection->OnClosed = nullptr;
  FConnection->Finish();
  Complete(std::move(resource), {});
  return false;
}

void TIncomingTransfer::Complete(std::shared_ptr<TRemoteResource> resource, const QString& error) {
  if (FFinished) return;
  FFinished = true;
  FFile.reset();
  FBytes.clear();
  // OnFinished is copied so that the callable stays alive even if the handler replaces it.
  if (const auto finished = OnFinished) finished(std::move(resource), FDescription, error);
}

}  // namespace velloran
