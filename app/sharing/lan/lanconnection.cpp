/*
 * Runs one LAN link over a TCP socket in either role. The client sends Hello once connected and
 * the server answers with HelloReply. Both then exchange CPace Share messages and Confirm frames,
 * each carrying a confirmation tag and a signature made with the announced key. Until then, frames
 * are read whole and dispatched by state; afterwards bytes pass through TRecordOpener into
 * TFrameReader, and writes pass through TRecordSealer. A watchdog aborts stalled links,
 * AdmitPairing may hold or delay pairing, and every close path goes through MarkClosed and calls
 * OnClosed once.
 */
#include "lanconnection.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <limits>

#include "cpace.h"
#include "failuretext.h"
#include "lanscope.h"
#include "localkey.h"
#include "recordcipher.h"
#include "socketlinger.h"
#include "sodiumutil.h"

namespace velloran {

using lan::TFrameKind;

namespace {

// Handlers may replace themselves or their connection's other handlers; a copy keeps
// the running one alive until it returns.
template <typename F, typename... A>
void Call(const std::function<F>& handler, A&&... args) {
  if (const auto copy = handler) copy(std::forward<A>(args)...);
}

// CallOr returns the fallback when no handler is set, so a missing stream or control handler makes
// the reader stop.
template <typename F, typename R, typename... A>
R CallOr(R fallback, const std::function<F>& handler, A&&... args) {
  if (const auto copy = handler) return copy(std::forward<A>(args)...);
  return fallback;
}

const QString kWrongPassword = QStringLiteral("wrong password");

}  // namespace

TLanConnection::TLanConnection(QTcpSocket* socket, TLanIdentity identity, QObject* parent)
    : QObject(parent),
      FRole(TRole::Server),
      FIdentity(std::move(identity)),
      FSocket(socket),
      FReader(FIdentity.Limits) {
  // The connection takes ownership of the accepted socket.
  FSocket->setParent(this);
  FPeerAddress = FSocket->peerAddress();
  FState = TState::AwaitHello;
  Wire();
}

TLanConnection::TLanConnection(const TLanScope& scope, const QHostAddress& address, quint16 port, TLanIdentity identity,
                               QObject* parent)
    : QObject(parent),
      FRole(TRole::Client),
      FIdentity(std::move(identity)),
      FSocket(new QTcpSocket(this)),
      FPeerAddress(address),
      FReader(FIdentity.Limits) {
  Wire();
  // A zero port or an address outside the scope aborts on a later event-loop turn, so the caller
  // can still install OnClosed and hear the reason.
  if (!scope.MaySendTo(address) || port == 0) {
    const QString reason = QStringLiteral("address %1 is outside the LAN scope").arg(address.toString());
    QTimer::singleShot(0, this, [this, reason] { Abort(reason); });
    return;
  }
  connect(FSocket, &QTcpSocket::connected, this, [this] { SendHello(); });
  FSocket->setProxy(QNetworkProxy::NoProxy);  // peers are on the local network
  FSocket->connectToHost(address, port);
}

TLanConnection::~TLanConnection() {
  // If an admitted pairing never completed, PairingFinished hears that it failed.
  ReportPairing(false);
  // Socket signals are disconnected first so they cannot reach an object being destroyed.
  FSocket->disconnect(this);
  const auto state = FSocket->state();
  if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::ClosingState) return;
  // A last answer (Ack, Refused) still reaches the peer; the descriptor goes soon after.
  lan::CloseWhenDrained(FSocket, FIdentity.StallTimeoutMs);
}

