/*
 * Runs a body on a thread of its own once a start gate opens. The worker waits under FLock until
 * Start or a cancel moves FStartState off Suspended, stores any exception's text in FErrorText,
 * and sets FFinished last. WaitFor cancels a thread still suspended, can serve the UI's hand-overs
 * until FFinished, and then joins.
 */
#include "enginethread.h"

#include <exception>
#include <utility>

#include "hostloop.h"

namespace velloran {

TEngineThread::TEngineThread(std::string name, std::function<void()> body, bool suspended)
    : FName(std::move(name)),
      FBody(std::move(body)),
      FStartState(suspended ? TStartState::Suspended : TStartState::Running),
      FThread([this] { Run(); }) {}

TEngineThread::~TEngineThread() { WaitFor(); }

void TEngineThread::CancelIfSuspended() {
  {
    std::lock_guard lock(FLock);
    if (FStartState == TStartState::Suspended) FStartState = TStartState::Cancelled;
  }
  FStartCond.notify_all();
}

void TEngineThread::Start() {
  {
    std::lock_guard lock(FLock);
    if (FStartState != TStartState::Suspended) return;
    FStartState = TStartState::Running;
  }
  FStartCond.notify_all();
}

bool TEngineThread::Started() const {
  std::lock_guard lock(FLock);
  return FStartState == TStartState::Running;
}

void TEngineThread::Run() {
  {
    std::unique_lock lock(FLock);
    FStartCond.wait(lock, [this] { return FStartState != TStartState::Suspended; });
    if (FStartState == TStartState::Cancelled) {
      // A cancelled thread ends without running its body, so the destructor's join returns at
      // once.
      FFinished = true;
      return;
    }
  }
  try {
    FBody();
  } catch (const std::exception& error) {
    FErrorText = error.what();  // an exception ends the thread
  } catch (...) {
    FErrorText = "unknown error";
  }
  FFinished = true;
}

void TEngineThread::WaitFor(THostSync* serve) {
  if (!FThread.joinable()) return;
  CancelIfSuspended();  // nobody will start it any more
  if (serve != nullptr) serve->ServeUntil([this] { return Finished(); });
  FThread.join();
}

}  // namespace velloran
