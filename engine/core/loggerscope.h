#pragma once
// Registers a logger for the calling thread for a scope, unless the thread already has one.
#include <thread>

#include "logbridge.h"

namespace velloran {

class TOptionalLoggerScope {
 public:
  explicit TOptionalLoggerScope(IAVLogger* logger) : FThread(std::this_thread::get_id()) {
    if (LoggerRegistry().Contains(FThread)) return;
    LoggerRegistry().Add(FThread, logger);
    FAdded = true;
  }
  ~TOptionalLoggerScope() { Release(); }
  void Release() {
    if (FAdded) LoggerRegistry().Remove(FThread);
    FAdded = false;
  }
  TOptionalLoggerScope(const TOptionalLoggerScope&) = delete;
  TOptionalLoggerScope& operator=(const TOptionalLoggerScope&) = delete;

 private:
  std::thread::id FThread;
  bool FAdded = false;
};

}  // namespace velloran
