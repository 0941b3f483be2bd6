/*
 * Picks the first attached picture whose codec maps to an extension, and keeps one cover file at a
 * time, named by a hash of its bytes. Store removes the previous file before writing a new one,
 * and the destructor removes the last one.
 */
#include "coverart.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include "player.h"

namespace velloran {

namespace {

// mjpeg becomes jpg and the five listed codecs keep their own name; any other codec gives empty,
// so AttachedPicture skips that picture.
QString ExtensionOf(const std::string& codec) {
  if (codec == "mjpeg") return QStringLiteral("jpg");
  for (const char* same : {"png", "bmp", "gif", "webp", "tiff"})
    if (codec == same) return QString::fromLatin1(same);
  return {};
}

}  // namespace

TCoverPicture AttachedPicture(const TAVPlayer& player) {
  // The stream list and the pictures the demuxer read at open stay put until the close.
  for (const TAVAttachedPicture& picture : player.AttachedPictures()) {
    const QString extension = ExtensionOf(picture.CodecName);
    if (extension.isEmpty()) continue;
    return {QByteArray(picture.Data.data(), static_cast<qsizetype>(picture.Data.size())), extension};
  }
  return {};
}

TCoverArtCache::~TCoverArtCache() { RemoveCurrent(); }

QString TCoverArtCache::Store(const TCoverPicture& picture) {
  if (picture.Empty()) {
    RemoveCurrent();
    return {};
  }
  // 24 hex digits of the SHA-256 digest: equal bytes in the same folder with the same extension
  // give the same path, so the early return below skips rewriting.
  const QByteArray digest = QCryptographicHash::hash(picture.Data, QCryptographicHash::Sha256).toHex().left(24);
  const QString path = QDir(FFolder).filePath(QStringLiteral("cover-") + QString::fromLatin1(digest) +
                                              QLatin1Char('.') + picture.Extension);
  if (path == FCurrent) return QUrl::fromLocalFile(path).toString();
  RemoveCurrent();
  QSaveFile file(path);
  // On any failure, QSaveFile discards its temporary file and FCurrent stays empty, because
  // RemoveCurrent has already cleared it.
  if (!QDir().mkpath(FFolder) || !file.open(QIODevice::WriteOnly) || file.write(picture.Data) != picture.Data.size() ||
      !file.commit())
    return {};
  FCurrent = path;
  return QUrl::fromLocalFile(path).toString();
}

void TCoverArtCache::RemoveCurrent() {
  if (FCurrent.isEmpty()) return;
  QFile::remove(FCurrent);
  FCurrent.clear();
}

}  // namespace velloran
