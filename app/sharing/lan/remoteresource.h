#pragma once
// A resource received from a peer: its description and its bytes, complete. Small
// streams come in memory, larger ones as a finished hidden file in the receive folder.
// The sender learns the outcome only from this resource: saved (or, for what is only
// shown, accepted), or declined with a reason. A resource dropped without an answer is
// declined, and whatever was not saved is deleted with it.
#include <QByteArray>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

#include "partfile.h"

class QIODevice;

namespace velloran {

// The reason a receiver gives when its user said No.
inline const QString kDeclinedReason = QStringLiteral("declined");

class TRemoteResource {
 public:
  TRemoteResource(QString description, QByteArray bytes);
  TRemoteResource(QString description, std::unique_ptr<TPartFile> file, qint64 size);
  ~TRemoteResource();
  TRemoteResource(const TRemoteResource&) = delete;
  TRemoteResource& operator=(const TRemoteResource&) = delete;

  // The description text sent with the stream.
  const QString& Description() const { return FDescription; }
  qint64 Size() const { return FSize; }
  bool InMemory() const { return !FFile; }
  // The bytes of an in-memory resource.
  const QByteArray& Bytes() const { return FBytes; }
  // Who sent it, as its connection proved when the data arrived: the manager, the user
  // name and the short fingerprint of the key. It stays so after the sender has gone.
  QUuid SenderManager() const { return FSender; }
  const QString& SenderUserName() const { return FSenderUserName; }
  const QString& SenderFingerprint() const { return FSenderFingerprint; }
  void SetSender(const QUuid& manager, QString userName, QString fingerprint);
  // The stream from its start, or null once saved or when the file cannot be opened.
  std::unique_ptr<QIODevice> OpenStream() const;

  // Moves in-memory bytes to a hidden file in folder, so a resource that waits holds no
  // memory; true when it is on disk.
  bool MoveToDisk(const QString& folder, QString* error = nullptr);
  // Saves under the plain name fileName inside folder, never through a link in it;
  // savedName gets the name used (another one with KeepBoth when fileName is taken).
  // Tells the sender the outcome. A resource can be saved once.
  bool SaveInto(const QString& folder, const QString& fileName, TNameClash clash, QString* savedName = nullptr,
                QString* error = nullptr);
  // SaveInto the target's folder under its name, replacing a file of that name.
  bool SaveAs(const QString& target, QString* error = nullptr);
  bool Saved() const { return FSaved; }

  // Tells the sender the resource was taken (shown rather than saved), or declined.
  void Accept() { Answer(true, {}); }
  void Decline(const QString& reason = kDeclinedReason) { Answer(false, reason); }
  bool Answered() const { return !FAnswer; }
  // Called once with the outcome (set by the receiving side).
  void SetAnswerHandler(std::function<void(bool ok, const QString& reason)> handler) { FAnswer = std::move(handler); }

 private:
  void Answer(bool ok, const QString& reason);

  QString FDescription;
  QByteArray FBytes;
  std::unique_ptr<TPartFile> FFile;
  qint64 FSize = 0;
  QUuid FSender;
  QString FSenderUserName;
  QString FSenderFingerprint;
  bool FSaved = false;
  std::function<void(bool, const QString&)> FAnswer;
};

}  // namespace velloran
