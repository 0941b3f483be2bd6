#pragma once
// A resource received from a peer: its description and its bytes, complete. Small
// streams come in memory, larger ones as a finished hidden file in the receive folder.
// Whatever is not saved with SaveAs is deleted when the resource is dropped.
#include <QByteArray>
#include <QString>
#include <memory>

#include "partfile.h"

class QIODevice;

namespace velloran {

class TRemoteResource {
 public:
  TRemoteResource(QString description, QByteArray bytes);
  TRemoteResource(QString description, std::unique_ptr<TPartFile> file, qint64 size);
  TRemoteResource(const TRemoteResource&) = delete;
  TRemoteResource& operator=(const TRemoteResource&) = delete;

  // The description text sent with the stream.
  const QString& Description() const { return FDescription; }
  qint64 Size() const { return FSize; }
  bool InMemory() const { return !FFile; }
  // The bytes of an in-memory resource.
  const QByteArray& Bytes() const { return FBytes; }
  // The stream from its start, or null once saved or when the file cannot be opened.
  std::unique_ptr<QIODevice> OpenStream() const;
  // Writes the resource to target, replacing a file of that name only once the new
  // content is complete. A resource can be saved once.
  bool SaveAs(const QString& target, QString* error = nullptr);
  bool Saved() const { return FSaved; }

 private:
  QString FDescription;
  QByteArray FBytes;
  std::unique_ptr<TPartFile> FFile;
  qint64 FSize = 0;
  bool FSaved = false;
};

}  // namespace velloran
