// The play queue without a window: entries, moving through them, and the end-of-entry rule.
#include "playqueue.h"

#include <gtest/gtest.h>

namespace velloran::testing {
namespace {

TEST(PlayQueueTest, MovesThroughItsEntriesAndStopsAtBothEnds) {
  TPlayQueue queue;
  EXPECT_FALSE(queue.Active());
  EXPECT_TRUE(queue.Advance().isEmpty());
  EXPECT_EQ(queue.StatusText(), "");

  queue.Set({"a.mp4", "b.mp4", "c.mp4"});
  EXPECT_EQ(queue.MEDIA_CTN, 2);
  EXPECT_EQ(queue.PlayingIndex(), 0);
  EXPECT_EQ(queue.StatusText(), "entry 1 of 3");
  EXPECT_TRUE(queue.GoBack().isEmpty());
  EXPECT_EQ(queue.Advance(), "b.mp4");
  EXPECT_EQ(queue.Advance(), "c.mp4");
  EXPECT_EQ(queue.StatusText(), "entry 3 of 3");
  EXPECT_TRUE(queue.Advance().isEmpty());
  EXPECT_EQ(queue.PlayingIndex(), 2);
  EXPECT_EQ(queue.GoBack(), "b.mp4");

  // One file is no queue, and a leftover entry of the earlier queue is never played.
  queue.Set({"only.mp4"});
  EXPECT_FALSE(queue.Active());
  EXPECT_FALSE(queue.HasNext());
  EXPECT_TRUE(queue.Advance().isEmpty());
}

TEST(PlayQueueTest, KeepsTheFirst193Files) {
  QStringList files;
  for (int i = 0; i < 200; ++i) files << QString("f%1").arg(i);
  TPlayQueue queue;
  EXPECT_EQ(queue.Set(files), 193);
  EXPECT_EQ(queue.MEDIA_CTN, 192);
  EXPECT_EQ(queue.Entry(192), "f192");
  EXPECT_TRUE(queue.Entry(193).isEmpty());
}

TEST(PlayQueueTest, DecidesTheEndOfAnEntry) {
  struct Case {
    const char* name;
    bool reportedEnd;
    TEntryProgress before, now;
    bool ended;
  };
  const Case cases[] = {
      {"mid-file", false, {10, 3, false}, {10, 5, false}, false},
      {"at 99.5 %", false, {10, 9, false}, {10, 9.96, false}, true},
      {"reported end, position still", true, {10, 9.4, false}, {10, 9.5, false}, true},
      {"reported end, still moving", true, {10, 8, false}, {10, 9, false}, false},
      {"reported end but paused", true, {10, 9.4, false}, {10, 9.4, true}, false},
      {"live source, no end reported", false, {-1, 100, false}, {-1, 100, false}, false},
      {"live source that ended", true, {-1, 100, false}, {-1, 100, false}, true},
  };
  for (const Case& c : cases) {
    TPlayQueue queue;
    queue.EntryStarted();
    queue.EntryEnded(c.before);
    if (c.reportedEnd) queue.SourceEnded();
    EXPECT_EQ(queue.EntryEnded(c.now), c.ended) << c.name;
  }

  // A seek by the bar takes back a reported end; a new entry starts unended.
  TPlayQueue queue;
  queue.EntryEnded({10, 9.5, false});
  queue.SourceEnded();
  queue.EntryRewound();
  EXPECT_FALSE(queue.EntryEnded({10, 9.5, false}));
}

}  // namespace
}  // namespace velloran::testing
