/*
 * Builds CPace messages and session keys from libsodium's ristretto255 and SHA-512 calls and
 * LEB128 length-prefixed encoding. A TParty maps PRS, CI and sid to a generator, multiplies it by
 * its secret scalar to get its share, and wraps the share and AD into its Message. Finish parses
 * the peer's message and multiplies the peer's share by the same scalar to get K. It then hashes
 * sid, K and both messages, initiator's first, into the ISK. Buffers holding the password or key
 * material are wiped after use, and SecretCat sizes them up front.
 */
#include "cpace.h"

#include <sodium.h>

#include "sodiumutil.h"

namespace velloran::lan::cpace {

namespace {

const QByteArray kDsi = QByteArrayLiteral("CPaceRistretto255");
constexpr int kHashBlockBytes = 128;  // SHA-512's input block

const unsigned char* U(const QByteArray& bytes) { return reinterpret_cast<const unsigned char*>(bytes.constData()); }

// Reads one LEB128-prefixed string at pos; false when the encoding runs past the end.
bool TakePrefixed(const QByteArray& bytes, qsizetype& pos, QByteArray& out) {
  quint64 length = 0;
  // Each byte carries seven value bits, lowest group first, and a clear top bit ends the length;
  // for example, 300 is read from 0xAC 0x02. The shift > 28 test limits a length to five bytes.
  for (int shift = 0;; shift += 7) {
    if (pos >= bytes.size() || shift > 28) return false;
    const quint8 byte = quint8(bytes[pos++]);
    length |= quint64(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
  }
  // The declared length must fit in the bytes that remain, so a truncated message is rejected
  // rather than read short.
  if (length > quint64(bytes.size() - pos)) return false;
  out = bytes.mid(pos, qsizetype(length));
  pos += qsizetype(length);
  return true;
}

}  // namespace

namespace {
// The length as LEB128, onto out.
void AppendLen(QByteArray& out, quint64 length) {
  // The do-while writes one byte even for length 0, so an empty string is encoded as the single
  // byte 0.
  do {
    quint8 byte = quint8(length & 0x7f);
    length >>= 7;
    if (length != 0) byte |= 0x80;
    out.append(char(byte));
  } while (length != 0);
}
}  // namespace

QByteArray PrependLen(const QByteArray& bytes) {
  QByteArray out;
  AppendLen(out, quint64(bytes.size()));
  return out + bytes;
}

QByteArray PrefixFreeCat(std::initializer_list<QByteArray> parts) {
  QByteArray out;
  for (const QByteArray& part : parts) out += PrependLen(part);
  return out;
}

namespace {

// Counts the same bytes AppendLen writes, which keeps SecretCat's reserve exact: 127 needs 1 byte,
// 128 needs 2.
qsizetype LenBytes(qsizetype length) {
  qsizetype bytes = 1;
  while (length >>= 7) ++bytes;
  return bytes;
}

// prefix_free_cat of parts, then the tails as they are, into one buffer sized up front:
// no copy of a secret part is left behind in memory that a reallocation freed.
QByteArray SecretCat(std::initializer_list<QByteArray> parts, std::initializer_list<QByteArray> tails = {}) {
  qsizetype size = 0;
  for (const QByteArray& part : parts) size += LenBytes(part.size()) + part.size();
  for (const QByteArray& tail : tails) size += tail.size();
  QByteArray out;
  out.reserve(size);
  for (const QByteArray& part : parts) {
    AppendLen(out, quint64(part.size()));
    out.append(part);
  }
  for (const QByteArray& tail : tails) out.append(tail);
  return out;
}

}  // namespace

QByteArray GeneratorString(const QByteArray& prs, const QByteArray& ci, const QByteArray& sid) {
  // used counts the bytes before the padding: DSI and PRS with their prefixes, plus one for the
  // padding's own length byte. For example, an 8-byte PRS gives 18 + 9 + 1 = 28, so zpad is 100
  // and these fields fill exactly 128 bytes.
  const qsizetype used = PrependLen(prs).size() + PrependLen(kDsi).size() + 1;
  const qsizetype zpad = std::max<qsizetype>(0, kHashBlockBytes - used);
  return SecretCat({kDsi, prs, QByteArray(zpad, '\0'), ci, sid});
}

QByteArray CalculateGenerator(const QByteArray& prs, const QByteArray& ci, const QByteArray& sid) {
  QByteArray input = GeneratorString(prs, ci, sid);
  QByteArray hash = Sha512(input);
  Wipe(input);
  // from_hash maps the 64-byte SHA-512 output to a 32-byte encoded point.
  QByteArray generator(kPointBytes, Qt::Uninitialized);
  crypto_core_ristretto255_from_hash(reinterpret_cast<unsigned char*>(generator.data()), U(hash));
  Wipe(hash);
  return generator;
}

QByteArray SampleScalar() {
  EnsureSodium();
  QByteArray scalar(kScalarBytes, Qt::Uninitialized);
  crypto_core_ristretto255_scalar_random(reinterpret_cast<unsigned char*>(scalar.data()));
  return scalar;
}

QByteArray ScalarMultVfy(const QByteArray& scalar, const QByteArray& point) {
  EnsureSodium();
  // Wrong sizes give an empty result, the same signal callers get for an invalid point.
  if (scalar.size() != kScalarBytes || point.size() != kPointBytes) return {};
  QByteArray result(kPointBytes, Qt::Uninitialized);
  // Fails for a point that does not decode and for the identity as result.
  if (crypto_scalarmult_ristretto255(reinterpret_cast<unsigned char*>(result.data()), U(scalar), U(point)) != 0)
    return {};
  return result;
}

QByteArray Message(const QByteArray& share, const QByteArray& ad) { return PrefixFreeCat({share, ad}); }

std::optional<std::pair<QByteArray, QByteArray>> ParseMessage(const QByteArray& message) {
  qsizetype pos = 0;
  QByteArray share;
  QByteArray ad;
  // pos must land exactly at the end, so bytes trailing the AD also reject the message.
  if (!TakePrefixed(message, pos, share) || !TakePrefixed(message, pos, ad) || pos != message.size())
    return std::nullopt;
  return std::make_pair(share, ad);
}

QByteArray Isk(const QByteArray& sid, const QByteArray& k, const QByteArray& messageA, const QByteArray& messageB) {
  // The two messages go in unprefixed, after the prefixed DSI_ISK, sid and K.
  QByteArray input = SecretCat({kDsi + QByteArrayLiteral("_ISK"), sid, k}, {messageA, messageB});
  QByteArray isk = Sha512(input);
  Wipe(input);
  return isk;
}

TParty::TParty(TRole role, const QByteArray& prs, const QByteArray& ci, const QByteArray& sid, const QByteArray& ad,
               const QByteArray& scalar)
    : FRole(role), FSid(sid), FScalar(scalar.isEmpty() ? SampleScalar() : scalar) {
  QByteArray generator = CalculateGenerator(prs, ci, sid);
  // The share is computed once here, so Message can be read before Finish.
  const QByteArray share = ScalarMultVfy(FScalar, generator);
  Wipe(generator);
  // The cpace:: prefix names the free function, which the member Message() would otherwise hide.
  FMessage = cpace::Message(share, ad);
}

// The scalar is the party's lasting secret, so it is wiped when the party is destroyed.
TParty::~TParty() { Wipe(FScalar); }

std::optional<QByteArray> TParty::Finish(const QByteArray& peerMessage) const {
  const auto parsed = ParseMessage(peerMessage);
  if (!parsed) return std::nullopt;
  QByteArray k = ScalarMultVfy(FScalar, parsed->first);
  // An empty K means the peer's share did not decode or gave the identity, so no ISK is formed.
  if (k.isEmpty()) return std::nullopt;
  const bool initiator = FRole == TRole::Initiator;
  // Both sides must hash the messages in the same order, so each puts the initiator's message
  // first, whichever one it holds itself.
  QByteArray isk = Isk(FSid, k, initiator ? FMessage : peerMessage, initiator ? peerMessage : FMessage);
  Wipe(k);
  return isk;
}

}  // namespace velloran::lan::cpace
