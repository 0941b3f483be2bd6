/*
 * Implements the "stream" protocol and two host stream types. OpenHostStreamIO turns the URL into
 * a key, finds the stream in HostStreams() and builds an AVIOContext whose callbacks forward to it
 * through a heap TStreamIO. ReleaseStreamIO deletes that state and frees the buffer and context.
 * TMemoryHostStream keeps bytes and a position in memory, TFileHostStream wraps a stdio file, and
 * LoadFromFile reads a whole file into memory.
 */
#include "streamprotocol.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
}

namespace velloran {

namespace {
constexpr char kPrefix[] = "stream:";
constexpr int kIOBufferSize = 32768;

// What an open context's callbacks see; keeps the host's object alive while open.
struct TStreamIO {
  std::shared_ptr<IHostStream> Stream;
};

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  const int n = static_cast<TStreamIO*>(opaque)->Stream->Read(buf, size);
  // Stream failures map to EIO and a zero-byte read to AVERROR_EOF, the end marker the I/O layer
  // expects.
  if (n < 0) return AVERROR(EIO);
  return n == 0 ? AVERROR_EOF : n;
}

// The write callback's buffer became const in libavformat 61.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using TWriteBuffer = const uint8_t*;
#else
using TWriteBuffer = uint8_t*;
#endif

int WritePacket(void* opaque, TWriteBuffer buf, int size) {
  const int n = static_cast<TStreamIO*>(opaque)->Stream->Write(buf, size);
  return n < 0 ? AVERROR(EIO) : n;
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  IHostStream& stream = *static_cast<TStreamIO*>(opaque)->Stream;
  // AVSEEK_FORCE is ignored and AVSEEK_SIZE returns the stream's Size; any other whence gives
  // EINVAL.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: return stream.Seek(offset, TSeekOrigin::Begin);
    case SEEK_CUR: return stream.Seek(offset, TSeekOrigin::Current);
    case SEEK_END: return stream.Seek(offset, TSeekOrigin::End);
    case AVSEEK_SIZE: return stream.Size();
    default: return AVERROR(EINVAL);
  }
}

void ReleaseStreamIO(AVIOContext* context) {
  if (context == nullptr) return;
  delete static_cast<TStreamIO*>(context->opaque);
  av_freep(&context->buffer);
  avio_context_free(&context);
}

// "stream:12.mkv" -> "12": the prefix and an extension after the last delimiter go.
std::string KeyText(const std::string& url) {
  std::string text = url;
  // Only the first "stream:" is removed, wherever it occurs.
  if (const auto at = text.find(kPrefix); at != std::string::npos) text.erase(at, sizeof kPrefix - 1);
  const auto dot = text.rfind('.');
  const auto delimiter = text.find_last_of("/\\:");
  // A dot counts as an extension only after the last '/', '\' or ':', so "stream:a.b/12" keeps
  // "a.b/12", which then fails to parse.
  if (dot != std::string::npos && (delimiter == std::string::npos || dot > delimiter)) text.erase(dot);
  return text;
}

// Gives -1 when a negative offset would move before 0, e.g. base 10 with offset -11; otherwise the
// sum.
int64_t NewPosition(int64_t base, int64_t offset) { return offset < 0 && -offset > base ? -1 : base + offset; }
}  // namespace

THostRegistry<IHostStream>& HostStreams() {
  static THostRegistry<IHostStream> registry;
  return registry;
}

std::unique_ptr<TMemoryHostStream> TMemoryHostStream::LoadFromFile(const std::string& path) {
  auto file = TFileHostStream::Open(path);
  if (!file) return nullptr;
  const int64_t size = file->Size();
  // Files above INT32_MAX bytes are refused because Read takes an int count, and one Read must
  // then deliver the whole size.
  if (size < 0 || size > INT32_MAX) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && file->Read(bytes.data(), static_cast<int>(size)) != size) return nullptr;
  return std::make_unique<TMemoryHostStream>(std::move(bytes));
}

int TMemoryHostStream::Read(void* buffer, int count) {
  const auto size = static_cast<int64_t>(FBytes.size());
  if (count <= 0 || FPosition >= size) return 0;
  // Reads stop at the end of the bytes: with 10 bytes, position 8 and count 5 the result is 2.
  const int n = static_cast<int>(std::min<int64_t>(count, size - FPosition));
  std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int TMemoryHostStream::Write(const void* buffer, int count) {
  if (count <= 0) return 0;
  // Writing past the end grows the vector, zero-filling any gap left by a seek beyond the end.
  const auto end = static_cast<size_t>(FPosition) + static_cast<size_t>(count);
  if (end > FBytes.size()) FBytes.resize(end);
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TMemoryHostStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Positions past the end are accepted; only positions before 0 are refused.
  const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? FPosition : Size();
  const int64_t position = NewPosition(base, offset);
  if (position < 0) return AVERROR(EINVAL);
  FPosition = position;
  return FPosition;
}

std::unique_ptr<TFileHostStream> TFileHostStream::Open(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return nullptr;
  return std::unique_ptr<TFileHostStream>(new TFileHostStream(file));
}

TFileHostStream::~TFileHostStream() { std::fclose(FFile); }

int TFileHostStream::Read(void* buffer, int count) {
  if (count <= 0) return 0;
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(count), FFile);
  // A zero count from fread is a failure only when the error flag is set; otherwise it is the end
  // of the file.
  return n == 0 && std::ferror(FFile) != 0 ? -1 : static_cast<int>(n);
}

int TFileHostStream::Write(const void* buffer, int count) {
  if (count <= 0) return 0;
  const size_t n = std::fwrite(buffer, 1, static_cast<size_t>(count), FFile);
  return n == 0 ? -1 : static_cast<int>(n);
}

int64_t TFileHostStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::Begin ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  if (fseeko(FFile, static_cast<off_t>(offset), whence) != 0) return AVERROR(EINVAL);
  return static_cast<int64_t>(ftello(FFile));
}

int64_t TFileHostStream::Size() {
  // The size is found by seeking to the end and then back to the saved position.
  const off_t here = ftello(FFile);
  if (here < 0 || fseeko(FFile, 0, SEEK_END) != 0) return AVERROR(EIO);
  const off_t size = ftello(FFile);
  fseeko(FFile, here, SEEK_SET);
  return static_cast<int64_t>(size);
}

int OpenHostStreamIO(const std::string& url, bool writable, TCustomIO& io) {
  // The prefix and extension are stripped before parsing, e.g. "stream:$1F.mp4" gives key 31.
  const std::optional<int> key = ParseHostKey(KeyText(url));
  if (!key) return AVERROR(EINVAL);
  std::shared_ptr<IHostStream> stream = HostStreams().Find(*key);
  if (!stream) return AVERROR(ENOENT);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  // From here the context owns the state, and ReleaseStreamIO deletes it.
  auto* state = new TStreamIO{stream};
  AVIOContext* context = avio_alloc_context(buffer, kIOBufferSize, writable ? 1 : 0, state, ReadPacket,
                                            writable ? WritePacket : nullptr, SeekStream);
  if (context == nullptr) {
    delete state;
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  // The stream is rewound only once the context exists, so a failed open leaves its position
  // alone.
  stream->SetPosition(0);
  io.Context = context;
  io.Release = ReleaseStreamIO;
  return 0;
}

void RegisterStreamProtocol() {
  RegisterProtocol("stream", [](const std::string& url, const AVIOInterruptCB&, AVDictionary**, TCustomIO& io) {
    // The registered protocol opens read-only and ignores the interrupt and options.
    return OpenHostStreamIO(url, false, io);
  });
}

}  // namespace velloran
