#pragma once
// The application profile: what this program offers to paired peers. It sends
// streams with a description to remote profiles and receives theirs. Runs on the
// thread that owns it (the UI thread); every event is delivered there from the event
// loop, never from inside a call of this class.
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>

#include "remoteresource.h"
#include "tetheringtypes.h"

class QIODevice;

namespace velloran {

class TLanConnection;
class TOutgoingTransfer;
class TTetheringManager;

class TTetheringAppProfile : public QObject {
 public:
  explicit TTetheringAppProfile(TTetheringManager& manager, QObject* parent = nullptr);
  ~TTetheringAppProfile() override;
  TTetheringAppProfile(const TTetheringAppProfile&) = delete;
  TTetheringAppProfile& operator=(const TTetheringAppProfile&) = delete;

  QUuid Identifier() const { return FIdentifier; }
  QString Text() const { return FText; }
  // Paired peers see the new text at once.
  void SetText(const QString& text);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Where received streams too large for memory are written while they arrive; must
  // exist. The window gives its receive folder.
  QString ReceiveFolder() const { return FReceiveFolder; }
  void SetReceiveFolder(const QString& folder) { FReceiveFolder = folder; }

  // Whether the remote profile belongs to a paired manager, so a send can start.
  bool Connect(const TTetheringProfileInfo& profile) const;

  // Sends start at once and end with OnSendFinished (also when they fail at once);
  // the result is the send's identifier.
  // stream: sent from its position to its end; it must stay open until OnSendFinished.
  qint64 SendStreamAsync(const TTetheringProfileInfo& profile, const QString& description, QIODevice& stream);
  // The file is opened here and read in chunks as the socket takes them.
  qint64 SendFile(const TTetheringProfileInfo& profile, const QString& description, const QString& path);
  qint64 SendBytes(const TTetheringProfileInfo& profile, const QString& description, const QByteArray& bytes);
  // Waits for the send to end while running the event loop (events, sockets, timers and
  // other handlers keep running meanwhile); returns whether it succeeded.
  bool SendStream(const TTetheringProfileInfo& profile, const QString& description, QIODevice& stream,
                  QString* error = nullptr);
  void CancelSend(qint64 sendId);
  int ActiveSends() const { return int(FSends.size()); }

  std::function<void(TTetheringAppProfile& Sender, qint64 SendId, qint64 Done, qint64 Total)> OnSendProgress;
  std::function<void(TTetheringAppProfile& Sender, qint64 SendId, bool Ok, const QString& Error)> OnSendFinished;
  std::function<void(TTetheringAppProfile& Sender, const QString& Description, qint64 Done, qint64 Total)>
      OnReceiveProgress;
  // A complete resource. The handler saves it (SaveInto / SaveAs), accepts or declines
  // it, or keeps the pointer to answer later; the sender waits for that answer. A
  // resource dropped unanswered is declined, with any file of it.
  std::function<void(TTetheringAppProfile& Sender, const std::shared_ptr<TRemoteResource>& Resource)>
      OnResourceReceived;
  std::function<void(TTetheringAppProfile& Sender, const QString& Description, const QString& Error)> OnReceiveFailed;

  // For the manager.
  void AcceptIncoming(TLanConnection* connection);
  void ManagerGone();

 private:
  qint64 StartSend(const TTetheringProfileInfo& profile, const QString& description, QIODevice* stream,
                   std::unique_ptr<QIODevice> owned, const QString& openError);
  void Post(std::function<void()> event);

  TTetheringManager* FManager;
  QUuid FIdentifier;
  QString FText;
  bool FEnabled = false;
  QString FReceiveFolder;
  // Incoming transfers alive (receiving, or waiting for their answer), in all and by
  // the sender's key.
  int FIncoming = 0;
  QHash<QByteArray, int> FIncomingFrom;
  qint64 FNextSendId = 1;
  std::map<qint64, TOutgoingTransfer*> FSends;
  std::map<qint64, std::function<void(bool, const QString&)>> FWaiters;
};

}  // namespace velloran
