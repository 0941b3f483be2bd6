// TMain1: files and addresses dropped onto the window.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

#include "errorreport.h"
#include "mainmedia.h"
#include "openpage.h"

namespace velloran {

// Accepts a drag only when it carries URLs, so plain text and other data are refused here and
// never reach dropEvent.
void TMain1::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMain1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  event->acceptProposedAction();
  // RunGuarded calls the lambda at once, so capturing urls by reference is enough, and an error
  // from opening is shown as a notice instead of leaving the event handler.
  RunGuarded([&] { OpenDropped(urls); });
}

void TMain1::OpenDropped(const QList<QUrl>& urls) {
  QStringList entries;
  for (const QUrl& url : urls)
    entries << (url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString());
  OpenFileList(entries);
  OpenPage->Edit1()->setText(CURRENT_PATH);
}

}  // namespace velloran
