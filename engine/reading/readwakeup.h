#pragma once
// Wakes the read thread early (seek requests, decoders that found their queue empty).
#include <condition_variable>
#include <mutex>

namespace velloran {

struct TContinueReadThread {
  std::mutex Mutex;
  std::condition_variable Cond;
  void Signal() {
    std::lock_guard lock(Mutex);
    Cond.notify_one();
  }
};

}  // namespace velloran
