/*
 * Drives one outgoing transfer over a TLanConnection to a single OnFinished. Start defers Begin to
 * the event loop; Begin checks the pairing and the stream and opens the connection. After
 * authentication the target profile, the stream header and the description go out, and Pump feeds
 * the stream, refilling on each OnBytesWritten. Once the socket has sent everything, AwaitAnswer
 * waits for the receiver's Ack, which HandleControl turns into the result. Failures, cancel, close
 * and the answer all end in Complete, which runs once, tears the connection down and releases an
 * owned stream.
 */
#include "outgoingtransfer.h"

#include <QTimer>

#include "lanconnection.h"
#include "lanprotocol.h"
#include "tetheringmanager.h"

namespace velloran {

using lan::TFrameKind;

// FStream prefers the owned device; as a QPointer it becomes null if the device is destroyed
// elsewhere, which Pump checks before each read.
TOutgoingTransfer::TOutgoingTransfer(TTetheringManager& manager, const QUuid& managerId, const QUuid& profileId,
                                     QString description, QIODevice* stream, std::unique_ptr<QIODevice> ownedStream,
                                     QObject* parent)
    : QObject(parent),
      FManager(manager),
      FManagerId(managerId),
      FProfileId(profileId),
      FDescription(std::move(description)),
      FStream(ownedStream ? ownedStream.get() : stream),
      FOwnedStream(std::move(ownedStream)) {}

// OnClosed is cleared first so the abort cannot call back into Complete while this object is being
// destroyed.
TOutgoingTransfer::~TOutgoingTransfer() {
  if (FConnection) {
    FConnection->OnClosed = nullptr;
    FConnection->Abort(QStringLiteral("cancelled"));
    FConnection->deleteLater();
  }
}

void TOutgoingTransfer::Start() {
  // The zero-delay timer belongs to this object, so it is dropped if the transfer is destroyed
  // first; Begin's FDone check covers a Cancel in between.
  QTimer::singleShot(0, this, [this] { Begin(); });
}

void TOutgoingTransfer::Cancel() { Complete(false, QStringLiteral("cancelled")); }

void TOutgoingTransfer::Begin() {
  if (FDone) return;
  const TLanSettings& settings = FManager.Settings();
  const TTetheringManagerInfo* manager = FManager.PairedManager(FManagerId);
  if (!manager) return Complete(false, QStringLiteral("the receiver is not paired"));
  if (!FStream || !FStream->isOpen() || !FStream->isReadable())
    return Complete(false, QStringLiteral("the stream cannot be read"));
  if (FStream->isSequential()) return Complete(false, QStringLiteral("the stream's length is unknown"));
  // Only what remains from the current position is sent: a 1000-byte file already read to 200
  // sends 800 bytes.
  FTotal = FStream->size() - FStream->pos();
  if (FTotal < 0 || FTotal > settings.MaxStreamBytes)
    return Complete(false, QStringLiteral("the stream is larger than allowed"));
  if (FDescription.toUtf8().size() > settings.MaxDescriptionBytes) {
    return Complete(false, QStringLiteral("the description is too long"));
  }
  FConnection =
      new TLanConnection(FManager.Scope(), manager->Address, manager->Port, FManager.ConnectionIdentity(), this);
  FConnection->SetKnownPeer(manager->UserName, manager->PublicKey);
  FConnection->OnAuthenticated = [this] {
    // The receiver must be the manager paired with, holding the same key.
    const TTetheringManagerInfo* paired = FManager.PairedManager(FManagerId);
    if (!paired || FConnection->Remote().ManagerId != FManagerId ||
        FConnection->Remote().PublicKey != paired->PublicKey) {
      return Complete(false, QStringLiteral("the receiver is not the paired device"));
    }
    const QByteArray description = FDescription.toUtf8();
    // Order matters: the StreamTo control frame names the profile, then the raw Stream header
    // carries the description length and the byte total, then the description, and only then the
    // stream bytes from Pump.
    FConnection->SendControl(TFrameKind::StreamTo, lan::EncodeUuid(FProfileId));
    const QByteArray header =
        lan::EncodeFrameHeader({TFrameKind::Stream, quint32(description.size()), quint64(FTotal)});
    FConnection->WriteRaw(header.constData(), header.size());
    FConnection->WriteRaw(description.constData(), description.size());
    Pump();
  };
  FConnection->OnBytesWritten = [this](qint64) { Pump(); };
  FConnection->OnControlFrame = [this](TFrameKind kind, const QByteArray& payload) {
    return HandleControl(int(kind), payload);
  };
  FConnection->OnClosed = [this](const QString& reason) { Complete(false, reason); };
  // The timer is a child of the connection, so it dies with it; it only aborts a connection that
  // has not authenticated by then.
  QTimer::singleShot(settings.HandshakeTimeoutMs, FConnection, [connection = FConnection] {
    if (!connection->Authenticated()) connection->Abort(QStringLiteral("pairing took too long"));
  });
}

void TOutgoingTransfer::Pump() {
  if (FDone || !FConnection || !FConnection->Authenticated()) return;
  const qint64 chunk = FManager.Settings().ChunkBytes;
  // At most four chunks wait unsent: with 64 KiB chunks reading stops once 256 KiB are queued, and
  // each OnBytesWritten calls Pump to refill.
  const qint64 highWater = 4 * chunk;
  QByteArray buffer;
  while (FQueued < FTotal && FConnection->BytesToWrite() < highWater) {
    if (!FStream) return Complete(false, QStringLiteral("the stream was closed"));
    // The last read asks only for what remains, so FQueued never passes FTotal.
    buffer.resize(qsizetype(std::min(chunk, FTotal - FQueued)));
    const qint64 got = FStream->read(buffer.data(), buffer.size());
    // A read that yields nothing before FTotal bytes ends the transfer; a short read writes only
    // the got bytes and the loop reads again.
    if (got <= 0) return Complete(false, QStringLiteral("the stream could not be read to its end"));
    FConnection->WriteRaw(buffer.constData(), got);
    FQueued += got;
  }
  // Progress counts bytes that have left the connection's buffer: 300 queued with 100 still unsent
  // reports 200; the min keeps it from going negative.
  const qint64 done = FQueued - std::min(FQueued, FConnection->BytesToWrite());
  if (done != FReported && OnProgress) {
    FReported = done;
    OnProgress(done, FTotal);
  }
  // AwaitAnswer ignores repeat calls, since later OnBytesWritten callbacks land here again.
  if (done == FTotal) AwaitAnswer();
}

// Every byte went out: the receiver's user may take a while to answer, so the stall
// watch gives way to the answer time-out.
void TOutgoingTransfer::AwaitAnswer() {
  if (FAwaitingAnswer) return;
  FAwaitingAnswer = true;
  FConnection->SetWatchdog(false);
  // The timer is a child of the connection, so it goes when Complete deletes the connection; if it
  // fires first, FDone turns it into a no-op.
  QTimer::singleShot(FManager.Settings().AnswerTimeoutMs, FConnection,
                     [this] { Complete(false, QStringLiteral("the receiver did not answer")); });
}

bool TOutgoingTransfer::HandleControl(int kind, const QByteArray& payload) {
  // Only an Ack after every byte was queued is a valid reply; any other frame, or an early Ack,
  // aborts the connection.
  if (TFrameKind(kind) != TFrameKind::Ack || FQueued < FTotal) {
    FConnection->Abort(QStringLiteral("unexpected answer from the receiver"));
    return false;
  }
  const auto ack = lan::DecodeAck(payload);
  // A decoded Ack carries a success flag and the receiver's message; one that cannot be decoded
  // counts as a failure.
  Complete(ack && ack->first, ack ? ack->second : QStringLiteral("malformed answer from the receiver"));
  return false;
}

void TOutgoingTransfer::Complete(bool ok, const QString& error) {
  // FDone makes this run once, whichever of cancel, time-out, close or answer comes first.
  if (FDone) return;
  FDone = true;
  if (FConnection) {
    // Cleared so that Finish or Abort cannot re-enter Complete through OnClosed.
    FConnection->OnClosed = nullptr;
    if (ok) {
      FConnection->Finish();
    } else {
      FConnection->Abort(error);
    }
    FConnection->deleteLater();
    FConnection = nullptr;
  }
  // An owned stream is released now; a borrowed one is left to the caller.
  FOwnedStream.reset();
  // A success always ends with a full progress report, even if the last bytes-written update was
  // never seen.
  if (ok && OnProgress && FReported != FTotal) OnProgress(FTotal, FTotal);
  // The handler is copied first, so the callable stays alive even if it resets OnFinished.
  if (const auto finished = OnFinished) finished(ok, ok ? QString() : error);
}

}  // namespace velloran
