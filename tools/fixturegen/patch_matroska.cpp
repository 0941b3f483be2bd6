// Matroska: cluster and cue timestamps moved, the segment duration replaced,
// CRC-32 elements recomputed over what changed.
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavutil/crc.h>
}

#include "patch.h"

namespace velloran::fixtures {
namespace {

// IDs as read with their marker bits kept, which is how ReadElement returns Element::id, so they
// compare directly.
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kDuration = 0x4489;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kCuePoint = 0xBB;
constexpr uint32_t kCueTime = 0xB3;
constexpr uint32_t kCueTrackPositions = 0xB7;
constexpr uint32_t kCueClusterPosition = 0xF1;
constexpr uint32_t kCrc32 = 0xBF;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kCodecPrivate = 0x63A2;
// The TrackType value of an audio track.
constexpr uint64_t kAudioTrackType = 2;

// Byte offsets of one element within the file buffer; rewrites that keep every size unchanged keep
// these offsets valid.
struct Element {
  uint32_t id = 0;
  size_t start = 0;  // of the ID
  // The data occupies [dataStart, dataEnd).
  size_t dataStart = 0;
  size_t dataEnd = 0;
};

// Bounds-checked byte read; a truncated file throws here instead of reading past the buffer.
uint8_t Byte(const std::string& bytes, size_t pos) {
  if (pos >= bytes.size()) throw std::runtime_error("Matroska element runs past the end");
  return static_cast<uint8_t>(bytes[pos]);
}

// A variable-length number at `pos`: its width from the leading zeros, its
// value with the marker bit kept (IDs) or dropped (sizes).
uint64_t ReadVint(const std::string& bytes, size_t& pos, bool keepMarker, bool& allOnes) {
  const uint8_t first = Byte(bytes, pos);
  int width = 1;
  while (width <= 8 && (first & (0x80 >> (width - 1))) == 0) ++width;
  if (width > 8) throw std::runtime_error("bad Matroska number");
  uint64_t value = keepMarker ? first : first & (0xFF >> width);
  // All value bits set marks an unknown size; one-byte 0xFF gives value 0x7F, equal to 0xFF >> 1.
  allOnes = value == (0xFFu >> width);
  for (int i = 1; i < width; ++i) {
    const uint8_t next = Byte(bytes, pos + static_cast<size_t>(i));
    allOnes = allOnes && next == 0xFF;
    value = (value << 8) | next;
  }
  pos += static_cast<size_t>(width);
  return value;
}

Element ReadElement(const std::string& bytes, size_t pos) {
  Element e;
  e.start = pos;
  bool allOnes = false;
  // The ID's allOnes result is overwritten by the size read, so only an unknown size throws.
  e.id = static_cast<uint32_t>(ReadVint(bytes, pos, true, allOnes));
  const uint64_t size = ReadVint(bytes, pos, false, allOnes);
  if (allOnes) throw std::runtime_error("Matroska element of unknown size");
  e.dataStart = pos;
  e.dataEnd = pos + size;
  if (e.dataEnd > bytes.size()) throw std::runtime_error("Matroska element runs past the end");
  return e;
}

std::vector<Element> Children(const std::string& bytes, size_t from, size_t to) {
  std::vector<Element> out;
  // Each child starts where the previous one's data ends; an empty range yields no children.
  for (size_t pos = from; pos < to; pos = out.back().dataEnd) out.push_back(ReadElement(bytes, pos));
  return out;
}

std::vector<Element> Children(const std::string& bytes, const Element& parent) {
  return Children(bytes, parent.dataStart, parent.dataEnd);
}

// Returns the first match only.
const Element* Find(const std::vector<Element>& elements, uint32_t id) {
  for (const Element& e : elements) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Big-endian; an empty element reads as 0.
uint64_t ReadUint(const std::string& bytes, const Element& e) {
  uint64_t value = 0;
  for (size_t i = e.dataStart; i < e.dataEnd; ++i) value = (value << 8) | Byte(bytes, i);
  return value;
}

// Rewrites an unsigned integer in place, in the width it already has.
void WriteUint(std::string& bytes, const Element& e, uint64_t value) {
  // Writes big-endian from the last byte back. Bits still left once the field is full mean the
  // value is too wide: 256 in a one-byte field leaves 1 and throws.
  for (size_t i = e.dataEnd; i > e.dataStart; --i, value >>= 8) bytes[i - 1] = static_cast<char>(value & 0xFF);
  if (value != 0) throw std::runtime_error("Matroska integer does not fit its field");
}

// Keeps the element's width: an 8-byte field gets the double's bits and a 4-byte field the
// float's, written big-endian through WriteUint.
void WriteFloat(std::string& bytes, const Element& e, double value) {
  uint64_t bits = 0;
  if (e.dataEnd - e.dataStart == 8) {
    std::memcpy(&bits, &value, sizeof bits);
  } else if (e.dataEnd - e.dataStart == 4) {
    const auto narrow = static_cast<float>(value);
    uint32_t small = 0;
    std::memcpy(&small, &narrow, sizeof small);
    bits = small;
  } else {
    throw std::runtime_error("Matroska float of odd width");
  }
  WriteUint(bytes, e, bits);
}

// Absolute time of one block: the cluster's time plus the block's signed offset.
int64_t BlockTime(const std::string& bytes, const Element& block, uint64_t clusterTime) {
  size_t pos = block.dataStart;
  bool allOnes = false;
  ReadVint(bytes, pos, false, allOnes);  // track number
  // After the track number comes a signed 16-bit big-endian offset from the cluster time, so
  // cluster time 5000 with bytes FF F6 gives 4990.
  const auto offset = static_cast<int16_t>((Byte(bytes, pos) << 8) | Byte(bytes, pos + 1));
  return static_cast<int64_t>(clusterTime) + offset;
}

struct Cluster {
  Element timestamp;
  size_t position = 0;  // from the segment's data start, as cues count
  int64_t first = 0;    // earliest and latest block time
  int64_t last = 0;
};

Cluster ReadCluster(const std::string& bytes, const Element& cluster, size_t segmentData) {
  const std::vector<Element> children = Children(bytes, cluster);
  const Element* time = Find(children, kClusterTimestamp);
  if (time == nullptr) throw std::runtime_error("Matroska cluster without a timestamp");
  // The position is counted from the segment's data start, so it can be compared with
  // CueClusterPosition values.
  Cluster out{.timestamp = *time, .position = cluster.start - segmentData};
  const uint64_t base = ReadUint(bytes, *time);
  // A cluster without blocks keeps first = INT64_MAX and last = INT64_MIN, so it counts as after
  // any restart and is moved.
  out.first = INT64_MAX;
  out.last = INT64_MIN;
  for (const Element& child : children) {
    const Element* block = &child;
    std::vector<Element> group;
    // Inside a BlockGroup only its Block is timed; a group without one is skipped.
    if (child.id == kBlockGroup) {
      group = Children(bytes, child);
      block = Find(group, kBlock);
    } else if (child.id != kSimpleBlock) {
      continue;
    }
    if (block == nullptr) continue;
    const int64_t t = BlockTime(bytes, *block, base);
    out.first = std::min(out.first, t);
    out.last = std::max(out.last, t);
  }
  return out;
}

// Moves the clusters at or after `restart` back by it; returns their positions.
std::set<size_t> MoveClusters(std::string& bytes, const std::vector<Element>& top, size_t segmentData,
                              int64_t restart) {
  std::set<size_t> moved;
  bool anyBefore = false;
  for (const Element& e : top) {
    if (e.id != kCluster) continue;
    const Cluster c = ReadCluster(bytes, e, segmentData);
    // With restart 10000, a cluster with blocks 9000..9960 stays put, and one with 10000..10960
    // becomes 0..960.
    if (c.first < restart && c.last >= restart) {
      throw std::runtime_error("a Matroska cluster spans the restart; use shorter clusters");
    }
    if (c.first < restart) {
      // Once one cluster has moved, a later one before the restart throws, so clusters must be
      // all-before then all-after.
      if (!moved.empty()) throw std::runtime_error("Matroska clusters out of order");
      anyBefore = true;
      continue;
    }
    // Only the cluster timestamp changes; block offsets are relative to it, so the blocks move
    // with it. The new value must fit the field's existing width.
    WriteUint(bytes, c.timestamp, ReadUint(bytes, c.timestamp) - static_cast<uint64_t>(restart));
    moved.insert(c.position);
  }
  // At least one cluster is needed on each side of the restart.
  if (!anyBefore || moved.empty()) throw std::runtime_error("no Matroska cluster starts at the restart");
  return moved;
}

// Cue points into a moved cluster are moved with it.
void MoveCues(std::string& bytes, const Element& cues, const std::set<size_t>& moved, int64_t restart) {
  for (const Element& point : Children(bytes, cues)) {
    if (point.id != kCuePoint) continue;
    const std::vector<Element> fields = Children(bytes, point);
    const Element* time = Find(fields, kCueTime);
    const Element* track = Find(fields, kCueTrackPositions);
    if (time == nullptr || track == nullptr) throw std::runtime_error("incomplete Matroska cue point");
    const std::vector<Element> where = Children(bytes, *track);
    const Element* cluster = Find(where, kCueClusterPosition);
    if (cluster == nullptr) throw std::runtime_error("Matroska cue point without a cluster");
    // Only the first CueTrackPositions is consulted; cue points into clusters left in place are
    // untouched.
    if (moved.contains(ReadUint(bytes, *cluster))) {
      WriteUint(bytes, *time, ReadUint(bytes, *time) - static_cast<uint64_t>(restart));
    }
  }
}

// The duration is stored as a float counted in timestamp-scale ticks, in whatever width the field
// already has.
void SetDuration(std::string& bytes, const Element& info, int64_t ticks) {
  const std::vector<Element> fields = Children(bytes, info);
  const Element* duration = Find(fields, kDuration);
  if (duration == nullptr) throw std::runtime_error("Matroska segment info without a duration");
  WriteFloat(bytes, *duration, static_cast<double>(ticks));
}

// A master element whose first child is a 4-byte CRC-32: the checksum over the
// rest of its data, stored little-endian.
void UpdateCrc(std::string& bytes, const Element& e) {
  const size_t crcData = e.dataStart + 2;
  // Applies only when the first child is a CRC element with size byte 0x84, a one-byte size of 4;
  // any other element is left alone.
  if (e.dataEnd < crcData + 4 || Byte(bytes, e.dataStart) != kCrc32 || Byte(bytes, e.dataStart + 1) != 0x84) return;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + crcData + 4;
  const uint32_t value =
      av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, data, e.dataEnd - crcData - 4) ^ UINT32_MAX;
  for (size_t i = 0; i < 4; ++i) bytes[crcData + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Ticks of the segment's timestamp scale in one millisecond.
int64_t TicksPerMs(const std::string& bytes, const Element& info) {
  const std::vector<Element> fields = Children(bytes, info);
  const Element* scale = Find(fields, kTimestampScale);
  // A missing scale means 1000000 ns, one tick per ms; 100000 gives 10 ticks per ms, and 300000
  // throws because it does not divide 1000000.
  const uint64_t ns = scale != nullptr ? ReadUint(bytes, *scale) : 1000000;
  if (ns == 0 || 1000000 % ns != 0) throw std::runtime_error("Matroska timestamp scale is not a fraction of 1 ms");
  return static_cast<int64_t>(1000000 / ns);
}

}  // namespace

void PatchMatroskaTimes(std::string& bytes, int64_t restartMs, int64_t headerDurationMs) {
  const std::vector<Element> file = Children(bytes, 0, bytes.size());
  const Element* segment = Find(file, kSegment);
  if (segment == nullptr) throw std::runtime_error("no Matroska segment");
  const std::vector<Element> top = Children(bytes, *segment);
  const Element* info = Find(top, kInfo);
  if (info == nullptr) throw std::runtime_error("no Matroska segment info");
  const int64_t ticksPerMs = TicksPerMs(bytes, *info);
  // A restartMs of 0 or below leaves the clusters and cues alone.
  if (restartMs > 0) {
    const int64_t restart = restartMs * ticksPerMs;
    const std::set<size_t> moved = MoveClusters(bytes, top, segment->dataStart, restart);
    if (const Element* cues = Find(top, kCues)) MoveCues(bytes, *cues, moved, restart);
  }
  if (headerDurationMs > 0) SetDuration(bytes, *info, headerDurationMs * ticksPerMs);
  // CRCs are refreshed for every direct child of the segment after all edits, since the clusters,
  // cues and info all sit among them.
  for (const Element& e : top) UpdateCrc(bytes, e);
}

void SpoilMatroskaAudioConfig(std::string& bytes, int audioTrack) {
  const std::vector<Element> file = Children(bytes, 0, bytes.size());
  const Element* segment = Find(file, kSegment);
  if (segment == nullptr) throw std::runtime_error("no Matroska segment");
  const std::vector<Element> top = Children(bytes, *segment);
  const Element* tracks = Find(top, kTracks);
  if (tracks == nullptr) throw std::runtime_error("no Matroska tracks");
  int seen = 0;
  for (const Element& entry : Children(bytes, *tracks)) {
    if (entry.id != kTrackEntry) continue;
    const std::vector<Element> fields = Children(bytes, entry);
    const Element* type = Find(fields, kTrackType);
    // seen counts audio tracks only and rises only on a type match, so audioTrack 1 picks the
    // second audio track.
    if (type == nullptr || ReadUint(bytes, *type) != kAudioTrackType || seen++ != audioTrack) continue;
    const Element* config = Find(fields, kCodecPrivate);
    if (config == nullptr || config->dataEnd == config->dataStart) throw std::runtime_error("no AAC configuration");
    // The object type is the first byte's top five bits.
    bytes[config->dataStart] = static_cast<char>(static_cast<uint8_t>(bytes[config->dataStart]) & 0x07);
    // Only the Tracks element's CRC is refreshed, since the edit changes one byte and no sizes.
    UpdateCrc(bytes, *tracks);
    return;
  }
  // Reached when there are fewer than audioTrack + 1 audio tracks.
  throw std::runtime_error("no such Matroska audio track");
}

}  // namespace velloran::fixtures
