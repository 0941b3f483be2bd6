// Ogg: the Vorbis pages' granule positions and segment tables rewritten so the
// packet times lie, page checksums recomputed; other streams' pages kept as they are.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "patch.h"

namespace velloran::fixtures {
namespace {

constexpr size_t kHeaderSize = 27;  // up to and with the segment count
constexpr size_t kGranuleAt = 6;
constexpr size_t kSerialAt = 14;
constexpr size_t kCrcAt = 22;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kFirstPage = 0x02;
constexpr uint8_t kLastPage = 0x04;
constexpr int kVorbisHeaders = 3;

struct Page {
  std::string raw;  // as read
  bool changed = false;
  std::string header;  // the fixed part, kHeaderSize bytes
  std::vector<uint8_t> lacing;
  std::string data;

  uint8_t Flags() const { return static_cast<uint8_t>(header[5]); }
  uint32_t Serial() const { return static_cast<uint32_t>(ReadLE(kSerialAt, 4)); }
  int64_t Granule() const { return static_cast<int64_t>(ReadLE(kGranuleAt, 8)); }
  void SetGranule(int64_t granule) { WriteLE(kGranuleAt, static_cast<uint64_t>(granule), 8); }
  // Packets that end on this page.
  int Endings() const {
    int count = 0;
    for (uint8_t value : lacing) count += value < 255 ? 1 : 0;
    return count;
  }

  uint64_t ReadLE(size_t at, size_t bytes) const {
    uint64_t value = 0;
    for (size_t i = bytes; i > 0; --i) value = (value << 8) | static_cast<uint8_t>(header[at + i - 1]);
    return value;
  }
  void WriteLE(size_t at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i, value >>= 8) header[at + i] = static_cast<char>(value & 0xFF);
  }
};

std::vector<Page> ReadPages(const std::string& bytes) {
  std::vector<Page> pages;
  for (size_t pos = 0; pos < bytes.size();) {
    if (bytes.size() - pos < kHeaderSize || bytes.compare(pos, 4, "OggS") != 0 || bytes[pos + 4] != 0) {
      throw std::runtime_error("not an Ogg page");
    }
    const size_t start = pos;
    Page page;
    page.header = bytes.substr(pos, kHeaderSize);
    const size_t segments = static_cast<uint8_t>(bytes[pos + kHeaderSize - 1]);
    if (bytes.size() - pos < kHeaderSize + segments) throw std::runtime_error("Ogg page cut short");
    size_t size = 0;
    for (size_t i = 0; i < segments; ++i) {
      page.lacing.push_back(static_cast<uint8_t>(bytes[pos + kHeaderSize + i]));
      size += page.lacing.back();
    }
    pos += kHeaderSize + segments;
    if (bytes.size() - pos < size) throw std::runtime_error("Ogg page cut short");
    page.data = bytes.substr(pos, size);
    pos += size;
    page.raw = bytes.substr(start, pos - start);
    pages.push_back(std::move(page));
  }
  return pages;
}

// Ogg's CRC-32: polynomial 0x04C11DB7, initial value 0, no bit reflection.
uint32_t OggCrc(const std::string& bytes) {
  uint32_t crc = 0;
  for (char c : bytes) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(c)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The page with its segment count and checksum brought up to date.
std::string Serialize(Page page) {
  if (page.lacing.size() > 255) throw std::runtime_error("more than 255 segments on an Ogg page");
  page.header[kHeaderSize - 1] = static_cast<char>(page.lacing.size());
  page.WriteLE(kCrcAt, 0, 4);
  std::string out = page.header;
  out.append(page.lacing.begin(), page.lacing.end());
  out += page.data;
  const uint32_t crc = OggCrc(out);
  for (size_t i = 0; i < 4; ++i) out[kCrcAt + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return out;
}

uint32_t VorbisSerial(const std::vector<Page>& pages) {
  for (const Page& page : pages) {
    if ((page.Flags() & kFirstPage) != 0 && page.data.compare(0, 7, "\x01vorbis") == 0) return page.Serial();
  }
  throw std::runtime_error("no Vorbis stream in the Ogg file");
}

// Indexes of the Vorbis pages after the three header packets.
std::vector<size_t> AudioPages(const std::vector<Page>& pages, uint32_t serial) {
  std::vector<size_t> audio;
  int packets = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].Serial() != serial) continue;
    if (packets >= kVorbisHeaders) {
      if ((pages[i].Flags() & kContinued) != 0) throw std::runtime_error("Vorbis packet split across Ogg pages");
      audio.push_back(i);
    }
    packets += pages[i].Endings();
  }
  if (audio.size() < 3) throw std::runtime_error("too few Vorbis audio pages to rewrite");
  return audio;
}

// The lie for audio page k of n, given every page's true granule: runs of
// runPages pages that start on the truth and advance speedup times too fast;
// the last two pages keep the truth so the stream ends where it did.
std::vector<int64_t> LyingGranules(const std::vector<int64_t>& truth, const VorbisLieSpec& lie) {
  std::vector<int64_t> out(truth.size());
  for (size_t k = 0; k < truth.size(); ++k) {
    const bool anchored = k <= 1 || (k - 1) % static_cast<size_t>(lie.runPages) == 0 || k + 2 >= truth.size();
    out[k] = anchored ? truth[k] : out[k - 1] + lie.speedup * (truth[k] - truth[k - 1]);
  }
  return out;
}

// Zero-length packets ahead of the page's first packet.
void PrependEmptyPackets(Page& page, int count) {
  page.lacing.insert(page.lacing.begin(), static_cast<size_t>(count), uint8_t{0});
}

}  // namespace

void PatchOggVorbisTimes(std::string& bytes, const VorbisLieSpec& lie) {
  if (lie.runPages <= 0 || lie.speedup <= 0) throw std::runtime_error("bad Vorbis lie");
  std::vector<Page> pages = ReadPages(bytes);
  const std::vector<size_t> audio = AudioPages(pages, VorbisSerial(pages));
  std::vector<int64_t> truth;
  for (size_t index : audio) {
    if (pages[index].Endings() != 1)
      throw std::runtime_error("Vorbis page with other than one packet; mux one per page");
    truth.push_back(pages[index].Granule());
  }
  const std::vector<int64_t> lies = LyingGranules(truth, lie);
  // The first page, holding the stream's first packet at granule 0, is kept.
  for (size_t k = 1; k < audio.size(); ++k) {
    Page& page = pages[audio[k]];
    if (lies[k] <= 0) throw std::runtime_error("a lying Vorbis granule must stay above 0");
    page.SetGranule(lies[k]);
    page.changed = true;
    // The last page is left whole: the demuxer works out the final trim from it.
    if ((page.Flags() & kLastPage) == 0) PrependEmptyPackets(page, k == 1 ? lie.firstEmptyPackets : lie.emptyPackets);
  }
  std::string out;
  out.reserve(bytes.size() + audio.size() * static_cast<size_t>(lie.emptyPackets) + 256);
  for (const Page& page : pages) out += page.changed ? Serialize(page) : page.raw;
  bytes = std::move(out);
}

}  // namespace velloran::fixtures
