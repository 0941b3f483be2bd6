#include "qthostloop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <utility>

#ifdef VELLORAN_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace velloran {

// Posted work is run through a named method, so that Qt's queued call carries no data of ours
// from the posting thread: the work itself waits in the loop's own queue.
class TPostedWorkRunner : public QObject {
  Q_OBJECT

 public:
  explicit TPostedWorkRunner(TQtHostLoop& loop) : FLoop(loop) {}
  Q_INVOKABLE void RunPosted() { FLoop.RunPosted(); }

 private:
  TQtHostLoop& FLoop;
};

TQtHostLoop::TQtHostLoop() : FContext(std::make_unique<TPostedWorkRunner>(*this)) {
  Q_ASSERT(QCoreApplication::instance() != nullptr);
  Q_ASSERT(IsUIThread());
}

TQtHostLoop::~TQtHostLoop() {
  // The timers go with their parent; stop them first so no tick runs meanwhile.
  for (auto& [id, timer] : FTimers) timer->stop();
  FTimers.clear();
  FContext.reset();
}

bool TQtHostLoop::IsUIThread() const {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void TQtHostLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(FPostedLock);
    FPosted.push_back(std::move(work));
  }
  QMetaObject::invokeMethod(FContext.get(), "RunPosted", Qt::QueuedConnection);
}

void TQtHostLoop::RunPosted() {
  std::function<void()> work;
  {
    std::lock_guard lock(FPostedLock);
    if (FPosted.empty()) return;
    work = std::move(FPosted.front());
    FPosted.pop_front();
  }
  work();
}

THostLoop::TTimerId TQtHostLoop::StartTimer(int intervalMs, std::function<void()> tick) {
  Q_ASSERT(IsUIThread());
  auto* timer = new QTimer(FContext.get());
  timer->setInterval(intervalMs);
  QObject::connect(timer, &QTimer::timeout, FContext.get(), [tick = std::move(tick)] { tick(); });
  const TTimerId id = FNextTimer++;
  FTimers[id] = timer;
  timer->start();
  return id;
}

void TQtHostLoop::StopTimer(TTimerId id) {
  Q_ASSERT(IsUIThread());
  auto it = FTimers.find(id);
  if (it == FTimers.end()) return;
  QTimer* timer = it->second;
  FTimers.erase(it);
  timer->stop();
  // The tick being run may be this timer's own.
  timer->deleteLater();
}

void TQtHostLoop::KeepAwake() {
#ifdef VELLORAN_HAVE_QTDBUS
  // Fire and forget: no reply is awaited and a missing bus or service is no error.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("SimulateActivity"));
  call.setAutoStartService(false);
  bus.send(call);
#endif
}

}  // namespace velloran

#include "qthostloop.moc"
