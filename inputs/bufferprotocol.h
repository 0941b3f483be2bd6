#pragma once
// "buffer:<url>": reads any URL FFmpeg can open through a context whose reads are
// always complete (short only at the end of the data) and which advertises 64 KiB
// packets.
#include <string>

#include "sourceinputs.h"

namespace velloran {

inline constexpr int kBufferPacketSize = 65536;

// Opens the inner URL after "buffer:" with FFmpeg's I/O layer (interrupt as given).
// Returns the inner open's error unchanged when it fails; io is then untouched.
int OpenBufferIO(const std::string& url, const AVIOInterruptCB& interrupt, TCustomIO& io);

// Adds "buffer" to the engine's protocols.
void RegisterBufferProtocol();

}  // namespace velloran
