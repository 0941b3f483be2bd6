/*
 * These tests cover TQtHostLoop: which thread counts as the UI thread, work posted from any
 * thread, Synchronize hand-overs that run on the UI thread and rethrow in the caller, and
 * repeating timers. No loop runs on its own here, so each test drives Qt's event loop itself
 * through PumpUntil or PumpFor. This relies on the QApplication that the test main creates on this
 * thread. Work runs only while a test is pumping, so the plain counters and vectors it touches
 * need no locking.
 */
#include "qthostloop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velloran {
namespace {

// Runs the Qt event loop until pred() holds or timeoutMs passes; returns pred().
template <class Pred>
bool PumpUntil(Pred pred, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    // Gives up rather than hang, so that ASSERT_TRUE can fail the test.
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The short sleep keeps the wait from spinning a core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PumpFor(int ms) {
  // The predicate never holds, so this always pumps for the full ms.
  PumpUntil([] { return false; }, ms);
}

TEST(QtHostLoop, TheUIThreadIsTheApplicationsThread) {
  TQtHostLoop loop;
  EXPECT_TRUE(loop.IsUIThread());
  bool onWorker = true;
  std::thread([&] { onWorker = loop.IsUIThread(); }).join();
  EXPECT_FALSE(onWorker);
}

TEST(QtHostLoop, PostFromAnyThreadRunsInOrderOnTheUIThread) {
  TQtHostLoop loop;
  const auto ui = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      loop.Post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
  });
  worker.join();
  // Posting only queues the work; it runs when the loop is pumped.
  EXPECT_TRUE(order.empty());  // nothing runs before the loop is pumped
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto id : threads) EXPECT_EQ(id, ui);
}

TEST(QtHostLoop, PostedWorkIsDroppedWithTheLoop) {
  bool ran = false;
  {
    TQtHostLoop loop;
    loop.Post([&] { ran = true; });
  }
  // This gives any surviving posted work 20 ms to run, so ran stays false only if destroying the
  // loop dropped it.
  PumpFor(20);
  EXPECT_FALSE(ran);
}

// The UI thread serves a worker's hand-over either while it waits for the worker
// (ServeUntil) or from its ordinary event loop.
TEST(QtHostLoop, SynchronizeRunsWorkOnTheUIThreadAndRethrows) {
  // The worker's hand-over is served first by ServeUntil and then by the ordinary event loop.
  for (const bool serveUntil : {true, false}) {
    SCOPED_TRACE(serveUntil ? "ServeUntil" : "event loop");
    TQtHostLoop loop;
    const auto ui = std::this_thread::get_id();
    std::thread::id ranOn;
    std::string rethrown;
    // Atomic because the worker sets it while the UI thread polls it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      loop.Sync().Synchronize([&] { ranOn = std::this_thread::get_id(); });
      try {
        // The exception is thrown on the UI thread and must come out of Synchronize in the worker.
        loop.Sync().Synchronize([] { throw std::runtime_error("from the UI thread"); });
      } catch (const std::runtime_error& e) {
        rethrown = e.what();
      }
      done = true;
    });
    if (serveUntil)
      loop.Sync().ServeUntil([&] { return done.load(); });
    else
      EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, ui);
    EXPECT_EQ(rethrown, "from the UI thread");
  }
}

TEST(QtHostLoop, TimersTickOnTheUIThreadUntilStopped) {
  TQtHostLoop loop;
  const auto ui = std::this_thread::get_id();
  int ticks = 0;
  bool allOnUI = true;
  const auto id = loop.StartTimer(5, [&] {
    ++ticks;
    allOnUI = allOnUI && std::this_thread::get_id() == ui;
  });
  int other = 0;
  const auto otherId = loop.StartTimer(5, [&] { ++other; });
  // Each running timer needs its own id, because StopTimer takes the id.
  EXPECT_NE(id, otherId);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3 && other >= 3; }));
  EXPECT_TRUE(allOnUI);

  loop.StopTimer(id);
  const int stoppedAt = ticks;
  const int otherAt = other;
  // Three more ticks of the other timer show that stopping one timer left the other running and
  // this one silent.
  ASSERT_TRUE(PumpUntil([&] { return other >= otherAt + 3; }));
  EXPECT_EQ(ticks, stoppedAt);
  loop.StopTimer(otherId);
  loop.StopTimer(otherId);  // twice is harmless
}

TEST(QtHostLoop, ATickMayStopItsOwnTimer) {
  TQtHostLoop loop;
  int ticks = 0;
  // Declared before StartTimer so that the tick, which captures it by reference, sees the id
  // assigned. Ticks fire only during pumping, after the assignment.
  THostLoop::TTimerId id = 0;
  id = loop.StartTimer(1, [&] {
    ++ticks;
    loop.StopTimer(id);
  });
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
  // At a 1 ms interval, 30 more ms of pumping would add ticks if the stop inside the tick had not
  // held.
  PumpFor(30);
  EXPECT_EQ(ticks, 1);
}

TEST(QtHostLoop, KeepAwakeNeverFails) {
  TQtHostLoop loop;
  EXPECT_NO_THROW(loop.KeepAwake());
  EXPECT_NO_THROW(loop.KeepAwake());
}

}  // namespace
}  // namespace velloran
