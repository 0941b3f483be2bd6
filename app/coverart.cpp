/*
 * Pulls an embedded cover picture out of an open player's video streams and keeps one copy of it
 * on disk so it can be offered as a URL. AttachedPicture returns the picture's bytes with a file
 * extension chosen from the stream's codec. TCoverArtCache::Store writes them under a name derived
 * from their SHA-256 digest and deletes the file it wrote before, so the cache keeps at most one
 * cover file, and the destructor removes it.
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

// An empty result means the codec has no extension here, and AttachedPicture then skips that
// stream.
QString ExtensionOf(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_MJPEG: return QStringLiteral("jpg");
    case AV_CODEC_ID_PNG: return QStringLiteral("png");
    case AV_CODEC_ID_BMP: return QStringLiteral("bmp");
    case AV_CODEC_ID_GIF: return QStringLiteral("gif");
    case AV_CODEC_ID_WEBP: return QStringLiteral("webp");
    case AV_CODEC_ID_TIFF: return QStringLiteral("tiff");
    default: return {};
  }
}

}  // namespace

TCoverPicture AttachedPicture(const TAVPlayer& player) {
  // The stream list and the pictures the demuxer read at open stay put until the close.
  if (!player.SourceOpen()) return {};
  // The first stream flagged as an attached picture that has data and a known codec wins; later
  // streams are not looked at.
  for (const auto& properties : player.VideoStreamProperties()) {
    const AVStream* stream = properties->Stream();
    if (stream == nullptr || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) continue;
    const AVPacket& packet = stream->attached_pic;
    const QString extension = ExtensionOf(stream->codecpar->codec_id);
    if (packet.data == nullptr || packet.size <= 0 || extension.isEmpty()) continue;
    return {QByteArray(reinterpret_cast<const char*>(packet.data), packet.size), extension};
  }
  return {};
}

TCoverArtCache::~TCoverArtCache() { RemoveCurrent(); }

QString TCoverArtCache::Store(const TCoverPicture& picture) {
  if (picture.Empty()) {
    RemoveCurrent();
    return {};
  }
  // The first 24 hex digits of the digest name the file, so the same picture always maps to the
  // same path and a repeated Store returns the existing URL without writing again.
  const QByteArray digest = QCryptographicHash::hash(picture.Data, QCryptographicHash::Sha256).toHex().left(24);
  const QString path = QDir(FFolder).filePath(QStringLiteral("cover-") + QString::fromLatin1(digest) +
                                              QLatin1Char('.') + picture.Extension);
  if (path == FCurrent) return QUrl::fromLocalFile(path).toString();
  RemoveCurrent();
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and only commit moves it into place; on any failure the
  // previous cover is already removed and FCurrent stays empty, so the result is an empty string.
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
