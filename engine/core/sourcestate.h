#pragma once
// The life of the player's source in one atomic value that every thread may read. Each
// transition has one routine:
//   Closed -> Opening        BeginOpen: OpenMovie (UI thread)
//   Opening -> Ready         Publish: the open succeeded (UI or open thread); from here on
//                            the UI thread may read what it set up
//   Ready -> Lost            Lose: the read thread lost the source (I/O error, time limit)
//   Ready, Lost -> Finished  Finish: a decoder took the end marker; TakeFinish (state timer)
//                            reports it and returns to Ready or Lost, so a lost source
//                            stays lost across the report of its end
//   any -> Closed            Close: CloseMovie (UI thread)
// An open that failed stays Opening until the close.
#include <atomic>
#include <cstdint>

namespace velloran {

enum class TSourceState : uint8_t { Closed, Opening, Ready, Lost, Finished };

class TSourceLife {
 public:
  TSourceState State() const {
    const uint8_t bits = FBits.load();
    if ((bits & kFinished) != 0) return TSourceState::Finished;
    if ((bits & kLost) != 0) return TSourceState::Lost;
    return static_cast<TSourceState>(bits & kPhase);
  }
  // The open succeeded and the close has not begun: Ready, Lost or Finished.
  bool Open() const { return (FBits.load() & kPhase) == Phase(TSourceState::Ready); }
  // Lost, also while its end waits to be reported.
  bool Lost() const { return (FBits.load() & kLost) != 0; }

  void BeginOpen() { FBits = Phase(TSourceState::Opening); }
  // False when the close began meanwhile.
  bool Publish() {
    uint8_t opening = Phase(TSourceState::Opening);
    return FBits.compare_exchange_strong(opening, Phase(TSourceState::Ready));
  }
  // False when no source is open (an open under way, or a close).
  bool Lose() { return Mark(kLost); }
  void Finish() { Mark(kFinished); }
  // True once per Finish.
  bool TakeFinish() { return (FBits.fetch_and(static_cast<uint8_t>(~kFinished)) & kFinished) != 0; }
  void Close() { FBits = Phase(TSourceState::Closed); }

 private:
  static constexpr uint8_t kPhase = 0x03;  // Closed, Opening or Ready
  static constexpr uint8_t kLost = 0x04;
  static constexpr uint8_t kFinished = 0x08;
  static constexpr uint8_t Phase(TSourceState state) { return static_cast<uint8_t>(state); }
  // Sets a flag on an open source.
  bool Mark(uint8_t flag) {
    uint8_t bits = FBits.load();
    while ((bits & kPhase) == Phase(TSourceState::Ready))
      if (FBits.compare_exchange_weak(bits, static_cast<uint8_t>(bits | flag))) return true;
    return false;
  }

  std::atomic<uint8_t> FBits{Phase(TSourceState::Closed)};
};

}  // namespace velloran
