#pragma once
// A worker thread that can be created suspended and waited for from the UI thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velloran {

class THostSync;

class TEngineThread {
 public:
  // The OS thread exists from construction (so its id is known); a suspended
  // thread runs body only after Start().
  TEngineThread(std::string name, std::function<void()> body, bool suspended);
  // Waits for the thread; a never-started thread ends without running its body.
  ~TEngineThread();
  TEngineThread(const TEngineThread&) = delete;
  TEngineThread& operator=(const TEngineThread&) = delete;

  void Start();
  // Waits for the body to end; a thread still suspended is cancelled. On the UI thread, pass the host's sync so that
  // work handed over by engine threads keeps running during the wait.
  void WaitFor(THostSync* serve = nullptr);

  bool Finished() const { return FFinished.load(); }
  bool Started() const;
  std::thread::id Id() const { return FThread.get_id(); }
  const std::string& Name() const { return FName; }
  // Text of the exception that ended the body, if any. Valid once Finished().
  const std::string& ErrorText() const { return FErrorText; }

 private:
  void Run();
  void CancelIfSuspended();

  std::string FName;
  std::function<void()> FBody;
  mutable std::mutex FLock;            // guards FStartState
  std::condition_variable FStartCond;  // Start() or cancel
  enum class TStartState { Suspended, Running, Cancelled } FStartState;
  std::atomic<bool> FFinished{false};  // written by the worker at its end
  std::string FErrorText;              // written by the worker before FFinished
  std::thread FThread;
};

}  // namespace velloran
