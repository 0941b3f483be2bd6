#pragma once
// Two-instance fixtures for the LAN tests: every instance listens on 127.0.0.1 only,
// with discovery ports of this test process and short time-outs.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "cpace.h"
#include "lanprotocol.h"
#include "lansettings.h"
#include "localkey.h"
#include "pairingkeys.h"
#include "recordcipher.h"
#include "tetheringappprofile.h"
#include "tetheringmanager.h"

namespace velloran::test {

// Runs the event loop until done() holds or timeoutMs passes; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs the event loop for ms.
void RunFor(int ms);

TLanSettings TestSettings();

struct TReceived {
  QString Description;
  QByteArray Bytes;
  bool InMemory = false;
};

// One program instance: a manager, its profile and what its events reported.
class TPeer {
 public:
  TPeer(const QString& user, TLanSettings settings, const QString& managerText = lan::kManagerText);

  // Discovers, pairs with every manager found whose text is "Velloran", and waits
  // until each pairing ended.
  void DiscoverAndPair();
  QStringList ProfileTexts() const;
  // The remote profile with that text; fails the test when unknown.
  TTetheringProfileInfo RemoteProfile(const QString& text) const;
  // Sends and waits for the end; returns whether it succeeded.
  bool SendFileAndWait(const TTetheringProfileInfo& to, const QString& description, const QString& path,
                       QString* error = nullptr);
  // Lists the receive folder (hidden files too).
  QStringList ReceiveFolderEntries() const;

  QTemporaryDir Folder;
  TTetheringManager Manager;
  TTetheringAppProfile Profile;
  TTetheringManagerInfoList Found;
  int DiscoveriesEnded = 0;
  int ProfileDiscoveriesEnded = 0;
  QStringList PairingFailures;
  QList<TTetheringManagerInfo> Shutdowns;
  QList<TReceived> Received;
  QStringList ReceiveFailures;
  // Where the resource handler saves file resources ("" accepts them unsaved).
  QString SaveAsName;
  // Keeps resources unanswered in Held instead, for the test to answer.
  bool HoldAnswers = false;
  std::vector<std::shared_ptr<TRemoteResource>> Held;
};

// A raw TCP client that speaks the protocol by hand, for hostile peers.
class TRawClient {
 public:
  explicit TRawClient(quint16 port, const QString& userName = QStringLiteral("Raw"));
  bool Connected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }
  // Sealed in records once authenticated, as they are.
  void Write(const QByteArray& bytes);
  void WriteRaw(const QByteArray& bytes);
  // The pairing handshake step by step; each waits for the server's answer.
  bool Hello(const QUuid& managerId = QUuid::createUuid());
  bool Share(const QString& password, int timeoutMs = 2000);
  bool Confirm();
  // All three: true when the server confirmed the pairing.
  bool Authenticate(const QString& password, const QUuid& managerId = QUuid::createUuid());
  // Authenticates and makes this connection a pairing session (no profiles of ours).
  bool Pair(const QString& password, const QUuid& managerId);
  // Waits until the server closed the connection.
  bool WaitClosed(int timeoutMs);
  // Frames received so far (those in records opened).
  QList<std::pair<lan::TFrameKind, QByteArray>> Frames();
  // Every byte received so far, as it came.
  const QByteArray& Received() const { return FInput; }
  std::shared_ptr<const lan::TLocalKey> Key;

 private:
  std::optional<QByteArray> WaitFrame(lan::TFrameKind kind, int timeoutMs);
  QTcpSocket FSocket;
  QString FUserName;
  QByteArray FInput;
  qsizetype FRecordsFrom = -1;  // where the server's records start in FInput
  QByteArray FHelloPayload;
  QByteArray FReplyPayload;
  std::unique_ptr<lan::cpace::TParty> FParty;
  lan::TSessionKeys FKeys;
  QByteArray FInboundKey;
  std::unique_ptr<lan::TRecordSealer> FSealer;
  bool FClosed = false;
};

// A hostile device on loopback that answers pairings as the server with a password it
// guesses, on ports of its own, under a new key each time. Every Confirm it receives
// lets it test its guess, so Confirmations counts the guesses tested.
class TGuessingPeer {
 public:
  TGuessingPeer(int ports, const QString& guess, const QString& userName = QStringLiteral("Eve"));
  ~TGuessingPeer();
  QList<quint16> Ports() const;
  // Sends count announcements to the discovery port, each a device of its own spread over
  // the ports.
  void Announce(quint16 discoveryPort, int count);
  // The key its Hello announces; a new one each time when empty.
  QByteArray ClaimedKey;
  int Confirmations = 0;
  // Called as a client's Share arrives (its password is in use from then on).
  std::function<void()> OnShare;

 private:
  struct TSession;
  std::vector<std::unique_ptr<QTcpServer>> FServers;
  std::vector<std::unique_ptr<TSession>> FSessions;
  QString FGuess;
  QString FUserName;
};

// A TCP relay on loopback in front of a port: records what passes, and can flip one byte
// of what a client sends once that many bytes of the connection went through.
class TRelay {
 public:
  explicit TRelay(quint16 target);
  ~TRelay();
  quint16 Port() const;
  // Refuses new connections from now on; those relayed go on.
  void StopListening() { FServer.close(); }
  // Flips the byte at this offset of every client's stream (negative: none).
  qint64 FlipAt = -1;
  // Everything relayed, both ways, in order.
  QByteArray Captured;
  int Connections = 0;

 private:
  struct TPipe;
  QTcpServer FServer;
  quint16 FTarget;
  std::vector<std::unique_ptr<TPipe>> FPipes;
};

}  // namespace velloran::test
