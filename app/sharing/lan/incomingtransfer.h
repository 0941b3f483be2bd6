#pragma once
// Receives one stream on an authenticated connection: small streams into memory,
// larger ones into a hidden file in the receive folder. The resource is handed over
// only once every byte has arrived; anything less is dropped with its file. The
// connection then stays open until the resource is answered, so the sender hears
// "saved" only once it is, or why not.
#include <QObject>
#include <functional>
#include <memory>

#include "partfile.h"
#include "remoteresource.h"

namespace velloran {

class TLanConnection;
struct TLanSettings;

class TIncomingTransfer : public QObject {
 public:
  // Takes over the connection's stream handlers.
  TIncomingTransfer(TLanConnection* connection, const TLanSettings& settings, QString receiveFolder,
                    QObject* parent = nullptr);
  ~TIncomingTransfer() override;

  std::function<void(const QString& description, qint64 done, qint64 total)> OnProgress;
  // Called once: the complete resource, or null with the reason. The transfer ends
  // itself (deleteLater) once the resource is answered or the sender left.
  std::function<void(std::shared_ptr<TRemoteResource> resource, const QString& description, const QString& error)>
      OnFinished;

 private:
  bool Begin(const QString& description, qint64 length);
  bool Append(const char* data, qint64 size);
  bool End();
  void Answer(bool ok, const QString& reason);
  void Complete(std::shared_ptr<TRemoteResource> resource, const QString& error);
  void Refuse(const QString& localError);

  TLanConnection* FConnection;
  qint64 FInMemoryLimit;
  QString FReceiveFolder;
  QString FDescription;
  QByteArray FBytes;
  std::unique_ptr<TPartFile> FFile;
  qint64 FTotal = -1;
  qint64 FDone = 0;
  bool FFinished = false;
};

}  // namespace velloran
