#pragma once
// "stream:<key>[.ext]": reads a seekable stream object of the host, registered in
// HostStreams() under <key>. The extension is only a hint for format probing.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hostregistry.h"
#include "sourceinputs.h"

namespace velloran {

enum class TSeekOrigin { Begin, Current, End };

// A host's seekable byte stream. A player that reads it is its only user meanwhile.
class IHostStream {
 public:
  virtual ~IHostStream() = default;
  // Bytes read, 0 at the end, negative on failure.
  virtual int Read(void* buffer, int count) = 0;
  // Bytes written, negative on failure.
  virtual int Write(const void* buffer, int count) = 0;
  // The new position, negative on failure.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetPosition(int64_t position) = 0;
};

THostRegistry<IHostStream>& HostStreams();

// A stream over bytes in memory; writes overwrite and extend them.
class TMemoryHostStream : public IHostStream {
 public:
  TMemoryHostStream() = default;
  explicit TMemoryHostStream(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  // Null when the file cannot be read.
  static std::unique_ptr<TMemoryHostStream> LoadFromFile(const std::string& path);

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }
  void SetPosition(int64_t position) override { Seek(position, TSeekOrigin::Begin); }

  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  int64_t Position() const { return FPosition; }

 private:
  std::vector<uint8_t> FBytes;
  int64_t FPosition = 0;
};

// A stream over an open file.
class TFileHostStream : public IHostStream {
 public:
  // Null when the file cannot be opened; mode as for fopen ("rb", "r+b", "w+b").
  static std::unique_ptr<TFileHostStream> Open(const std::string& path, const char* mode = "rb");
  ~TFileHostStream() override;
  TFileHostStream(const TFileHostStream&) = delete;
  TFileHostStream& operator=(const TFileHostStream&) = delete;

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetPosition(int64_t position) override { Seek(position, TSeekOrigin::Begin); }

 private:
  explicit TFileHostStream(std::FILE* file) : FFile(file) {}
  std::FILE* FFile;
};

// Opens "stream:<key>[.ext]" as an I/O context over the registered stream, rewound to 0;
// writable for a context that writes. Negative FFmpeg error (io untouched) when the
// key is malformed or names no stream.
int OpenHostStreamIO(const std::string& url, bool writable, TCustomIO& io);

// Adds "stream" to the engine's protocols.
void RegisterStreamProtocol();

}  // namespace velloran
