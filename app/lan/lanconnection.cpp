/*
 * One TCP connection between two managers on the LAN. It pairs the two sides with a password
 * handshake, then passes the frames FReader decodes to the owner's handlers. On the server side it
 * starts from an accepted socket and awaits a Hello. On the client side it connects and sends
 * Hello once connected. The server answers with HelloReply, which carries a MAC over both hellos.
 * The client checks that MAC and sends Proof; the server checks Proof and sends Welcome. Closed is
 * final: every closing path goes through MarkClosed and calls OnClosed at most once.
 */
#include "lanconnection.h"

#include <QNetworkProxy>
#include <QCoreApplication>
#include <QTcpSocket>

#include "lanscope.h"

namespace velloran {

using lan::TFrameKind;

namespace {

// Handlers may replace themselves or their connection's other handlers; a copy keeps
// the running one alive until it returns.
template <typename F, typename... A>
void Call(const std::function<F>& handler, A&&... args) {
  if (const auto copy = handler) copy(std::forward<A>(args)...);
}

// Works like Call, but returns fallback when no handler is set. A stream handler the owner never
// installed therefore answers false.
template <typename F, typename R, typename... A>
R CallOr(R fallback, const std::function<F>& handler, A&&... args) {
  if (const auto copy = handler) return copy(std::forward<A>(args)...);
  return fallback;
}

}  // namespace

TLanConnection::TLanConnection(QTcpSocket* socket, TLanIdentity identity, QObject* parent)
    : QObject(parent), FRole(TRole::Server), FIdentity(std::move(identity)), FSocket(socket),
      FReader(FIdentity.Limits) {
  // The socket is freed with the connection, unless the destructor detaches it.
  FSocket->setParent(this);
  FPeerAddress = FSocket->peerAddress();
  FState = TState::AwaitHello;
  Wire();
}

TLanConnection::TLanConnection(const TLanScope& scope, const QHostAddress& address, quint16 port,
                               TLanIdentity identity, QObject* parent)
    : QObject(parent), FRole(TRole::Client), FIdentity(std::move(identity)), FSocket(new QTcpSocket(this)),
      FPeerAddress(address), FReader(FIdentity.Limits) {
  Wire();
  // A refused address or port 0 aborts on the next event-loop turn rather than at once. The owner
  // can install OnClosed only after construction, so an immediate Abort would find no handler to
  // tell.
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
  // Every socket signal to this object is cut first, so that no handler runs on a half-destroyed
  // connection.
  FSocket->disconnect(this);
  // A socket that is already unconnected stays a child and is deleted along with this object.
  if (FSocket->state() == QAbstractSocket::UnconnectedState) return;
  // The socket outlives the connection for the stall time at most: a last answer
  // (Ack, Refused) goes out, and what the peer still sends is read and dropped, so that
  // closing with unread bytes does not reset the connection before the peer read it.
  QTcpSocket* socket = FSocket;
  socket->setParent(QCoreApplication::instance());  // freed with the application at the latest
  connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(FIdentity.StallTimeoutMs, socket, &QObject::deleteLater);
  socket->readAll();
}

void TLanConnection::Wire() {
  // The read buffer cap bounds how many unread bytes the socket holds.
  FSocket->setReadBufferSize(FIdentity.ReadBufferBytes);
  FSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  FWatchdog.setSingleShot(true);
  FWatchdog.setInterval(FIdentity.StallTimeoutMs);
  // Each read and each write restarts the single-shot watchdog through TouchWatchdog. A full
  // StallTimeoutMs without either aborts the connection.
  connect(&FWatchdog, &QTimer::timeout, this, [this] { Abort(QStringLiteral("the connection stalled")); });
  FWatchdog.start();
  connect(FSocket, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
  connect(FSocket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
    TouchWatchdog();
    if (FState != TState::Closed) Call(OnBytesWritten, bytes);
  });
  connect(FSocket, &QTcpSocket::disconnected, this, [this] { ReportClosed(QStringLiteral("the peer closed the connection")); });
  connect(FSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // followed by disconnected
    Abort(FSocket->errorString());
  });

