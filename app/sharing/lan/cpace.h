#pragma once
// CPace (draft-irtf-cfrg-cpace) on ristretto255 with SHA-512, in the initiator/responder
// setting, from libsodium's group primitives. The password-related string PRS, the
// channel identifier CI and the session id sid must be the same on both sides; each side
// sends its message and derives the intermediate session key ISK from the other's.
#include <QByteArray>
#include <initializer_list>
#include <optional>

namespace velloran::lan::cpace {

inline constexpr int kPointBytes = 32;
inline constexpr int kScalarBytes = 32;
inline constexpr int kIskBytes = 64;

// LEB128 length of the string, then the string.
QByteArray PrependLen(const QByteArray& bytes);
QByteArray PrefixFreeCat(std::initializer_list<QByteArray> parts);
// prefix_free_cat(DSI, PRS, zero padding to the hash block, CI, sid). It holds the
// password: the caller wipes it (sodiumutil.h), as this file does with every secret.
QByteArray GeneratorString(const QByteArray& prs, const QByteArray& ci, const QByteArray& sid);
// The encoded generator: ristretto255's one-way map of SHA-512(generator string).
QByteArray CalculateGenerator(const QByteArray& prs, const QByteArray& ci, const QByteArray& sid);
QByteArray SampleScalar();
// scalar * point; empty when the point does not decode or the result is the identity.
QByteArray ScalarMultVfy(const QByteArray& scalar, const QByteArray& point);
// MSG = prefix_free_cat(Y, AD); Parse returns Y and AD, or nothing for a bad encoding.
QByteArray Message(const QByteArray& share, const QByteArray& ad);
std::optional<std::pair<QByteArray, QByteArray>> ParseMessage(const QByteArray& message);
// SHA-512(prefix_free_cat(DSI || "_ISK", sid, K) || MSGa || MSGb).
QByteArray Isk(const QByteArray& sid, const QByteArray& k, const QByteArray& messageA, const QByteArray& messageB);

// One side of an exchange.
class TParty {
 public:
  enum class TRole { Initiator, Responder };
  // scalar: empty draws a fresh one (fixed ones are for known-answer tests).
  TParty(TRole role, const QByteArray& prs, const QByteArray& ci, const QByteArray& sid, const QByteArray& ad = {},
         const QByteArray& scalar = {});
  TParty(const TParty&) = delete;
  TParty& operator=(const TParty&) = delete;
  ~TParty();

  const QByteArray& Message() const { return FMessage; }
  // The ISK from the other side's message; nothing when it is malformed or its share is
  // invalid (the exchange must then be abandoned).
  std::optional<QByteArray> Finish(const QByteArray& peerMessage) const;

 private:
  TRole FRole;
  QByteArray FSid;
  QByteArray FScalar;
  QByteArray FMessage;
};

}  // namespace velloran::lan::cpace
