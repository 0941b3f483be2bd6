/*
 * Holds a received resource either as in-memory bytes or as an owned TPartFile. OpenStream reads
 * whichever one is held, and SaveAs moves the part file into place or writes the bytes. After that
 * the resource is marked saved and can be neither opened nor saved again.
 */
#include "remoteresource.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

namespace velloran {

TRemoteResource::TRemoteResource(QString description, QByteArray bytes)
    : FDescription(std::move(description)), FBytes(std::move(bytes)), FSize(FBytes.size()) {}

TRemoteResource::TRemoteResource(QString description, std::unique_ptr<TPartFile> file, qint64 size)
    : FDescription(std::move(description)), FFile(std::move(file)), FSize(size) {}

std::unique_ptr<QIODevice> TRemoteResource::OpenStream() const {
  if (FSaved) return nullptr;
  std::unique_ptr<QIODevice> device;
  if (FFile) {
    // A fresh QFile for each call, so each stream starts at the beginning on its own.
    device = std::make_unique<QFile>(FFile->Path());
  } else {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(FBytes);
    device = std::move(buffer);
  }
  if (!device->open(QIODevice::ReadOnly)) return nullptr;
  return device;
}

bool TRemoteResource::SaveAs(const QString& target, QString* error) {
  if (FSaved) {
    if (error) *error = QStringLiteral("the resource was already saved");
    return false;
  }
  if (FFile) {
    // FSaved follows the result, so a failed move can be tried again; the part file stays until it
    // is committed or dropped.
    FSaved = FFile->CommitAs(target, error);
    return FSaved;
  }
  // QSaveFile leaves the target untouched unless every byte was written and committed.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) || file.write(FBytes) != FBytes.size() || !file.commit()) {
    if (error) *error = QStringLiteral("cannot save %1: %2").arg(target, file.errorString());
    return false;
  }
  FSaved = true;
  return true;
}

}  // namespace velloran
