/*
 * Sets up D-Bus helpers for the tests. TPrivateBus starts a dbus-daemon and reads the bus address
 * it prints, and Connect opens named connections to that address. TFakeScreenSaver moves itself to
 * its own QThread before it registers, so its exported slots run there and record Inhibit and
 * UnInhibit calls under FLock, while test code reads copies through Inhibits and UnInhibits.
 * CallAndWait sends an asynchronous call and pumps events through WaitUntil until the watcher has
 * finished.
 */
#include "dbustest.h"

#include <sys/prctl.h>
#include <QDBusPendingCallWatcher>
#include <csignal>

#include "apptest.h"

namespace velloran::testing {

namespace {
constexpr int kStartMs = 5000;
constexpr int kCallMs = 5000;
}  // namespace

TPrivateBus::TPrivateBus() {
  // A test program that dies takes its bus with it.
  FDaemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  FDaemon.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  // If the process never starts, FAddress stays empty, which Address() callers take to mean there
  // is no bus.
  if (!FDaemon.waitForStarted(kStartMs)) return;
  // Waits in rounds of up to 5 s until a whole line is buffered; a round that times out without
  // new data ends the loop.
  while (!FDaemon.canReadLine() && FDaemon.waitForReadyRead(kStartMs)) {
  }
  FAddress = QString::fromLocal8Bit(FDaemon.readLine()).trimmed();
}

TPrivateBus::~TPrivateBus() {
  if (FDaemon.state() == QProcess::NotRunning) return;
  FDaemon.terminate();
  // Escalates to kill when the daemon has not ended within 5 s of terminate; the second wait lets
  // the process be reaped.
  if (!FDaemon.waitForFinished(kStartMs)) FDaemon.kill();
  FDaemon.waitForFinished(kStartMs);
}

QDBusConnection TPrivateBus::Connect(const QString& name) const {
  return QDBusConnection::connectToBus(FAddress, name);
}

TFakeScreenSaver::TFakeScreenSaver(const QDBusConnection& bus, const QString& path)
    : FBus(bus), FPath(path), FThread(std::make_unique<QThread>()) {
  // Moving to FThread before registering makes the bus deliver slot calls on that thread, so a
  // blocking call from the test thread can still be answered.
  moveToThread(FThread.get());
  FThread->start();
  FRegistered = FBus.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
                FBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

TFakeScreenSaver::~TFakeScreenSaver() {
  FBus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
  FBus.unregisterObject(FPath);
  FThread->quit();
  FThread->wait();
}

QVector<TFakeScreenSaver::TInhibit> TFakeScreenSaver::Inhibits() const {
  std::lock_guard lock(FLock);
  return FInhibits;
}

QVector<uint32_t> TFakeScreenSaver::UnInhibits() const {
  std::lock_guard lock(FLock);
  return FUnInhibits;
}

uint TFakeScreenSaver::Inhibit(const QString& application, const QString&) {
  std::lock_guard lock(FLock);
  FInhibits.push_back({application, FNextCookie});
  // Returns the cookie just recorded and then advances the counter, so the first call answers 1
  // and the second answers 2.
  return FNextCookie++;
}

void TFakeScreenSaver::UnInhibit(uint cookie) {
  std::lock_guard lock(FLock);
  FUnInhibits.push_back(cookie);
}

QDBusMessage CallAndWait(const QDBusConnection& bus, const QString& service, const QString& path,
                         const QString& interface, const QString& method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  QDBusPendingCallWatcher watcher(bus.asyncCall(call, kCallMs));
  // Allows one second more than the call's own timeout, so the watcher finishes with either the
  // reply or the timeout error before WaitUntil gives up.
  WaitUntil([&] { return watcher.isFinished(); }, kCallMs + 1000);
  return watcher.reply();
}

}  // namespace velloran::testing