void TLanConnection::Wire() {
  // Bounding Qt's read buffer leaves unread data with the system instead of growing memory.
  FSocket->setReadBufferSize(FIdentity.ReadBufferBytes);
  FSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  FWatchdog.setSingleShot(true);
  FWatchdog.setInterval(FIdentity.StallTimeoutMs);
  connect(&FWatchdog, &QTimer::timeout, this, [this] { Abort(QStringLiteral("the connection stalled")); });
  // The watchdog runs from construction, so a peer that never speaks is aborted after
  // StallTimeoutMs.
  FWatchdog.start();
  FThrottleTimer.setSingleShot(true);
  // When a throttle delay expires, admission is retried, and then any bytes that arrived while the
  // link was held are processed.
  connect(&FThrottleTimer, &QTimer::timeout, this, [this] {
    Admit();
    if (FState != TState::Closed) OnReadyRead();
  });
  connect(FSocket, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
  connect(FSocket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
    TouchWatchdog();
    if (FState != TState::Closed) Call(OnBytesWritten, bytes);
  });
  connect(FSocket, &QTcpSocket::disconnected, this,
          [this] { ReportClosed(QStringLiteral("the peer closed the connection")); });
  connect(FSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // followed by disconnected
    Abort(lan::SocketFailureText(error, PeerText()));
  });

  FReader.OnControlFrame = [this](TFrameKind kind, const QByteArray& payload) { return HandleControl(kind, payload); };
  FReader.OnStreamBegin = [this](const QString& description, qint64 length) {
    return CallOr(false, OnStreamBegin, description, length);
  };
  FReader.OnStreamData = [this](const char* data, qint64 size) { return CallOr(false, OnStreamData, data, size); };
  FReader.OnStreamEnd = [this] { return CallOr(false, OnStreamEnd); };
  // Input the reader refuses is answered with a Refused frame that carries the reason.
  FReader.OnError = [this](const QString& reason) { Refuse(reason); };
}

quint16 TLanConnection::PeerPort() const { return FSocket->peerPort(); }

void TLanConnection::SetKnownPeer(const QString& userName, const QByteArray& publicKey) {
  FKnownUserName = userName;
  FKnownPublicKey = publicKey;
}

QString TLanConnection::PeerText() const {
  // The peer's own Hello is used only once the peer is proven; before that, the names given
  // through SetKnownPeer are used.
  if (FRemoteProven) return lan::PeerText(FRemote.UserName, FRemote.PublicKey, FPeerAddress);
  return lan::PeerText(FKnownUserName, FKnownPublicKey, FPeerAddress);
}

// The initiator is whichever side connected: this manager when it is the client, the remote one
// when it is the server.
QUuid TLanConnection::InitiatorId() const { return FRole == TRole::Client ? FIdentity.ManagerId : FRemote.ManagerId; }

void TLanConnection::SendHello() {
  FPeerAddress = FSocket->peerAddress();
  TouchWatchdog();
  FLocal = {FIdentity.ManagerId,        lan::NewNonce(),    FIdentity.TcpPort,
            FIdentity.Key->PublicKey(), FIdentity.UserName, FIdentity.ManagerText};
  FHelloPayload = lan::EncodeHello(FLocal);
  FState = TState::AwaitHelloReply;
  SendControl(TFrameKind::Hello, FHelloPayload);
}

void TLanConnection::OnReadyRead() {
  TouchWatchdog();
  if (FState == TState::Closed) {
    // After close, incoming bytes are read and dropped, so the socket buffer does not keep them.
    FSocket->readAll();
    return;
  }
  // Handshake frames are taken one at a time until authentication; the bytes that remain go to the
  // record layer in the same call.
  while (!Authenticated() && ReadHandshakeFrame()) {
  }
  if (Authenticated()) ReadRecords();
}

