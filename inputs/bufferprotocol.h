#pragma once
// "buffer:<url>": reads any URL FFmpeg can open through a context whose reads are
// always complete (short only at the end of the data) and which advertises 64 KiB
// packets.
#include <string>

#include "sourceinputs.h"

namespace velloran {

inline constexpr int kBufferPacketSize = 65536;

// Opens the inner URL after "buffer:" with FFmpeg's I/O layer (interrupt as given), with
// `options` (may be null): the inner protocol takes what it knows, the rest stays in them.
// Returns the inner open's error unchanged when it fails; io is then untouched.
int OpenBufferIO(const std::string& url, const AVIOInterruptCB& interrupt, AVDictionary** options, TCustomIO& io);

// Adds "buffer" to the engine's protocols.
void RegisterBufferProtocol();

}  // namespace velloran
