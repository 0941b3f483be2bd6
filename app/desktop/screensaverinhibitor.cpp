#include "screensaverinhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <array>

namespace velloran {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops register the service at either path.
const std::array<QString, 2> kPaths = {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
const QString kReason = QStringLiteral("Playing video");
constexpr int kInhibitWaitMs = 5000;
constexpr int kReleaseWaitMs = 1000;

QDBusMessage ScreenSaverCall(const QString& path, const QString& method) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kInterface, method);
  call.setAutoStartService(false);
  return call;
}

// The service answered that nothing at this path serves the call: the other path may.
bool WrongPath(const QDBusError& error) {
  return error.type() == QDBusError::UnknownObject || error.type() == QDBusError::UnknownMethod ||
         error.type() == QDBusError::UnknownInterface;
}

}  // namespace

TScreenSaverInhibitor::TScreenSaverInhibitor(const QDBusConnection& bus, const QString& applicationName,
                                             QObject* parent)
    : QObject(parent), FBus(bus), FApplication(applicationName) {}

TScreenSaverInhibitor::~TScreenSaverInhibitor() {
  if (FPending != nullptr) {
    // A cookie granted after we are gone would never be given back. The answer is taken here,
    // not by the handler that waiting would deliver it to.
    disconnect(FPending, nullptr, this, nullptr);
    FPending->waitForFinished();
    TakeAnswer(*FPending);
  }
  Release(true);
}

void TScreenSaverInhibitor::SetActive(bool active) {
  if (active == FWanted) return;
  FWanted = active;
  if (!active) {
    Release(false);
    return;
  }
  if (FCookie || FPending != nullptr || !FBus.isConnected()) return;
  FPathIndex = 0;
  RequestInhibit();
}

void TScreenSaverInhibitor::RequestInhibit() {
  QDBusMessage call = ScreenSaverCall(kPaths[static_cast<size_t>(FPathIndex)], QStringLiteral("Inhibit"));
  call << FApplication << kReason;
  FPending = new QDBusPendingCallWatcher(FBus.asyncCall(call, kInhibitWaitMs), this);
  connect(FPending, &QDBusPendingCallWatcher::finished, this, &TScreenSaverInhibitor::InhibitAnswered);
}

bool TScreenSaverInhibitor::TakeAnswer(QDBusPendingCallWatcher& watcher) {
  const QDBusPendingReply<uint32_t> reply = watcher;
  if (!reply.isError()) {
    FCookie = reply.value();
    return false;
  }
  return WrongPath(reply.error());
}

void TScreenSaverInhibitor::InhibitAnswered(QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  FPending = nullptr;
  if (TakeAnswer(*watcher)) {
    if (FWanted && FPathIndex + 1 < static_cast<int>(kPaths.size())) {
      ++FPathIndex;
      RequestInhibit();
    }
    return;
  }
  // No service or a refusal leaves the screensaver its own course; a cookie granted after the
  // wish ended goes back at once.
  if (!FWanted) Release(false);
}

void TScreenSaverInhibitor::Release(bool blocking) {
  if (!FCookie) return;
  QDBusMessage call = ScreenSaverCall(kPaths[static_cast<size_t>(FPathIndex)], QStringLiteral("UnInhibit"));
  call << *FCookie;
  FCookie.reset();
  if (blocking) {
    FBus.call(call, QDBus::Block, kReleaseWaitMs);
  } else {
    FBus.asyncCall(call);
  }
}

}  // namespace velloran