// Handshake frames are read whole from the socket's buffer, one at a time, so that the
// records after the last one stay there for the record layer.
bool TLanConnection::ReadHandshakeFrame() {
  // While the link is held for admission, nothing more is read, so later frames wait in the socket
  // buffer.
  if (FState == TState::Closed || FHeld || FSocket->bytesAvailable() < lan::kHeaderBytes) return false;
  char header[lan::kHeaderBytes];
  FSocket->peek(header, lan::kHeaderBytes);
  lan::TFrameHeader frame;
  const QString error = lan::DecodeFrameHeader(header, frame);
  if (error == lan::kOldProtocolReason) {
    // Header byte 4 is handed on as the peer's version, so the refusal goes out in a frame encoded
    // for that version.
    RefuseOldPeer(quint8(header[4]));
    return false;
  }
  if (!error.isEmpty()) {
    Refuse(error);
    return false;
  }
  // Stream frames and oversized payloads are refused as soon as their header is seen, before an
  // unpaired peer's large frame is buffered.
  if (frame.Kind == TFrameKind::Stream || frame.ByteLength > quint64(lan::kMaxHandshakeBytes)) {
    Refuse(QStringLiteral("unexpected frame during pairing"));
    return false;
  }
  // Until the whole frame is buffered, the peeked header stays in place for the next readyRead.
  if (FSocket->bytesAvailable() < lan::kHeaderBytes + qint64(frame.ByteLength)) return false;
  FSocket->skip(lan::kHeaderBytes);
  return HandleControl(frame.Kind, FSocket->read(qint64(frame.ByteLength)));
}

void TLanConnection::ReadRecords() {
  // Large reads keep most records whole, so they are opened where they lie.
  if (FReadBuffer.isEmpty())
    FReadBuffer.resize(4 * (lan::kMaxRecordPlain + lan::kRecordHeaderBytes + lan::kRecordTagBytes));
  const auto sink = [this](const char* data, qint64 size) { return FReader.Consume(data, size); };
  while (FState != TState::Closed) {
    const qint64 got = FSocket->read(FReadBuffer.data(), FReadBuffer.size());
    if (got <= 0) return;
    // A false Feed ends reading; the link is aborted only when the opener itself reports failure.
    if (FOpener->Feed(FReadBuffer.constData(), got, sink)) continue;
    if (FOpener->Failed()) Abort(QStringLiteral("a record failed authentication: the connection was altered"));
    return;
  }
}

// The peer speaks an older version: it is told in a frame it can read, then dropped.
void TLanConnection::RefuseOldPeer(quint8 version) {
  FSocket->write(lan::EncodeControlFrame(
      TFrameKind::Refused,
      (lan::kOldProtocolReason + QStringLiteral(": update Velloran to pair with this device")).toUtf8(), version));
  ReportClosed(lan::kOldProtocolReason);
}

bool TLanConnection::HandleControl(TFrameKind kind, const QByteArray& payload) {
  if (FState == TState::Closed) return false;
  if (kind == TFrameKind::Refused) {
    // At most the first 1024 bytes of the peer's reason are shown.
    Abort(QStringLiteral("refused by the peer: ") + QString::fromUtf8(payload.left(1024)));
    return false;
  }
  if (!Authenticated()) return HandleHandshake(kind, payload);
  return CallOr(false, OnControlFrame, kind, payload);
}

// Each state accepts one frame kind. Share and Confirm serve both directions, and the state tells
// a request from a reply.
bool TLanConnection::HandleHandshake(TFrameKind kind, const QByteArray& payload) {
  if (FState == TState::AwaitHello && kind == TFrameKind::Hello) return HandleHello(payload);
  if (FState == TState::AwaitHelloReply && kind == TFrameKind::HelloReply) return HandleHelloReply(payload);
  if (FState == TState::AwaitShare && kind == TFrameKind::Share) return HandleShare(payload);
  if (FState == TState::AwaitShareReply && kind == TFrameKind::Share) return HandleShareReply(payload);
  if (FState == TState::AwaitConfirm && kind == TFrameKind::Confirm) return HandleConfirm(payload);
  if (FState == TState::AwaitConfirmReply && kind == TFrameKind::Confirm) return HandleConfirmReply(payload);
  Refuse(QStringLiteral("unexpected frame during pairing"));
  return false;
}

