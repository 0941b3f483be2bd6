// The source's life: which transitions take, and that a loss outlasts the report of its end.
#include <gtest/gtest.h>

#include "sourcestate.h"

namespace velloran {
namespace {

// A fresh life reads Closed, and Finish and Lose do nothing there; while Opening, neither Finish,
// Lose nor Open has any effect until Publish.
TEST(SourceLifeTest, TransitionsTakeOnlyFromTheirStates) {
  TSourceLife life;
  life.Finish();
  EXPECT_FALSE(life.Lose()) << "nothing open";
  EXPECT_EQ(life.State(), TSourceState::Closed);

  life.BeginOpen();
  life.Finish();
  EXPECT_FALSE(life.Lose());
  EXPECT_FALSE(life.Open());
  EXPECT_EQ(life.State(), TSourceState::Opening) << "an open under way neither ends nor is lost";

  ASSERT_TRUE(life.Publish());
  EXPECT_TRUE(life.Open());
  life.Finish();
  EXPECT_EQ(life.State(), TSourceState::Finished);
  // TakeFinish reports the end once and then returns the state to Ready.
  EXPECT_TRUE(life.TakeFinish());
  EXPECT_FALSE(life.TakeFinish()) << "once per end";
  EXPECT_EQ(life.State(), TSourceState::Ready);

  // Publish after Close returns false and leaves the life Closed.
  life.Close();
  EXPECT_FALSE(life.Publish()) << "a close during the open wins";
  EXPECT_EQ(life.State(), TSourceState::Closed);
}

TEST(SourceLifeTest, ALostSourceStaysLostAcrossItsEnd) {
  TSourceLife life;
  life.BeginOpen();
  ASSERT_TRUE(life.Publish());
  ASSERT_TRUE(life.Lose());
  EXPECT_EQ(life.State(), TSourceState::Lost);
  // Finish shows Finished over Lost, yet Lost() still answers true and TakeFinish returns the
  // state to Lost; only Close clears it.
  life.Finish();
  EXPECT_EQ(life.State(), TSourceState::Finished);
  EXPECT_TRUE(life.Lost());
  EXPECT_TRUE(life.TakeFinish());
  EXPECT_EQ(life.State(), TSourceState::Lost);
  EXPECT_TRUE(life.Open()) << "its facts stay readable until the close";
  life.Close();
  EXPECT_FALSE(life.Lost());
}

}  // namespace
}  // namespace velloran
