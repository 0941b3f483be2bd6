// ASF: the durations in the file properties object.
#include <cstring>
#include <stdexcept>

#include "patch.h"

namespace velloran::fixtures {
namespace {

// The file properties object's GUID as stored, 8CABDCA1-A947-11CF-8EE4-00C00C205365.
constexpr unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// Offsets from the object's start: 24 bytes of GUID and size, then file id, file
// size, creation date and packet count before the durations (100 ns units).
constexpr size_t kPlayDuration = 24 + 16 + 8 + 8 + 8;
constexpr size_t kSendDuration = kPlayDuration + 8;

uint64_t ReadLE64(const std::string& bytes, size_t pos) {
  uint64_t value = 0;
  for (size_t i = 8; i > 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[pos + i - 1]);
  return value;
}

void WriteLE64(std::string& bytes, size_t pos, uint64_t value) {
  for (size_t i = 0; i < 8; ++i, value >>= 8) bytes[pos + i] = static_cast<char>(value & 0xFF);
}

}  // namespace

void PatchAsfDuration(std::string& bytes, int64_t headerDurationMs) {
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(kFileProperties), sizeof kFileProperties));
  if (at == std::string::npos || at + kSendDuration + 8 > bytes.size()) {
    throw std::runtime_error("no ASF file properties object");
  }
  // The play duration counts the preroll as well; the muxer's difference is kept.
  const uint64_t play = ReadLE64(bytes, at + kPlayDuration);
  const uint64_t send = ReadLE64(bytes, at + kSendDuration);
  if (play < send) throw std::runtime_error("ASF play duration shorter than its send duration");
  const auto newSend = static_cast<uint64_t>(headerDurationMs) * 10000;
  WriteLE64(bytes, at + kPlayDuration, newSend + (play - send));
  WriteLE64(bytes, at + kSendDuration, newSend);
}

}  // namespace velloran::fixtures