bool TLanConnection::AcceptHello(const QByteArray& payload) {
  const auto hello = lan::DecodeHello(payload);
  // Exact sizes are required, because the nonce goes into the session id and the key is later used
  // to verify the signature.
  if (!hello || hello->Nonce.size() != lan::kNonceBytes || hello->PublicKey.size() != lan::kPublicKeyBytes) {
    Refuse(QStringLiteral("malformed hello"));
    return false;
  }
  if (hello->ManagerText != lan::kManagerText) {
    Refuse(QStringLiteral("not a Velloran manager"));
    return false;
  }
  // Equal manager ids mean the connection reached this same manager.
  if (hello->ManagerId == FIdentity.ManagerId) {
    Refuse(QStringLiteral("a manager does not pair with itself"));
    return false;
  }
  FRemote = *hello;
  return true;
}

bool TLanConnection::HandleHello(const QByteArray& payload) {
  if (!AcceptHello(payload)) return false;
  // Both raw Hello payloads are kept, because StartPake builds the CPace session id from them.
  FHelloPayload = payload;
  FLocal = {FIdentity.ManagerId,        lan::NewNonce(),    FIdentity.TcpPort,
            FIdentity.Key->PublicKey(), FIdentity.UserName, FIdentity.ManagerText};
  FReplyPayload = lan::EncodeHello(FLocal);
  FState = TState::AwaitShare;
  SendControl(TFrameKind::HelloReply, FReplyPayload);
  return true;
}

bool TLanConnection::HandleHelloReply(const QByteArray& payload) {
  if (!AcceptHello(payload)) return false;
  FReplyPayload = payload;
  // The client waits for admission before using its password; Admit may send Share at once.
  FState = TState::AwaitAdmission;
  Admit();
  return FState != TState::Closed;
}

// The password is used only once AdmitPairing admits the attempt: the server's for the
// held Share, the client's before it sends its own.
void TLanConnection::Admit() {
  // Admission is due for the client after HelloReply, and for the server only once it holds a
  // Share.
  const bool due = FState == TState::AwaitAdmission || (FState == TState::AwaitShare && !FHeldShare.isNull());
  if (!due) return;
  // A delay of 0 admits now, a positive delay retries after that many milliseconds, and a negative
  // one holds until ResumePairing.
  const qint64 delay = FIdentity.AdmitPairing ? FIdentity.AdmitPairing(*this) : 0;
  if (FState == TState::Closed) return;  // the owner ended it
  FHeld = delay != 0;
  if (FHeld) {
    FWatchdog.stop();  // the wait is ours, not a stall of the peer
    // Delays above the int range are clamped for QTimer.
    if (delay > 0) FThrottleTimer.start(int(std::min<qint64>(delay, std::numeric_limits<int>::max())));
    return;
  }
  // FAdmitted is set only when an AdmitPairing callback exists, so PairingFinished is called only
  // for admitted attempts.
  FAdmitted = FIdentity.AdmitPairing != nullptr;
  TouchWatchdog();
  if (FRole == TRole::Client) {
    SendShare();
  } else {
    AnswerShare();
  }
}

void TLanConnection::ResumePairing() {
  if (!FHeld || FThrottleTimer.isActive()) return;
  Admit();
  if (FState != TState::Closed) OnReadyRead();
}

void TLanConnection::SendShare() {
  // A per-peer ClientPassword takes precedence over the general Password; with neither, an empty
  // password is used.
  QString password = FIdentity.ClientPassword ? FIdentity.ClientPassword(FRemote.ManagerId, FRemote.ManagerText)
                     : FIdentity.Password     ? FIdentity.Password()
                                              : QString();
  // The password callback may have closed the connection; then the password is wiped and nothing
  // is sent.
  if (FState == TState::Closed) return lan::Wipe(password);
  StartPake(std::move(password));
  FState = TState::AwaitShareReply;
  SendControl(TFrameKind::Share, FParty->Message());
}

