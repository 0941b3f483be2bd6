/*
 * Implements the MPRIS root interface: the address schemes and media MIME types it advertises,
 * plus Raise and Quit, which are passed to the window through the service's target.
 */
#include "mprisroot.h"

#include <QMimeDatabase>
#include <QSet>

#include "mediaextensions.h"
#include "mprisservice.h"

namespace velloran {

namespace {

// The MIME types of the extensions the libraries open, sound and video only.
QStringList MediaMimeTypes() {
  const QMimeDatabase database;
  QSet<QString> names;
  // Each extension is looked up through a dummy name "x.<ext>", and only audio/ and video/ types
  // are kept; the set drops types that several extensions share, and sorting fixes the order.
  for (const std::string& extension : MediaFileExtensions()) {
    for (const QMimeType& type :
         database.mimeTypesForFileName(QStringLiteral("x.") + QString::fromStdString(extension))) {
      const QString name = type.name();
      if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"))) names.insert(name);
    }
  }
  QStringList sorted = names.values();
  sorted.sort();
  return sorted;
}

}  // namespace

const QStringList& MprisUriSchemes() {
  static const QStringList schemes = {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
                                      QStringLiteral("rtsp"), QStringLiteral("rtmp"), QStringLiteral("mms")};
  return schemes;
}

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService& service) : QDBusAbstractAdaptor(&service), FService(service) {}

QStringList TMprisRootAdaptor::SupportedUriSchemes() const { return MprisUriSchemes(); }

QStringList TMprisRootAdaptor::SupportedMimeTypes() const {
  // Built once, on the first read, and reused afterwards.
  static const QStringList types = MediaMimeTypes();
  return types;
}

void TMprisRootAdaptor::Raise() { FService.Target().MprisRaise(); }

void TMprisRootAdaptor::Quit() { FService.Target().MprisQuit(); }

}  // namespace velloran
