#pragma once
// "air": Apple Lossless audio whose packets the host pushes into a TAVPacketQueue
// registered in AirQueues(). The movie text is the twelve ALAC format numbers
// followed by the queue's key, separated by spaces:
//   payload-type frame-length compatible-version bit-depth rice-history-mult
//   rice-initial-history rice-parameter-limit channels max-run max-frame-bytes
//   average-bit-rate sample-rate queue-key
// e.g. "96 352 0 16 40 10 14 2 255 0 0 44100 7". Payload type 96 only; bit depths 8, 16,
// 24 and 32. A read waits for the next packet and fails with -1 once the queue is aborted.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "hostregistry.h"
#include "packetqueue.h"

namespace velloran {

THostRegistry<TAVPacketQueue>& AirQueues();

struct TAirFormat {
  std::array<uint32_t, 12> Numbers{};  // in the order of the movie text
  int QueueKey = 0;

  uint32_t PayloadType() const { return Numbers[0]; }
  uint32_t FrameLength() const { return Numbers[1]; }
  uint32_t BitDepth() const { return Numbers[3]; }
  uint32_t Channels() const { return Numbers[7]; }
  uint32_t SampleRate() const { return Numbers[11]; }
};

// Nullopt unless the text holds exactly twelve unsigned 32-bit decimals and a key.
std::optional<TAirFormat> ParseAirFormat(const std::string& movie);

// The 36-byte ALAC magic cookie (big-endian) that the decoder reads as extra data.
std::array<uint8_t, 36> AlacMagicCookie(const TAirFormat& format);

// Adds "air" to the engine's input devices.
void RegisterAirAudioDevice();

}  // namespace velloran
