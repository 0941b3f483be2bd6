#pragma once
// One TCP connection of the LAN service: mutual authentication first, then frames.
// Lives on the thread that owns it; all callbacks run there from socket signals.
// Owners delete a connection with deleteLater, never inside its callbacks.
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <functional>

#include "framereader.h"
#include "lanprotocol.h"

class QTcpSocket;

namespace velloran {

class TLanScope;

// What a connection knows of its own side.
struct TLanIdentity {
  QUuid ManagerId;
  QString ManagerText;
  quint16 TcpPort = 0;
  // Password this side expects (server side).
  QString Password;
  // Password to prove when connecting to the given remote manager (client side).
  std::function<QString(const QUuid& remoteId, const QString& remoteText)> ClientPassword;
  lan::TFrameLimits Limits;
  int StallTimeoutMs = 15000;
  qint64 ReadBufferBytes = 1024 * 1024;
};

class TLanConnection : public QObject {
 public:
  enum class TRole { Client, Server };

  // Server side over an accepted socket (takes it).
  TLanConnection(QTcpSocket* socket, TLanIdentity identity, QObject* parent = nullptr);
  // Client side: connects when the scope allows the address; otherwise the connection
  // reports OnClosed from the event loop.
  TLanConnection(const TLanScope& scope, const QHostAddress& address, quint16 port, TLanIdentity identity,
                 QObject* parent = nullptr);
  ~TLanConnection() override;

  TRole Role() const { return FRole; }
  bool Authenticated() const { return FState == TState::Authenticated; }
  bool Closed() const { return FState == TState::Closed; }
  // The remote manager's hello (id, text, listening port); valid once authenticated.
  const lan::THello& Remote() const { return FRemote; }
  QHostAddress PeerAddress() const { return FPeerAddress; }
  // The manager that opened the connection.
  QUuid InitiatorId() const;

  void SendControl(lan::TFrameKind kind, const QByteArray& payload);
  void WriteRaw(const char* data, qint64 size);
  qint64 BytesToWrite() const;
  // Arms the stall timer: while on, a connection that moves no byte for the stall
  // time is dropped. On from the start; idle sessions turn it off.
  void SetWatchdog(bool on);
  // Sends Refused with the reason and ends the connection (the socket lingers for the
  // peer to read the reason until the connection is deleted, and the stall time after).
  void Refuse(const QString& reason);
  // Ends the connection once what was written has gone out.
  void Finish();
  // Ends the connection at once.
  void Abort(const QString& reason);

  std::function<void()> OnAuthenticated;
  std::function<bool(lan::TFrameKind kind, const QByteArray& payload)> OnControlFrame;
  std::function<bool(const QString& description, qint64 byteLength)> OnStreamBegin;
  std::function<bool(const char* data, qint64 size)> OnStreamData;
  std::function<bool()> OnStreamEnd;
  std::function<void(qint64 bytes)> OnBytesWritten;
  // Called once, whatever ended the connection (also after Finish, Refuse or Abort).
  std::function<void(const QString& reason)> OnClosed;

 private:
  enum class TState { Connecting, AwaitHello, AwaitHelloReply, AwaitProof, AwaitWelcome, Authenticated, Closed };

  void Wire();
  void SendHello();
  void OnReadyRead();
  bool HandleControl(lan::TFrameKind kind, const QByteArray& payload);
  bool HandleHandshake(lan::TFrameKind kind, const QByteArray& payload);
  bool HandleHello(const QByteArray& payload);
  bool HandleHelloReply(const QByteArray& payload);
  bool HandleProof(const QByteArray& payload);
  bool BecomeAuthenticated();
  void TouchWatchdog();
  void ReportClosed(const QString& reason);
  void MarkClosed();

  TRole FRole;
  TLanIdentity FIdentity;
  QTcpSocket* FSocket = nullptr;
  QHostAddress FPeerAddress;
  TState FState = TState::Connecting;
  lan::TFrameReader FReader;
  lan::THello FLocal;
  lan::THello FRemote;
  QTimer FWatchdog;
  bool FWatchdogOn = true;
};

}  // namespace velloran
