/*
 * Holds a received resource either as bytes in memory or as a TPartFile, and reports its fate once
 * through FAnswer. SaveInto first moves bytes in memory to disk, then commits the file under the
 * chosen name. The destructor declines whatever was never answered.
 */
#include "remoteresource.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <utility>

namespace velloran {

TRemoteResource::TRemoteResource(QString description, QByteArray bytes)
    : FDescription(std::move(description)), FBytes(std::move(bytes)), FSize(FBytes.size()) {}

TRemoteResource::TRemoteResource(QString description, std::unique_ptr<TPartFile> file, qint64 size)
    : FDescription(std::move(description)), FFile(std::move(file)), FSize(size) {}

TRemoteResource::~TRemoteResource() { Decline(); }

void TRemoteResource::SetSender(const QUuid& manager, QString userName, QString fingerprint) {
  FSender = manager;
  FSenderUserName = std::move(userName);
  FSenderFingerprint = std::move(fingerprint);
}

void TRemoteResource::Answer(bool ok, const QString& reason) {
  // std::exchange empties FAnswer before calling it, so each later Answer, including the one in
  // the destructor, does nothing.
  if (const auto answer = std::exchange(FAnswer, nullptr)) answer(ok, reason);
}

std::unique_ptr<QIODevice> TRemoteResource::OpenStream() const {
  if (FSaved) return nullptr;
  std::unique_ptr<QIODevice> device;
  if (FFile) {
    device = std::make_unique<QFile>(FFile->Path());
  } else {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(FBytes);
    device = std::move(buffer);
  }
  if (!device->open(QIODevice::ReadOnly)) return nullptr;
  return device;
}

bool TRemoteResource::MoveToDisk(const QString& folder, QString* error) {
  if (FFile) return true;
  auto file = std::make_unique<TPartFile>();
  if (!file->Create(folder, error) || !file->Write(FBytes.constData(), FBytes.size(), error) || !file->Finish(error)) {
    return false;
  }
  FFile = std::move(file);
  // The bytes are released only after the file is finished, so a failed write leaves the resource
  // in memory as before.
  FBytes = QByteArray();
  return true;
}

bool TRemoteResource::SaveInto(const QString& folder, const QString& fileName, TNameClash clash, QString* savedName,
                               QString* error) {
  QString failure;
  if (FSaved) {
    failure = QStringLiteral("the resource was already saved");
  } else if (MoveToDisk(folder, &failure) && FFile->CommitAs(folder, fileName, clash, savedName, &failure)) {
    FSaved = true;
    // Once committed, the part file is dropped, and OpenStream returns null from then on because
    // FSaved is set.
    FFile.reset();
    Answer(true, {});
    return true;
  }
  if (error) *error = failure;
  Answer(false, failure);
  return false;
}

bool TRemoteResource::SaveAs(const QString& target, QString* error) {
  const QFileInfo info(target);
  // Uses Replace, so an existing file at target is overwritten rather than saved under another
  // name.
  return SaveInto(info.absolutePath(), info.fileName(), TNameClash::Replace, nullptr, error);
}

}  // namespace velloran
