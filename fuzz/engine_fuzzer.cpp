// libFuzzer target: the bytes are a source that the engine opens, plays briefly with a seek
// and a step, and closes. Built only with clang (make fuzz).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "playbytes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velloran::fuzz::PrepareEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velloran::fuzz::TPlayLimits limits;
  limits.playTime = std::chrono::milliseconds(150);
  // No name hint: the demuxer is found by probing the bytes alone.
  velloran::fuzz::PlayBytes(std::vector<uint8_t>(data, data + size), "", limits);
  return 0;
}
