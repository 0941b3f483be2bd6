#pragma once
// Sends one stream to a remote profile: authenticates, names the target profile, then
// streams the bytes from the device in chunks, never more than a few chunks ahead of
// the socket, and succeeds only when the receiver acknowledges that it saved them (it
// may take the user's answer time; the wait is bounded by the answer time-out).
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>

namespace velloran {

class TLanConnection;
class TTetheringManager;

class TOutgoingTransfer : public QObject {
 public:
  // stream: read from its current position to its end; owned when ownedStream is set,
  // otherwise it must stay open until OnFinished.
  TOutgoingTransfer(TTetheringManager& manager, const QUuid& managerId, const QUuid& profileId, QString description,
                    QIODevice* stream, std::unique_ptr<QIODevice> ownedStream, QObject* parent = nullptr);
  ~TOutgoingTransfer() override;

  // Starts; a failure found at once is reported from the event loop as well.
  void Start();
  void Cancel();

  std::function<void(qint64 done, qint64 total)> OnProgress;
  // Called once.
  std::function<void(bool ok, const QString& error)> OnFinished;

 private:
  void Begin();
  void Pump();
  void AwaitAnswer();
  bool HandleControl(int kind, const QByteArray& payload);
  void Complete(bool ok, const QString& error);

  TTetheringManager& FManager;
  QUuid FManagerId;
  QUuid FProfileId;
  QString FDescription;
  QPointer<QIODevice> FStream;
  std::unique_ptr<QIODevice> FOwnedStream;
  TLanConnection* FConnection = nullptr;
  qint64 FTotal = 0;
  qint64 FQueued = 0;
  qint64 FReported = -1;
  bool FAwaitingAnswer = false;
  bool FDone = false;
};

}  // namespace velloran
