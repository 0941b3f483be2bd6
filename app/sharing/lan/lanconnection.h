#pragma once
// One TCP connection of the LAN service: pairing by password (CPace) with key
// confirmation and long-term key signatures first, then frames inside encrypted records
// (the wire format is in lanprotocol.h). Lives on the thread that owns it; all callbacks
// run there from socket signals. Owners delete a connection with deleteLater, never
// inside its callbacks.
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>

#include "framereader.h"
#include "lanprotocol.h"
#include "pairingkeys.h"

class QTcpSocket;

namespace velloran {

class TLanScope;

namespace lan {
class TLocalKey;
class TRecordOpener;
class TRecordSealer;
namespace cpace {
class TParty;
}
}  // namespace lan

class TLanConnection;

// What a connection knows of its own side.
struct TLanIdentity {
  QUuid ManagerId;
  QString ManagerText;
  quint16 TcpPort = 0;
  QString UserName;
  // The installation's long-term key; required.
  std::shared_ptr<const lan::TLocalKey> Key;
  // Password this side expects (server side). Asked when a pairing needs it; the
  // connection keeps no copy.
  std::function<QString()> Password;
  // Password to prove when connecting to the given remote manager (client side).
  std::function<QString(const QUuid& remoteId, const QString& remoteText)> ClientPassword;
  // Milliseconds before a pairing may use the password, asked once the peer's Hello is
  // known (the server at the client's Share, the client before its own Share): 0 now,
  // and the attempt's end is then reported to PairingFinished; more asks again that much
  // later; less waits for ResumePairing.
  std::function<qint64(TLanConnection& connection)> AdmitPairing;
  std::function<void(TLanConnection& connection, bool ok)> PairingFinished;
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
  // The remote manager's hello (id, key, user name, text, listening port); valid once
  // authenticated.
  const lan::THello& Remote() const { return FRemote; }
  QHostAddress PeerAddress() const { return FPeerAddress; }
  // What the owner knows of the peer before pairing (a paired manager's user name and
  // key), for failure texts until the peer proved its own.
  void SetKnownPeer(const QString& userName, const QByteArray& publicKey);
  // The peer as failure texts name it (lan::PeerText).
  QString PeerText() const;
  quint16 PeerPort() const;
  // The manager that opened the connection.
  QUuid InitiatorId() const;

  void SendControl(lan::TFrameKind kind, const QByteArray& payload);
  void WriteRaw(const char* data, qint64 size);
  qint64 BytesToWrite() const;
  // Arms the stall timer: while on, a connection that moves no byte for the stall
  // time is dropped. On from the start; idle sessions turn it off.
  void SetWatchdog(bool on);
  // Sends Refused with the reason and ends the connection. Once the connection is
  // deleted, its socket lingers only until the reason went out and the peer closed, or
  // lan::kLingerMs after that (lan::CloseWhenDrained).
  void Refuse(const QString& reason);
  // Ends the connection once what was written has gone out.
  void Finish();
  // Ends the connection at once.
  void Abort(const QString& reason);
  // Asks AdmitPairing again for a pairing it held back.
  void ResumePairing();

  std::function<void()> OnAuthenticated;
  std::function<bool(lan::TFrameKind kind, const QByteArray& payload)> OnControlFrame;
  std::function<bool(const QString& description, qint64 byteLength)> OnStreamBegin;
  std::function<bool(const char* data, qint64 size)> OnStreamData;
  std::function<bool()> OnStreamEnd;
  std::function<void(qint64 bytes)> OnBytesWritten;
  // Called once, whatever ended the connection (also after Finish, Refuse or Abort).
  std::function<void(const QString& reason)> OnClosed;

 private:
  enum class TState {
    Connecting,
    AwaitHello,
    AwaitHelloReply,
    AwaitAdmission,
    AwaitShare,
    AwaitShareReply,
    AwaitConfirm,
    AwaitConfirmReply,
    Authenticated,
    Closed
  };

  void Wire();
  void SendHello();
  void OnReadyRead();
  bool ReadHandshakeFrame();
  void ReadRecords();
  void RefuseOldPeer(quint8 version);
  bool HandleControl(lan::TFrameKind kind, const QByteArray& payload);
  bool HandleHandshake(lan::TFrameKind kind, const QByteArray& payload);
  bool AcceptHello(const QByteArray& payload);
  bool HandleHello(const QByteArray& payload);
  bool HandleHelloReply(const QByteArray& payload);
  void Admit();
  void SendShare();
  void AnswerShare();
  bool HandleShare(const QByteArray& payload);
  bool HandleShareReply(const QByteArray& payload);
  bool HandleConfirm(const QByteArray& payload);
  bool HandleConfirmReply(const QByteArray& payload);
  bool CheckConfirmation(const QByteArray& payload, const QByteArray& tag, const QByteArray& signedBytes);
  void StartPake(QString password);
  void SendConfirmation();
  void StartRecords();
  void ReportPairing(bool ok);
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
  bool FRemoteProven = false;  // FRemote's key signed the key confirmation
  QString FKnownUserName;
  QByteArray FKnownPublicKey;
  QByteArray FHelloPayload;  // the client's Hello and the server's reply, as sent
  QByteArray FReplyPayload;
  std::unique_ptr<lan::cpace::TParty> FParty;
  lan::TSessionKeys FKeys;
  std::unique_ptr<lan::TRecordSealer> FSealer;
  std::unique_ptr<lan::TRecordOpener> FOpener;
  QByteArray FReadBuffer;
  QTimer FWatchdog;
  bool FWatchdogOn = true;
  // A pairing held back by AdmitPairing (the server's with the client's Share), and
  // whether an admitted attempt still has its outcome to report.
  bool FHeld = false;
  QByteArray FHeldShare;
  QTimer FThrottleTimer;
  bool FAdmitted = false;
};

}  // namespace velloran
