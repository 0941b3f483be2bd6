/*
 * Passes work from engine threads to the UI thread, and provides a loop that is pumped by hand.
 * Synchronize queues a request, posts ServePending to the loop and sleeps on FChanged until the
 * request is Done. ServePending runs the queued requests one by one outside the lock and keeps any
 * exception for the waiter. ServeUntil lets the UI thread go on serving while it waits for an
 * engine thread. TManualHostLoop runs the posted work and the due timers each time it is pumped.
 */
#include "hostloop.h"

#include <utility>
#include <vector>

namespace velloran {

void THostSync::Synchronize(std::function<void()> work) {
  // Running the work at once on the UI thread avoids waiting on a queue that only this thread
  // would serve.
  if (FLoop.IsUIThread()) {
    work();
    return;
  }
  auto request = std::make_shared<TRequest>();
  request->Work = std::move(work);
  {
    std::lock_guard lock(FLock);
    FPending.push_back(request);
  }
  FChanged.notify_all();
  // The posted call may find the queue already emptied by ServeUntil, and then it returns at once.
  FLoop.Post([this] { ServePending(); });
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [&] { return request->Done; });
  if (request->Error) std::rethrow_exception(request->Error);
}

void THostSync::ServePending() {
  for (;;) {
    std::shared_ptr<TRequest> request;
    {
      std::lock_guard lock(FLock);
      if (FPending.empty()) return;
      request = FPending.front();
      FPending.pop_front();
    }
    try {
      request->Work();
    } catch (...) {
      request->Error = std::current_exception();
    }
    {
      std::lock_guard lock(FLock);
      request->Done = true;
    }
    FChanged.notify_all();
  }
}

void THostSync::ServeUntil(const std::function<bool()>& done) {
  while (!done()) {
    ServePending();
    std::unique_lock lock(FLock);
    // The 1 ms wait bounds how long a change in done() can go unseen when no request arrives.
    FChanged.wait_for(lock, std::chrono::milliseconds(1), [&] { return !FPending.empty(); });
  }
  ServePending();
}

TManualHostLoop::TManualHostLoop() : FUIThread(std::this_thread::get_id()) {}

void TManualHostLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(FLock);
    FPosted.push_back(std::move(work));
  }
  FPostedSignal.notify_all();
}

THostLoop::TTimerId TManualHostLoop::StartTimer(int intervalMs, std::function<void()> tick) {
  const auto interval = std::chrono::milliseconds(intervalMs);
  const TTimerId id = FNextTimer++;
  FTimers[id] = TTimer{interval, TClockType::now() + interval, std::move(tick)};
  return id;
}

void TManualHostLoop::StopTimer(TTimerId id) { FTimers.erase(id); }

void TManualHostLoop::ProcessPending() {
  std::deque<std::function<void()>> posted;
  {
    std::lock_guard lock(FLock);
    // Swapping the queue out lets the work post more without deadlock; anything posted during the
    // run waits for the next call.
    posted.swap(FPosted);
  }
  for (auto& work : posted) work();

  const auto now = TClockType::now();
  std::vector<TTimerId> due;
  for (auto& [id, timer] : FTimers)
    if (timer.Due <= now) due.push_back(id);
  for (TTimerId id : due) {
    auto it = FTimers.find(id);
    if (it == FTimers.end()) continue;  // stopped by an earlier tick
    it->second.Due = now + it->second.Interval;
    auto tick = it->second.Tick;  // the tick may stop its own timer
    tick();
  }
}

void TManualHostLoop::RunFor(std::chrono::milliseconds duration) {
  RunUntil([] { return false; }, duration);
}

bool TManualHostLoop::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = TClockType::now() + timeout;
  for (;;) {
    ProcessPending();
    if (pred()) return true;
    if (TClockType::now() >= deadline) return false;
    std::unique_lock lock(FLock);
    FPostedSignal.wait_for(lock, std::chrono::milliseconds(1), [&] { return !FPosted.empty(); });
  }
}

}  // namespace velloran