  FReader.OnControlFrame = [this](TFrameKind kind, const QByteArray& payload) { return HandleControl(kind, payload); };
  // Stream frames reach the owner only after pairing, so a peer cannot stream anything before
  // proving the password.
  FReader.OnStreamBegin = [this](const QString& description, qint64 length) {
    if (!Authenticated()) {
      Refuse(QStringLiteral("not authenticated"));
      return false;
    }
    return CallOr(false, OnStreamBegin, description, length);
  };
  FReader.OnStreamData = [this](const char* data, qint64 size) { return CallOr(false, OnStreamData, data, size); };
  FReader.OnStreamEnd = [this] { return CallOr(false, OnStreamEnd); };
  FReader.OnError = [this](const QString& reason) { Refuse(reason); };
}

// Returns the manager that opened the connection: this manager's own id on the client, or the id
// from the remote Hello on the server.
QUuid TLanConnection::InitiatorId() const {
  return FRole == TRole::Client ? FIdentity.ManagerId : FRemote.ManagerId;
}

// The peer address is read again, now that the socket is connected.
void TLanConnection::SendHello() {
  FPeerAddress = FSocket->peerAddress();
  TouchWatchdog();
  // A fresh nonce is made for each connection. A Hello carries an empty MAC.
  FLocal = {FIdentity.ManagerId, lan::NewNonce(), FIdentity.TcpPort, {}, FIdentity.ManagerText};
  FState = TState::AwaitHelloReply;
  SendControl(TFrameKind::Hello, lan::EncodeHello(FLocal, false));
}

void TLanConnection::OnReadyRead() {
  TouchWatchdog();
  // After closing, incoming bytes are read and dropped, so that the socket buffer does not fill.
  if (FState == TState::Closed) {
    FSocket->readAll();
    return;
  }
  FReader.ReadFrom(*FSocket);
}

bool TLanConnection::HandleControl(TFrameKind kind, const QByteArray& payload) {
  if (FState == TState::Closed) return false;
  // Refused is accepted in any state. At most 1024 bytes of its payload become the reason text.
  if (kind == TFrameKind::Refused) {
    Abort(QStringLiteral("refused by the peer: ") + QString::fromUtf8(payload.left(1024)));
    return false;
  }
  if (!Authenticated()) return HandleHandshake(kind, payload);
  return CallOr(false, OnControlFrame, kind, payload);
}

// Each waiting state accepts exactly one frame kind; any other frame ends the pairing.
bool TLanConnection::HandleHandshake(TFrameKind kind, const QByteArray& payload) {
  if (FState == TState::AwaitHello && kind == TFrameKind::Hello) return HandleHello(payload);
  if (FState == TState::AwaitHelloReply && kind == TFrameKind::HelloReply) return HandleHelloReply(payload);
  if (FState == TState::AwaitProof && kind == TFrameKind::Proof) return HandleProof(payload);
  if (FState == TState::AwaitWelcome && kind == TFrameKind::Welcome) return BecomeAuthenticated();
  Refuse(QStringLiteral("unexpected frame during pairing"));
  return false;
}

bool TLanConnection::HandleHello(const QByteArray& payload) {
  const auto hello = lan::DecodeHello(payload, false);
  // The nonce length is checked before any MAC is computed over it.
  if (!hello || hello->Nonce.size() != lan::kNonceBytes) {
    Refuse(QStringLiteral("malformed hello"));
    return false;
  }
  if (hello->ManagerText != lan::kManagerText) {
    Refuse(QStringLiteral("not a Velloran manager"));
    return false;
  }
  FRemote = *hello;
  FLocal = {FIdentity.ManagerId, lan::NewNonce(), FIdentity.TcpPort, {}, FIdentity.ManagerText};
  // Both sides pass the hellos in the order (client hello, server hello). The server's FRemote is
  // the client's FLocal, which is why the arguments here are swapped relative to the client's.
  FLocal.Mac = lan::PairingMac(FIdentity.Password, lan::TProofSide::Server, FRemote, FLocal);
  FState = TState::AwaitProof;
  SendControl(TFrameKind::HelloReply, lan::EncodeHello(FLocal, true));
  return true;
}

