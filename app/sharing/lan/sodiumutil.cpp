/*
 * Wraps the libsodium calls that the LAN code needs. RandomBytes, Derive and Sha512 call
 * EnsureSodium first. Its function-local static runs sodium_init exactly once, even when the first
 * calls come at the same time.
 */
#include "sodiumutil.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace velloran::lan {

void EnsureSodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("LAN service: libsodium cannot be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

QByteArray RandomBytes(int count) {
  EnsureSodium();
  QByteArray bytes(count, Qt::Uninitialized);
  randombytes_buf(bytes.data(), size_t(count));
  return bytes;
}

bool SameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  // Only equal lengths reach sodium_memcmp, whose time does not depend on where the bytes differ;
  // two empty arrays count as equal.
  return a.isEmpty() || sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

void Wipe(QByteArray& bytes) {
  if (!bytes.isEmpty()) sodium_memzero(bytes.data(), size_t(bytes.size()));
  bytes.clear();
}

void Wipe(QString& text) {
  // A QString stores UTF-16 units, so the byte count is its size times sizeof(QChar).
  if (!text.isEmpty()) sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
  text.clear();
}

QByteArray Derive(const QByteArray& key, const QByteArray& label, const QByteArray& data, int length) {
  EnsureSodium();
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
  crypto_auth_hmacsha512_update(&state, reinterpret_cast<const unsigned char*>(label.constData()),
                                quint64(label.size()));
  crypto_auth_hmacsha512_update(&state, reinterpret_cast<const unsigned char*>(data.constData()), quint64(data.size()));
  QByteArray out(crypto_auth_hmacsha512_BYTES, Qt::Uninitialized);
  crypto_auth_hmacsha512_final(&state, reinterpret_cast<unsigned char*>(out.data()));
  // The HMAC state holds key material, so it is zeroed before returning.
  sodium_memzero(&state, sizeof state);
  // Bytes past length are zeroed before truncate, so the dropped part of the 64-byte digest is not
  // left in memory; e.g. length 32 clears bytes 32 to 63.
  if (length < out.size()) sodium_memzero(out.data() + length, size_t(out.size() - length));
  out.truncate(length);
  return out;
}

QByteArray Sha512(const QByteArray& bytes) {
  EnsureSodium();
  QByteArray out(crypto_hash_sha512_BYTES, Qt::Uninitialized);
  crypto_hash_sha512(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()));
  return out;
}

}  // namespace velloran::lan
