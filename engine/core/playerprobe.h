#pragma once
// Diagnostics of a player's engine for tests and benchmarks, read without the core's header.
#include "audioparams.h"
#include "player.h"

namespace velloran {

class TTextSubtitles;

class TPlayerProbe {
 public:
  explicit TPlayerProbe(const TAVPlayer& player) : FPlayer(player) {}

  // The mixer's output format once an audio stream was opened, and the audio graphs built.
  const TAudioParams& AudioTarget() const;
  int AudioGraphBuilds() const;
  // The text subtitle tracks of the open source (null without any), and whether the loader
  // has read every source it found.
  TTextSubtitles* TextSubtitles() const;
  bool TextSubtitlesLoaded() const;
  bool SeekPending() const;
  // Track key of a subtitle file beside the media (embedded streams use their container index).
  static int ExternalSubtitleKey(int file);

 private:
  const TAVPlayer& FPlayer;
};

}  // namespace velloran