bool TLanConnection::HandleHelloReply(const QByteArray& payload) {
  const auto reply = lan::DecodeHello(payload, true);
  if (!reply || reply->Nonce.size() != lan::kNonceBytes) {
    Refuse(QStringLiteral("malformed hello"));
    return false;
  }
  if (reply->ManagerText != lan::kManagerText) {
    Refuse(QStringLiteral("not a Velloran manager"));
    return false;
  }
  FRemote = *reply;
  // ClientPassword, when set, picks the password for the remote manager; otherwise the fixed
  // Password is used.
  const QString password =
      FIdentity.ClientPassword ? FIdentity.ClientPassword(FRemote.ManagerId, FRemote.ManagerText) : FIdentity.Password;
  if (!lan::SameMac(FRemote.Mac, lan::PairingMac(password, lan::TProofSide::Server, FLocal, FRemote))) {
    Refuse(QStringLiteral("wrong password"));
    return false;
  }
  FState = TState::AwaitWelcome;
  // The Proof uses the client side over the same hello order, and HandleProof recomputes it from
  // (FRemote, FLocal) on the server.
  SendControl(TFrameKind::Proof, lan::PairingMac(password, lan::TProofSide::Client, FLocal, FRemote));
  return true;
}

bool TLanConnection::HandleProof(const QByteArray& payload) {
  if (!lan::SameMac(payload, lan::PairingMac(FIdentity.Password, lan::TProofSide::Client, FRemote, FLocal))) {
    Refuse(QStringLiteral("wrong password"));
    return false;
  }
  SendControl(TFrameKind::Welcome, {});
  return BecomeAuthenticated();
}

// OnAuthenticated may close the connection. The return value tells whether the connection is still
// authenticated after the handler has run.
bool TLanConnection::BecomeAuthenticated() {
  FState = TState::Authenticated;
  Call(OnAuthenticated);
  return FState == TState::Authenticated;
}

// Writes made after closing are dropped without notice.
void TLanConnection::SendControl(TFrameKind kind, const QByteArray& payload) {
  if (FState == TState::Closed) return;
  FSocket->write(lan::EncodeControlFrame(kind, payload));
}

void TLanConnection::WriteRaw(const char* data, qint64 size) {
  if (FState == TState::Closed) return;
  FSocket->write(data, size);
}

qint64 TLanConnection::BytesToWrite() const { return FSocket->bytesToWrite(); }

// Turning the watchdog off stops the timer, and TouchWatchdog then does nothing until it is turned
// on again.
void TLanConnection::SetWatchdog(bool on) {
  FWatchdogOn = on;
  if (on && FState != TState::Closed) {
    FWatchdog.start();
  } else {
    FWatchdog.stop();
  }
}

void TLanConnection::TouchWatchdog() {
  if (FWatchdogOn && FState != TState::Closed) FWatchdog.start();
}

// The Refused frame is queued before the state becomes Closed, because SendControl drops anything
// written after that. The socket itself is not closed here.
void TLanConnection::Refuse(const QString& reason) {
  if (FState == TState::Closed) return;
  SendControl(TFrameKind::Refused, reason.toUtf8());
  // The peer closes once it read the reason; the owner's deletion bounds the wait.
  ReportClosed(reason);
}

// The state is marked Closed before disconnecting, so a disconnected signal fired at once finds
// ReportClosed returning early. OnClosed then hears "finished", not that the peer closed.
void TLanConnection::Finish() {
  if (FState == TState::Closed) return;
  MarkClosed();
  FSocket->disconnectFromHost();  // may report disconnected at once
  Call(OnClosed, QStringLiteral("finished"));
}

// As with Finish, MarkClosed comes before abort, so the disconnected signal that abort reports at
// once is ignored, and OnClosed receives this reason.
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

void TLanConnection::MarkClosed() {
  FState = TState::Closed;
  FWatchdog.stop();
}

}  // namespace velloran
