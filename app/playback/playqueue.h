#pragma once
// TPlayQueue: the files chosen together in Open, played one after another. It decides when
// the entry playing has ended and which entry comes next; it needs no window.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace velloran {

// What the player reports about the entry playing, read at each queue tick.
struct TEntryProgress {
  double Duration = 0;  // seconds; 0 or less for a source without a known length
  double Position = 0;
  bool Paused = false;
};

class TPlayQueue {
 public:
  static constexpr int kCapacity = 193;

  // Open: the files from index 0, the first one playing. Keeps the first kCapacity files and
  // returns how many were queued.
  int Set(const QStringList& files);
  // A queue to advance: more than one entry.
  bool Active() const { return MEDIA_CTN > 0; }
  int PlayingIndex() const { return MPLAY_CTN; }
  QString Entry(int index) const;
  bool HasNext() const { return Active() && MPLAY_CTN < MEDIA_CTN; }
  bool HasPrevious() const { return Active() && MPLAY_CTN > 0; }
  // Moves to the next or previous entry and returns it; empty when there is none.
  QString Advance();
  QString GoBack();
  // "entry n of m" while a queue plays, else empty.
  QString StatusText() const;

  // The end of an entry. A new source starts unended; the player reports the end of one.
  void EntryStarted();
  void SourceEnded() { FSourceEnded = true; }
  // The player reported the end of the entry playing, and nothing moved it back since.
  bool EntryAtEnd() const { return FSourceEnded; }
  // The position bar moved: the entry is not at its end any more.
  void EntryRewound() { FSourceEnded = false; }
  // One queue tick: whether the entry playing has ended. At the end of a short source the
  // sound clock stops short of 99.5 % (by the device latency), so an entry also counts as
  // ended once the player reported its end and the position stood still since the last tick.
  bool EntryEnded(const TEntryProgress& progress);

  // The queue's state as the window has always named it: entries from index 0, the index of
  // the last entry (0: no queue to advance) and the index of the entry playing.
  std::array<QString, kCapacity> MEDIA_ARR;
  int32_t MEDIA_CTN = 0;
  int32_t MPLAY_CTN = 0;

 private:
  bool FSourceEnded = false;
  double FLastPosition = -1;
};

}  // namespace velloran
