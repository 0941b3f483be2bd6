#pragma once
// THostLoop bound to Qt's event loop.
#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "hostloop.h"

class QTimer;

namespace velloran {

class TPostedWorkRunner;

// Create on the UI thread, after the QCoreApplication, and destroy before it. Work
// posted or timers started are dropped when the loop is destroyed.
class TQtHostLoop : public THostLoop {
 public:
  TQtHostLoop();
  ~TQtHostLoop() override;

  // The thread the QCoreApplication lives on.
  bool IsUIThread() const override;
  void Post(std::function<void()> work) override;
  TTimerId StartTimer(int intervalMs, std::function<void()> tick) override;
  void StopTimer(TTimerId id) override;
  // Asks the desktop's screensaver service to count as user activity; a no-op where
  // there is none.
  void KeepAwake() override;

 private:
  friend class TPostedWorkRunner;
  void RunPosted();  // UI thread: the oldest posted work

  // Posted work waits here, handed over under our own lock rather than inside Qt's event
  // queue, so that the hand-over is plain to the thread checkers too.
  std::mutex FPostedLock;
  std::deque<std::function<void()>> FPosted;
  // Lives on the UI thread; queued calls and timers belong to it, so that deleting
  // it drops what is still pending.
  std::unique_ptr<QObject> FContext;
  std::map<TTimerId, QTimer*> FTimers;  // UI thread; the timers are FContext's children
  TTimerId FNextTimer = 1;
};

}  // namespace velloran
