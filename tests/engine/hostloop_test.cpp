/*
 * Checks how work moves between threads through a manual host loop. Work that another thread hands
 * over through the loop's Sync object runs on the thread that owns the loop. That happens either
 * while the owner waits for an engine thread or while it pumps the loop, and an exception thrown
 * by that work comes back to the thread that handed it over. Timers repeat until they are stopped.
 * A suspended engine thread that is never started finishes without running its body, and an
 * exception in its body is kept as error text.
 */
#include "hostloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "enginethread.h"

namespace velloran {
namespace {

TEST(HostLoop, EngineThreadHandsWorkToTheUIThreadWhileItWaits) {
  TManualHostLoop loop;
  std::thread::id ranOn;
  TEngineThread worker(
      "worker", [&] { loop.Sync().Synchronize([&] { ranOn = std::this_thread::get_id(); }); }, false);
  // Passing the Sync object lets the waiting test thread serve the worker's Synchronize request.
  // The worker stays blocked in Synchronize until that request has run.
  worker.WaitFor(&loop.Sync());  // would deadlock if the wait did not serve
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(HostLoop, HandedOverWorkAlsoRunsFromThePumpedLoop) {
  TManualHostLoop loop;
  std::atomic<bool> done{false};
  std::atomic<int> result{0};
  std::thread worker([&] {
    loop.Sync().Synchronize([&] { result = 42; });
    done = true;
  });
  // The worker's request is served while RunUntil pumps the loop. The call returns true only if
  // done turned true within 5 s.
  EXPECT_TRUE(loop.RunUntil([&] { return done.load(); }, std::chrono::seconds(5)));
  worker.join();
  EXPECT_EQ(result.load(), 42);
}

TEST(HostLoop, AnErrorOfHandedOverWorkReachesTheEngineThread) {
  TManualHostLoop loop;
  std::string error;
  TEngineThread worker(
      "worker",
      [&] {
        try {
          loop.Sync().Synchronize([] { throw std::runtime_error("ui failed"); });
        } catch (const std::exception& e) {
          error = e.what();
        }
      },
      false);
  worker.WaitFor(&loop.Sync());
  EXPECT_EQ(error, "ui failed");
}

TEST(HostLoop, OnTheUIThreadSynchronizeRunsAtOnce) {
  TManualHostLoop loop;
  bool ran = false;
  // Called on the thread that owns the loop, so nothing is handed over.
  loop.Sync().Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(HostLoop, TimersRepeatAndMayStopThemselves) {
  TManualHostLoop loop;
  int ticks = 0;
  THostLoop::TTimerId id = 0;
  // The callback captures id by reference, so it stops the timer whose id StartTimer returned.
  id = loop.StartTimer(1, [&] {
    if (++ticks == 3) loop.StopTimer(id);
  });
  // A 1 ms interval over 50 ms allows many more than three ticks, so a count of exactly 3 shows
  // that the stop took effect.
  loop.RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(loop.TimerActive(id));
}

TEST(EngineThread, ASuspendedThreadThatIsNeverStartedEndsWithoutRunning) {
  bool ran = false;
  {
    TEngineThread thread(
        "never", [&] { ran = true; }, true);
    EXPECT_FALSE(thread.Started());
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
  }
  EXPECT_FALSE(ran);
}

TEST(EngineThread, AnExceptionEndsTheThreadAndIsKept) {
  TEngineThread thread(
      "failing", [] { throw std::runtime_error("worker failed"); }, true);
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(thread.ErrorText(), "worker failed");
}

}  // namespace
}  // namespace velloran
