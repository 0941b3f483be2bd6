// TMain1: files and addresses dropped onto the window.
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

#include "errorreport.h"
#include "mainmedia.h"

namespace velloran {

void TMain1::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMain1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  event->acceptProposedAction();
  RunGuarded([&] { OpenDropped(urls); });
}

void TMain1::OpenDropped(const QList<QUrl>& urls) {
  QStringList files;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) files << QDir::toNativeSeparators(url.toLocalFile());
  if (!files.isEmpty()) {
    OpenFileList(files);
    return;
  }
  // An address: as if typed into the address field and entered.
  Edit1->setText(urls.first().toString());
  Edit1->show();
  Edit1KeyDown(Qt::Key_Return);
}

}  // namespace velloran