// The password's copies here are wiped once CPace took it.
void TLanConnection::StartPake(QString password) {
  const bool client = FRole == TRole::Client;
  // Both sides order the addresses the same way, initiator first, so the channel matches on each
  // end.
  const QHostAddress initiator = client ? FSocket->localAddress() : FSocket->peerAddress();
  const QHostAddress responder = client ? FSocket->peerAddress() : FSocket->localAddress();
  QByteArray prs = password.toUtf8();
  lan::Wipe(password);
  FParty = std::make_unique<lan::cpace::TParty>(
      client ? lan::cpace::TParty::TRole::Initiator : lan::cpace::TParty::TRole::Responder, prs,
      lan::PairingChannel(initiator, responder), lan::PairingSessionId(FHelloPayload, FReplyPayload));
  lan::Wipe(prs);
}

bool TLanConnection::HandleShare(const QByteArray& payload) {
  FHeldShare = payload;
  Admit();
  return FState != TState::Closed;
}

void TLanConnection::AnswerShare() {
  StartPake(FIdentity.Password ? FIdentity.Password() : QString());
  // exchange empties FHeldShare, so Admit no longer treats a Share as due.
  std::optional<QByteArray> isk = FParty->Finish(std::exchange(FHeldShare, {}));
  if (!isk) {
    Refuse(QStringLiteral("malformed pairing share"));
    return;
  }
  FKeys = lan::DeriveSessionKeys(*isk);
  lan::Wipe(*isk);
  FState = TState::AwaitConfirm;
  SendControl(TFrameKind::Share, FParty->Message());
  FParty.reset();
}

bool TLanConnection::HandleShareReply(const QByteArray& payload) {
  std::optional<QByteArray> isk = FParty->Finish(payload);
  FParty.reset();
  if (!isk) {
    Refuse(QStringLiteral("malformed pairing share"));
    return false;
  }
  FKeys = lan::DeriveSessionKeys(*isk);
  lan::Wipe(*isk);
  FState = TState::AwaitConfirmReply;
  SendConfirmation();
  return true;
}

void TLanConnection::SendConfirmation() {
  const bool client = FRole == TRole::Client;
  // Each side sends its own tag, followed by a signature over its signed bytes made with its
  // long-term key.
  QByteArray confirmation = client ? FKeys.InitiatorTag : FKeys.ResponderTag;
  confirmation += FIdentity.Key->Sign(client ? FKeys.InitiatorSigned : FKeys.ResponderSigned);
  SendControl(TFrameKind::Confirm, confirmation);
  lan::Wipe(confirmation);
}

bool TLanConnection::CheckConfirmation(const QByteArray& payload, const QByteArray& tag,
                                       const QByteArray& signedBytes) {
  // A wrong length or a mismatched tag means the derived keys differ, which is reported as a wrong
  // password.
  if (payload.size() != lan::kConfirmTagBytes + lan::kSignatureBytes ||
      !lan::SameBytes(payload.left(lan::kConfirmTagBytes), tag)) {
    Refuse(kWrongPassword);
    return false;
  }
  // The signature ties the session to the public key from the peer's Hello.
  if (!lan::VerifySignature(FRemote.PublicKey, signedBytes, payload.mid(lan::kConfirmTagBytes))) {
    Refuse(QStringLiteral("the peer does not hold the key it announced"));
    return false;
  }
  return true;
}

bool TLanConnection::HandleConfirm(const QByteArray& payload) {
  if (!CheckConfirmation(payload, FKeys.InitiatorTag, FKeys.InitiatorSigned)) return false;
  // The server sends its own confirmation only after checking the client's, so a wrong password is
  // caught before the server's tag goes out.
  SendConfirmation();
  StartRecords();
  ReportPairing(true);
  return BecomeAuthenticated();
}

bool TLanConnection::HandleConfirmReply(const QByteArray& payload) {
  if (!CheckConfirmation(payload, FKeys.ResponderTag, FKeys.ResponderSigned)) return false;
  StartRecords();
  ReportPairing(true);
  return BecomeAuthenticated();
}

