#pragma once
// The engine's only link to its host's event loop.
//
// Engine threads hand work to the UI thread through Sync().Synchronize and wait
// for it; every wait the UI thread makes for an engine thread serves that work
// (Sync().ServeUntil), so the two never wait for each other.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velloran {

class THostLoop;

// Hand-over of work from engine threads to the UI thread.
class THostSync {
 public:
  explicit THostSync(THostLoop& loop) : FLoop(loop) {}
  // On the UI thread runs work at once; elsewhere queues it for the UI thread and
  // waits until it has run. An exception thrown by work is rethrown here.
  void Synchronize(std::function<void()> work);
  // UI thread: runs queued hand-overs until done() holds.
  void ServeUntil(const std::function<bool()>& done);
  // UI thread: runs the hand-overs queued now.
  void ServePending();

 private:
  struct TRequest {
    std::function<void()> Work;
    bool Done = false;
    std::exception_ptr Error;
  };
  THostLoop& FLoop;
  std::mutex FLock;                  // guards FPending and each request's Done
  std::condition_variable FChanged;  // a request was queued or finished
  std::deque<std::shared_ptr<TRequest>> FPending;
};

class THostLoop {
 public:
  using TTimerId = int;

  THostLoop() : FSync(*this) {}
  virtual ~THostLoop() = default;
  THostLoop(const THostLoop&) = delete;
  THostLoop& operator=(const THostLoop&) = delete;

  virtual bool IsUIThread() const = 0;
  // Runs work on the UI thread later; callable from any thread.
  virtual void Post(std::function<void()> work) = 0;
  // Repeating timer whose ticks run on the UI thread. UI thread only.
  virtual TTimerId StartTimer(int intervalMs, std::function<void()> tick) = 0;
  virtual void StopTimer(TTimerId id) = 0;
  // Resets the system's and display's idle timers; called periodically while playing.
  virtual void KeepAwake() {}

  THostSync& Sync() { return FSync; }

 private:
  THostSync FSync;
};

// A host loop that the owning thread pumps by hand (tests and tools).
class TManualHostLoop : public THostLoop {
 public:
  TManualHostLoop();
  bool IsUIThread() const override { return std::this_thread::get_id() == FUIThread; }
  void Post(std::function<void()> work) override;
  TTimerId StartTimer(int intervalMs, std::function<void()> tick) override;
  void StopTimer(TTimerId id) override;
  void KeepAwake() override { ++FKeepAwakeCalls; }

  // Runs posted work and due timers once.
  void ProcessPending();
  // Pumps for the given time.
  void RunFor(std::chrono::milliseconds duration);
  // Pumps until pred() holds or the timeout passes; returns pred().
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

  int KeepAwakeCalls() const { return FKeepAwakeCalls; }
  size_t TimerCount() const { return FTimers.size(); }
  bool TimerActive(TTimerId id) const { return FTimers.count(id) != 0; }

 private:
  using TClockType = std::chrono::steady_clock;
  struct TTimer {
    std::chrono::milliseconds Interval;
    TClockType::time_point Due;
    std::function<void()> Tick;
  };
  std::thread::id FUIThread;
  std::mutex FLock;                       // guards FPosted
  std::condition_variable FPostedSignal;  // work was posted
  std::deque<std::function<void()>> FPosted;
  std::map<TTimerId, TTimer> FTimers;  // UI thread only
  TTimerId FNextTimer = 1;
  int FKeepAwakeCalls = 0;
};

}  // namespace velloran
