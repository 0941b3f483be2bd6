/*
 * Splits a byte stream into encrypted, authenticated records and joins them back. Each record is a
 * 4-byte big-endian length followed by XChaCha20-Poly1305 ciphertext, and the length header is
 * bound in as associated data. The sealer and the opener each keep a counter that becomes the
 * record's nonce, so records open only in the order they were sealed.
 */
#include "recordcipher.h"

#include <QtEndian>
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "sodiumutil.h"

namespace velloran::lan {

namespace {

using TNonce = unsigned char[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];

void MakeNonce(quint64 counter, TNonce& nonce) {
  // The nonce is all zeros except the counter, big-endian, in its last 8 bytes; e.g. counter 1
  // ends in 00 01.
  std::memset(nonce, 0, sizeof nonce);
  qToBigEndian(counter, nonce + sizeof nonce - sizeof counter);
}

const unsigned char* U(const char* bytes) { return reinterpret_cast<const unsigned char*>(bytes); }

}  // namespace

TRecordSealer::TRecordSealer(QByteArray key) : FKey(std::move(key)) {
  EnsureSodium();
  Q_ASSERT(FKey.size() == kRecordKeyBytes);
}

TRecordSealer::~TRecordSealer() { Wipe(FKey); }

void TRecordSealer::Seal(const char* data, qint64 size, QByteArray& out) {
  // A do-while, so empty input still emits one record holding only the tag. An input of
  // 2*kMaxRecordPlain+1 bytes yields three records.
  do {
    const qint64 part = std::min<qint64>(size, kMaxRecordPlain);
    // The header counts ciphertext bytes, which are the plaintext plus the tag.
    const quint32 length = quint32(part + kRecordTagBytes);
    const qsizetype at = out.size();
    out.resize(at + kRecordHeaderBytes + qsizetype(length));
    char* record = out.data() + at;
    qToBigEndian(length, record);
    TNonce nonce;
    MakeNonce(FCounter++, nonce);
    // The header goes in as associated data, so an altered length fails authentication.
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(record + kRecordHeaderBytes), nullptr,
                                               U(data), quint64(part), U(record), kRecordHeaderBytes, nullptr, nonce,
                                               U(FKey.constData()));
    data += part;
    size -= part;
  } while (size > 0);
}

TRecordOpener::TRecordOpener(QByteArray key) : FKey(std::move(key)) {
  EnsureSodium();
  Q_ASSERT(FKey.size() == kRecordKeyBytes);
  // FPlain is sized once for the largest record, so each decryption writes into it without
  // resizing.
  FPlain.resize(kMaxRecordPlain);
}

TRecordOpener::~TRecordOpener() { Wipe(FKey); }

bool TRecordOpener::Feed(const char* data, qint64 size, const std::function<bool(const char*, qint64)>& sink) {
  // After a failure or a refusal by the sink, the opener stays stopped and every later call
  // returns false.
  if (FFailed || FStopped) return false;
  FBuffer.append(data, qsizetype(size));
  return OpenRecords(sink);
}

bool TRecordOpener::OpenRecords(const std::function<bool(const char*, qint64)>& sink) {
  qsizetype pos = 0;
  while (!FFailed && !FStopped && FBuffer.size() - pos >= kRecordHeaderBytes) {
    const char* record = FBuffer.constData() + pos;
    const quint32 length = qFromBigEndian<quint32>(record);
    // A length no sealer produces fails at once, instead of the opener waiting for that many
    // bytes.
    if (length < quint32(kRecordTagBytes) || length > quint32(kMaxRecordPlain + kRecordTagBytes)) {
      FFailed = true;
      break;
    }
    // Incomplete record: it stays buffered for the next Feed.
    if (FBuffer.size() - pos < kRecordHeaderBytes + qsizetype(length)) break;
    TNonce nonce;
    // The counter advances once per whole record, which keeps it in step with the sealer.
    MakeNonce(FCounter++, nonce);
    unsigned long long plainBytes = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(FPlain.data()), &plainBytes, nullptr,
                                                   U(record + kRecordHeaderBytes), length, U(record),
                                                   kRecordHeaderBytes, nonce, U(FKey.constData())) != 0) {
      FFailed = true;
      break;
    }
    pos += kRecordHeaderBytes + qsizetype(length);
    // Records sealed from empty input are consumed without calling the sink.
    if (plainBytes > 0 && !sink(FPlain.constData(), qint64(plainBytes))) FStopped = true;
  }
  // Consumed records are cut from the buffer once per call, not once per record.
  FBuffer.remove(0, pos);
  if (FFailed || FStopped) FBuffer.clear();
  return !FFailed && !FStopped;
}

}  // namespace velloran::lan
