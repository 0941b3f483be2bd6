// The pairing throttle's counts on their own: per address, per key, and the budget of
// all failures of devices not paired before.
#include <gtest/gtest.h>

#include <vector>

#include "pairingthrottle.h"

namespace velloran::lan {
namespace {

// Most failures in the cases come from kRouter; kElsewhere is a second address, used only for a
// new peer in the budget case.
const QString kRouter = QStringLiteral("10.0.0.5");
const QString kElsewhere = QStringLiteral("10.0.0.7");

// Guess(n) fills a 32-byte key with the letter 'a' + n, so each n is a separate key at the same
// address: Guess(0) is 32 'a' bytes and Guess(3) is 32 'd' bytes.
TPairingAttempt Guess(int n, const QString& address = kRouter) { return {address, QByteArray(32, char('a' + n))}; }
// Only kPinned sets the third initializer to true, and it is the attempt the cases treat as
// pinned; every other attempt leaves that field out.
const TPairingAttempt kPinned{kRouter, QByteArray(32, 'P'), true};
const TPairingAttempt kNewPeer{kRouter, QByteArray(32, 'N')};
const TPairingAttempt kNewElsewhere{kElsewhere, QByteArray(32, 'E')};

// One step is one Admit call at AtMs. Fail and Succeed steps must be admitted with 0 and are then
// reported through Finish. Waits steps only compare what Admit returns and report nothing.
struct TStep {
  enum TKind { Fail, Succeed, Waits } Kind;
  TPairingAttempt Attempt;
  qint64 AtMs = 0;
  qint64 Wait = 0;  // for Waits: what Admit answers
};

// The aggregate order is Kind, Attempt, AtMs, Wait, so only Waits fills the last field.
TStep Fail(const TPairingAttempt& a, qint64 at = 0) { return {TStep::Fail, a, at}; }
TStep Succeed(const TPairingAttempt& a, qint64 at = 0) { return {TStep::Succeed, a, at}; }
TStep Waits(const TPairingAttempt& a, qint64 wait, qint64 at = 0) { return {TStep::Waits, a, at, wait}; }

constexpr qint64 kMinute = 60 * 1000;

TEST(PairingThrottleTest, CountsPerAddressPerKeyAndForDevicesNotPairedBefore) {
  const struct {
    const char* name;
    std::vector<TStep> steps;
  } cases[] = {
      {"three free failures, then the back-off",
       {Fail(Guess(0)), Fail(Guess(1)), Fail(Guess(2)), Waits(Guess(3), 1000)}},
      {"a new peer at the attackers' address waits with them",
       {Fail(Guess(0)), Fail(Guess(1)), Fail(Guess(2)), Waits(kNewPeer, 1000)}},
      {"a pinned key is never held up by failures of others",
       {Fail(Guess(0)), Fail(Guess(1)), Fail(Guess(2)), Fail(Guess(3), 1000), Fail(Guess(4), 3000),
        Succeed(kPinned, 3000), Succeed(kPinned, 3000)}},
      {"a success clears only its own key's count",
       {Fail(Guess(0)), Fail(Guess(1)), Succeed(kPinned), Fail(Guess(2)), Waits(Guess(3), 1000)}},
      {"a pinned key is held up by its own failures",
       {Fail(kPinned), Fail(kPinned), Fail(kPinned), Waits(kPinned, 1000), Succeed(kPinned, 1000),
        Succeed(kPinned, 1000)}},
      {"failures anywhere spend the budget of devices not paired before",
       {Fail(Guess(0, QStringLiteral("10.0.0.1"))), Fail(Guess(1, QStringLiteral("10.0.0.2"))),
        Fail(Guess(2, QStringLiteral("10.0.0.3"))), Waits(kNewElsewhere, 1000), Succeed(kPinned)}},
  };
  // Each case gets a fresh throttle, so counts from one case never carry into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPairingThrottle throttle;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const TStep& step = c.steps[i];
      // Admit answers 0 to let the attempt go ahead, otherwise a wait. In the pinned case, three
      // failures at 0 make Guess(3) wait 1000. After that wait the fourth failure at 1000 still
      // lets Guess(4) through at 3000, so the next wait is at most 2000.
      const qint64 admitted = throttle.Admit(step.Attempt, step.AtMs);
      if (step.Kind == TStep::Waits) {
        EXPECT_EQ(admitted, step.Wait);
        continue;
      }
      // ASSERT stops the case here, so Finish is never called for an attempt that was not
      // admitted.
      ASSERT_EQ(admitted, 0);
      throttle.Finish(step.Attempt, step.Kind == TStep::Succeed, step.AtMs);
    }
  }
}

// Three failures come from three addresses at minutes 0, 1 and 2, so no single address reaches its
// back-off and only the shared budget is tested.
TEST(PairingThrottleTest, TheBudgetIsSpentByThreeFailuresInTenMinutes) {
  TPairingThrottle throttle;
  for (int n = 0; n < 3; ++n) {
    EXPECT_FALSE(throttle.BudgetSpent(n * kMinute));
    ASSERT_EQ(throttle.Admit(Guess(n, QStringLiteral("10.0.0.%1").arg(n)), n * kMinute), 0);
    throttle.Finish(Guess(n, QStringLiteral("10.0.0.%1").arg(n)), false, n * kMinute);
  }
  // The budget stays spent until the first failure is ten minutes old. At 10 * kMinute the failure
  // from minute 0 drops out, leaving two.
  EXPECT_TRUE(throttle.BudgetSpent(2 * kMinute));
  EXPECT_TRUE(throttle.BudgetSpent(10 * kMinute - 1));
  EXPECT_FALSE(throttle.BudgetSpent(10 * kMinute));
  // The addresses and keys keep their counts for an hour.
  EXPECT_EQ(throttle.Failures(QStringLiteral("10.0.0.2")), 1);
  EXPECT_EQ(throttle.KeyFailures(Guess(2).Key), 1);
  EXPECT_EQ(throttle.Admit(kNewPeer, 63 * kMinute), 0);
  EXPECT_EQ(throttle.Failures(QStringLiteral("10.0.0.2")), 0);
}

}  // namespace
}  // namespace velloran::lan
