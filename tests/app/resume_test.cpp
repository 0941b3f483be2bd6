// Files start where they were left: the store, and the window around it.
#include <QLabel>
#include <QTest>

#include "apptest.h"
#include "resumestore.h"

namespace velloran::testing {
namespace {

using ResumeTest = AppTest;

TEST(ResumeStoreTest, KeepsOnlyPositionsAwayFromBothEnds) {
  const struct {
    double position, duration;
    bool worth;
  } cases[] = {{40, 90, true},  {30, 90, false}, {61, 90, false}, {59.9, 90, true},
               {40, 50, false}, {40, -1, false}, {NAN, 90, false}};
  for (const auto& c : cases)
    EXPECT_EQ(TResumeStore::WorthResuming(c.position, c.duration), c.worth) << c.position << " of " << c.duration;
}

TEST_F(ResumeTest, TheStoreKeepsUpdatesAndForgetsPerPath) {
  {
    TResumeStore store(Path("Positions.cds"));
    store.Open();
    store.Remember("/m/a.mkv", 40, 90);
    store.Remember("/m/b.mkv", 45.25, 3600);
    store.Remember("/m/a.mkv", 50, 90);  // the newer position replaces the older
    store.Remember("/m/c.mkv", 10, 90);  // too near the start: nothing kept
  }
  TResumeStore store(Path("Positions.cds"));
  store.Open();
  EXPECT_DOUBLE_EQ(store.StartPosition("/m/a.mkv"), 50);
  EXPECT_DOUBLE_EQ(store.StartPosition("/m/b.mkv"), 45.25);
  EXPECT_DOUBLE_EQ(store.StartPosition("/m/c.mkv"), 0);
  store.Remember("/m/a.mkv", 89, 90);  // played to the end: forgotten
  EXPECT_DOUBLE_EQ(store.StartPosition("/m/a.mkv"), 0);
  EXPECT_DOUBLE_EQ(store.StartPosition("/m/b.mkv"), 45.25);
}

TEST_F(ResumeTest, AFileLeftHalfwayStartsWhereItWasLeftAndHomeStartsOver) {
  const QString file = WriteWav("long.wav", 90);
  {
    TRecordingMain& main = Show();
    main.OpenFileList({file});
    main.KeySeekTo(40);
    ASSERT_TRUE(WaitUntil([&] { return std::abs(Probe(main).Velloran1().Position() - 40) < 0.5; }, 10000));
    main.close();
    FMain.reset();
  }
  // Started again with the file on the command line.
  TRecordingMain& main = Show({file});
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 40.2; }, 10000));
  EXPECT_NEAR(Probe(main).Velloran1().Position(), 40, 1.0);
  EXPECT_EQ(Probe(main).Label1()->text(), "Resumed at 0:40");

  main.KeySeekTo(0);
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() < 5; }, 5000));
  main.RememberPlayingPosition();
  EXPECT_DOUBLE_EQ(main.ResumeStore()->StartPosition(file), 0);

  // Opened again through Open, a file left at 55 s starts there too.
  main.KeySeekTo(55);
  ASSERT_TRUE(WaitUntil([&] { return std::abs(Probe(main).Velloran1().Position() - 55) < 0.5; }, 5000));
  main.OpenFileList({file});
  ASSERT_TRUE(WaitUntil([&] { return Probe(main).Velloran1().Position() > 55.2; }, 10000));
  EXPECT_NEAR(Probe(main).Velloran1().Position(), 55, 1.0);
  EXPECT_EQ(Probe(main).Label1()->text(), "Resumed at 0:55");
}

}  // namespace
}  // namespace velloran::testing
