#pragma once
// Two-instance fixtures for the LAN tests: every instance listens on 127.0.0.1 only,
// with discovery ports of this test process and short time-outs.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "lanprotocol.h"
#include "lansettings.h"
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
  explicit TRawClient(quint16 port);
  bool Connected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }
  void Write(const QByteArray& bytes);
  // Runs the pairing handshake with that password as manager id; true when the server
  // welcomed us.
  bool Authenticate(const QString& password, const QUuid& managerId = QUuid::createUuid());
  // Authenticates and makes this connection a pairing session (no profiles of ours).
  bool Pair(const QString& password, const QUuid& managerId);
  // Waits until the server closed the connection.
  bool WaitClosed(int timeoutMs);
  // Frames received so far.
  QList<std::pair<lan::TFrameKind, QByteArray>> Frames();

 private:
  std::optional<QByteArray> WaitFrame(lan::TFrameKind kind, int timeoutMs);
  QTcpSocket FSocket;
  QByteArray FInput;
  bool FClosed = false;
};

}  // namespace velloran::test