void TLanConnection::StartRecords() {
  FRemoteProven = true;
  const bool client = FRole == TRole::Client;
  // Each direction has its own key: the client seals with InitiatorToResponder and opens with the
  // other key.
  FSealer = std::make_unique<lan::TRecordSealer>(client ? FKeys.InitiatorToResponder : FKeys.ResponderToInitiator);
  FOpener = std::make_unique<lan::TRecordOpener>(client ? FKeys.ResponderToInitiator : FKeys.InitiatorToResponder);
  // The derived keys are wiped once the sealer and opener hold them.
  lan::Wipe(FKeys);
}

void TLanConnection::ReportPairing(bool ok) {
  if (!FAdmitted) return;
  FAdmitted = false;
  if (FIdentity.PairingFinished) FIdentity.PairingFinished(*this, ok);
}

bool TLanConnection::BecomeAuthenticated() {
  FState = TState::Authenticated;
  Call(OnAuthenticated);
  // OnAuthenticated may close the connection; false is then returned so that reading stops.
  return FState == TState::Authenticated;
}

void TLanConnection::SendControl(TFrameKind kind, const QByteArray& payload) {
  const QByteArray frame = lan::EncodeControlFrame(kind, payload);
  // After pairing, frames go out as sealed records; before pairing, they go out in the clear.
  if (FSealer) {
    WriteRaw(frame.constData(), frame.size());
  } else if (FState != TState::Closed) {
    FSocket->write(frame);
  }
}

void TLanConnection::WriteRaw(const char* data, qint64 size) {
  if (FState == TState::Closed || !FSealer) return;
  QByteArray records;
  // Room is reserved for one record header and tag per kMaxRecordPlain bytes, plus one more, so
  // Seal need not grow the array.
  records.reserve(
      qsizetype(size + (size / lan::kMaxRecordPlain + 1) * (lan::kRecordHeaderBytes + lan::kRecordTagBytes)));
  FSealer->Seal(data, size, records);
  FSocket->write(records);
}

qint64 TLanConnection::BytesToWrite() const { return FSocket->bytesToWrite(); }

void TLanConnection::SetWatchdog(bool on) {
  FWatchdogOn = on;
  if (on && FState != TState::Closed) {
    FWatchdog.start();
  } else {
    FWatchdog.stop();
  }
}

void TLanConnection::TouchWatchdog() {
  // A touch restarts the timer only while it is enabled, so SetWatchdog(false) stays in force
  // across traffic.
  if (FWatchdogOn && FState != TState::Closed) FWatchdog.start();
}

void TLanConnection::Refuse(const QString& reason) {
  if (FState == TState::Closed) return;
  SendControl(TFrameKind::Refused, reason.toUtf8());
  // The socket outlives the connection only until the reason went out (see the destructor).
  ReportClosed(reason);
}

void TLanConnection::Finish() {
  if (FState == TState::Closed) return;
  // MarkClosed runs first, so the disconnected signal finds the state closed and does not report a
  // second time.
  MarkClosed();
  FSocket->disconnectFromHost();  // may report disconnected at once
  Call(OnClosed, QStringLiteral("finished"));
}

void TLanConnection::Abort(const QString& reason) {
  if (FState == TState::Closed) return;
  const QString why = reason;
  MarkClosed();
  FSocket->abort();  // reports disconnected at once
  Call(OnClosed, why);
}

void TLanConnection::ReportClosed(const QString& reason) {
  if (FState == TState::Closed) return;
  MarkClosed();
  Call(OnClosed, reason);
}

// Every close path ends here: timers stop, pairing secrets are dropped, and an unfinished admitted
// pairing is reported as failed.
void TLanConnection::MarkClosed() {
  FState = TState::Closed;
  FWatchdog.stop();
  FThrottleTimer.stop();
  FHeld = false;
  FParty.reset();
  lan::Wipe(FKeys);
  ReportPairing(false);
}

}  // namespace velloran
