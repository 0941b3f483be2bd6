/*
 * Implements both ends of the record layer. TRecordSealer cuts plaintext into records of at most
 * kMaxRecordPlain bytes and encrypts each under a nonce built from its counter. TRecordOpener
 * reassembles records from chunks of any size, checks each length and decrypts with its own
 * counter. Both counters start at zero and advance by one per record, so records open only in the
 * order they were sealed. After a failed record or a refusing sink, the opener stays stopped.
 */
#include "recordcipher.h"

#include <sodium.h>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include "sodiumutil.h"

namespace velloran::lan {

namespace {

using TNonce = unsigned char[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];

void MakeNonce(quint64 counter, TNonce& nonce) {
  std::memset(nonce, 0, sizeof nonce);
  // The counter fills the last 8 bytes big-endian and the rest stay zero, so each record number
  // gives a distinct nonce under one key.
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
  // A do-while loop, so a call with zero bytes still emits one record carrying only the tag.
  do {
    const qint64 part = std::min<qint64>(size, kMaxRecordPlain);
    const quint32 length = quint32(part + kRecordTagBytes);
    const qsizetype at = out.size();
    // The header is written before encrypting because those four bytes are the additional data;
    // e.g. 100 plain bytes give length 116, and 120 bytes are appended.
    out.resize(at + kRecordHeaderBytes + qsizetype(length));
    char* record = out.data() + at;
    qToBigEndian(length, record);
    TNonce nonce;
    MakeNonce(FCounter++, nonce);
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
  FPlain.resize(kMaxRecordPlain);
}

TRecordOpener::~TRecordOpener() { Wipe(FKey); }

bool TRecordOpener::Feed(const char* data, qint64 size, const std::function<bool(const char*, qint64)>& sink) {
  if (FFailed || FStopped) return false;
  if (!FBuffer.isEmpty()) {
    const qint64 used = TopUp(data, size);
    data += used;
    size -= used;
    if (FFailed) return false;
    const qint64 whole = RecordBytes(FBuffer.constData(), FBuffer.size());
    // When the record kept aside is still incomplete, TopUp has taken all of the input, so there
    // is nothing left to scan.
    if (whole == 0 || FBuffer.size() < whole) return true;
    const bool opened = OpenRecord(FBuffer.constData(), sink);
    FBuffer.clear();
    if (!opened) return false;
  }
  // Whole records are opened where they lie; only a cut one is copied aside.
  while (size > 0) {
    const qint64 whole = RecordBytes(data, size);
    if (FFailed) return false;
    // A cut header or a cut record leaves the loop; the remainder is copied into FBuffer for the
    // next call.
    if (whole == 0 || size < whole) break;
    if (!OpenRecord(data, sink)) return false;
    data += whole;
    size -= whole;
  }
  FBuffer.append(data, qsizetype(size));
  return true;
}

// The size of the record starting at data (header included); 0 while its header is
// incomplete. A length out of bounds fails the opener.
qint64 TRecordOpener::RecordBytes(const char* data, qint64 size) {
  if (size < kRecordHeaderBytes) return 0;
  const quint32 length = qFromBigEndian<quint32>(data);
  // Only lengths from the tag size up to kMaxRecordPlain plus the tag are accepted, so the
  // plaintext always fits FPlain, which holds kMaxRecordPlain bytes.
  if (length < quint32(kRecordTagBytes) || length > quint32(kMaxRecordPlain + kRecordTagBytes)) {
    FFailed = true;
    FBuffer.clear();
    return 0;
  }
  return kRecordHeaderBytes + qint64(length);
}

// Adds to the record kept aside up to its end; returns the bytes taken.
qint64 TRecordOpener::TopUp(const char* data, qint64 size) {
  qint64 used = 0;
  if (FBuffer.size() < kRecordHeaderBytes) {
    used = std::min<qint64>(size, kRecordHeaderBytes - FBuffer.size());
    FBuffer.append(data, qsizetype(used));
  }
  const qint64 whole = RecordBytes(FBuffer.constData(), FBuffer.size());
  if (whole == 0) return used;
  // Takes bytes only up to the record's end, so the next record's bytes stay in the input for
  // Feed's loop.
  const qint64 more = std::min<qint64>(size - used, whole - FBuffer.size());
  FBuffer.append(data + used, qsizetype(more));
  return used + more;
}

bool TRecordOpener::OpenRecord(const char* record, const std::function<bool(const char*, qint64)>& sink) {
  const quint32 length = qFromBigEndian<quint32>(record);
  TNonce nonce;
  // The counter advances before decryption; a failure stops the opener for good, so the skipped
  // number is never tried again.
  MakeNonce(FCounter++, nonce);
  unsigned long long plainBytes = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(FPlain.data()), &plainBytes, nullptr,
                                                 U(record + kRecordHeaderBytes), length, U(record), kRecordHeaderBytes,
                                                 nonce, U(FKey.constData())) != 0) {
    FFailed = true;
    FBuffer.clear();
    return false;
  }
  // A record holding only a tag is accepted without calling sink.
  if (plainBytes > 0 && !sink(FPlain.constData(), qint64(plainBytes))) {
    FStopped = true;
    FBuffer.clear();
    return false;
  }
  return true;
}

}  // namespace velloran::lan
