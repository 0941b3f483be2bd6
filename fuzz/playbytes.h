#pragma once
// Plays bytes through the real engine, headless: the bytes become a host stream read through
// the "stream:" protocol, are opened (blocking), played for a bounded number of pictures and
// audio blocks with a seek and a step, and closed. Shared by the fuzz target and the mutation soak.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velloran::fuzz {

struct TPlayLimits {
  int pictures = 6;                         // pictures wanted before the seek, and again after it
  int audioBlocks = 8;                      // audio blocks wanted before the seek
  std::chrono::milliseconds playTime{250};  // the most each of the two play phases takes
};

struct TPlayOutcome {
  bool opened = false;
  int pictures = 0;
  int audioBlocks = 0;
};

// Registers the engine's inputs and the media libraries; once per process.
void PrepareEngine();

// `extension` (".mp4", or empty) is the name's hint for format probing.
TPlayOutcome PlayBytes(const std::vector<uint8_t>& bytes, const std::string& extension, const TPlayLimits& limits);

}  // namespace velloran::fuzz
