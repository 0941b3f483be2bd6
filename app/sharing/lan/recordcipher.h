#pragma once
// The record layer that carries every frame after pairing. A record is
//   length u32 (big-endian; bytes of ciphertext and tag) | XChaCha20-Poly1305 ciphertext | tag
// with the length as additional data and the direction's record counter in the nonce,
// so a replayed, reordered, dropped or altered record fails to open. Records carry at
// most kMaxRecordPlain bytes, so large streams stay streamed.
#include <QByteArray>
#include <functional>

namespace velloran::lan {

inline constexpr int kRecordKeyBytes = 32;
inline constexpr int kMaxRecordPlain = 64 * 1024;
inline constexpr int kRecordTagBytes = 16;
inline constexpr int kRecordHeaderBytes = 4;

class TRecordSealer {
 public:
  explicit TRecordSealer(QByteArray key);
  ~TRecordSealer();
  TRecordSealer(const TRecordSealer&) = delete;
  TRecordSealer& operator=(const TRecordSealer&) = delete;
  // Appends the records that carry the bytes to out.
  void Seal(const char* data, qint64 size, QByteArray& out);

 private:
  QByteArray FKey;
  quint64 FCounter = 0;
};

class TRecordOpener {
 public:
  explicit TRecordOpener(QByteArray key);
  ~TRecordOpener();
  TRecordOpener(const TRecordOpener&) = delete;
  TRecordOpener& operator=(const TRecordOpener&) = delete;
  // Takes bytes as they arrive and hands the plaintext of every whole record to sink;
  // returns false once a record failed to open or the sink asked to stop (for good).
  bool Feed(const char* data, qint64 size, const std::function<bool(const char*, qint64)>& sink);
  // A record failed to open: the input was altered, replayed, reordered or cut.
  bool Failed() const { return FFailed; }
  // Part of a record is waiting for the rest.
  bool Pending() const { return !FBuffer.isEmpty(); }

 private:
  qint64 RecordBytes(const char* data, qint64 size);
  qint64 TopUp(const char* data, qint64 size);
  bool OpenRecord(const char* record, const std::function<bool(const char*, qint64)>& sink);
  QByteArray FKey;
  QByteArray FBuffer;
  QByteArray FPlain;
  quint64 FCounter = 0;
  bool FFailed = false;
  bool FStopped = false;
};

}  // namespace velloran::lan
