// CPace on ristretto255/SHA-512: the draft's published test vectors, a round trip and
// the failures that must abort an exchange.
#include <gtest/gtest.h>

#include "cpace.h"

namespace velloran::lan::cpace {
namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

const QByteArray kPrs = QByteArrayLiteral("Password");
const QByteArray kCi = Hex("0a41696e69746961746f720a42726573706f6e646572");
const QByteArray kSid = Hex("7e4b4791d6a8ef019b936c79fb7f2c57");
const QByteArray kYa = Hex("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
const QByteArray kYb = Hex("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");

TEST(CPaceTest, PublishedVectorsForRistretto255AndSha512) {
  EXPECT_EQ(GeneratorString(kPrs, kCi, kSid).toHex(),
            "11435061636552697374726574746f3235350850617373776f726464" + QByteArray(200, '0') +
                "160a41696e69746961746f720a42726573706f6e646572107e4b4791d6a8ef019b936c79fb7f2c57");
  EXPECT_EQ(CalculateGenerator(kPrs, kCi, kSid).toHex(),
            "5e25411ca1ad7c9debfd0b33ad987a95cefef2d3f15dcc8bd26415a5dfe2e15a");

  // The last argument fixes each party's secret scalar, so the messages and key match the
  // published values; parties built without it draw fresh scalars, as the final test shows.
  const TParty a(TParty::TRole::Initiator, kPrs, kCi, kSid, "ADa", kYa);
  const TParty b(TParty::TRole::Responder, kPrs, kCi, kSid, "ADb", kYb);
  // Each message is 0x20, the 32-byte point, then 0x03 and the three bytes of the party's
  // associated data.
  EXPECT_EQ(a.Message().toHex(), "20383a85dd236978f17f8c8545b50dabc52a39fcdab2cf8bc531ce040ff77ca82d03414461");
  EXPECT_EQ(b.Message().toHex(), "20a6206309c0e8e5f579295e35997ac4300ab3fecec3c17f7b604f3e698fa1383c03414462");
  const QByteArray k = Hex("fa1d0318864e2cacb26875f1b791c9ae83204fe8359addb53e95a2e98893853f");
  // The scalar and point bytes here are the `kYa` scalar and the point inside b's message after
  // its 0x20 prefix.
  EXPECT_EQ(ScalarMultVfy(kYa, Hex("a6206309c0e8e5f579295e35997ac4300ab3fecec3c17f7b604f3e698fa1383c")), k);

  const QByteArray isk = Hex(
      "e91ccb2c0f5e0d0993a33956e3be59754f3f2b07db57631f5394452ea2e7b4354674eb1f5686c078462bf83bec72e8743df440108e638f35"
      "26d9b90e85be096f");
  // Each role reaches the same key from the other's message, so the role, not the argument order,
  // decides how the transcript is arranged.
  EXPECT_EQ(a.Finish(b.Message()), isk);
  EXPECT_EQ(b.Finish(a.Message()), isk);
}

TEST(CPaceTest, PublishedScalarMultCasesAndInvalidPoints) {
  const QByteArray s = Hex("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
  EXPECT_EQ(ScalarMultVfy(s, Hex("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")).toHex(),
            "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");
  // This point differs from the accepted one only in its first byte (2b against 2c), and the call
  // returns an empty array for it.
  EXPECT_TRUE(ScalarMultVfy(s, Hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")).isEmpty());
  EXPECT_TRUE(ScalarMultVfy(s, QByteArray(32, '\0')).isEmpty());

  // A message carrying either point, or a bad length prefix, ends the exchange.
  const TParty b(TParty::TRole::Responder, kPrs, kCi, kSid);
  // A point that `ScalarMultVfy` turns down makes `Finish` return no key.
  EXPECT_FALSE(b.Finish(Message(QByteArray(32, '\0'), {})));
  EXPECT_FALSE(b.Finish(Message(Hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"), {})));
  // Cases: a 0x21 prefix over 33 bytes, a 0x20 prefix over only 31 bytes, a valid message with
  // bytes after it, and empty input.
  for (const QByteArray& bad : {Hex("21") + QByteArray(32, 'x') + Hex("00"), Hex("20") + QByteArray(31, 'x'),
                                Message(QByteArray(32, 'x'), {}) + "trailing", QByteArray()}) {
    EXPECT_FALSE(ParseMessage(bad)) << bad.toHex().constData();
  }
}

TEST(CPaceTest, LengthPrefixesUseLeb128) {
  // One LEB128 byte holds 0 to 127: 127 is 0x7f, and 128 is 0x80 0x01.
  EXPECT_EQ(PrependLen(QByteArray(127, 'a')).left(1).toHex(), "7f");
  EXPECT_EQ(PrependLen(QByteArray(128, 'a')).left(2).toHex(), "8001");
  // 300 = 2·128 + 44, so the low seven bits are 44 = 0x2c, set high to 0xac, then 0x02.
  EXPECT_EQ(PrependLen(QByteArray(300, 'a')).left(2).toHex(), "ac02");
  const QByteArray long_ad(300, 'd');
  // A 300-byte AD makes the parser read a two-byte prefix.
  const auto parsed = ParseMessage(Message(QByteArray(32, 'y'), long_ad));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->second, long_ad);
}

TEST(CPaceTest, FreshExchangesAgreeOnlyOnTheSamePasswordChannelAndSession) {
  const TParty a(TParty::TRole::Initiator, "7717", "ci", "sid");
  const TParty b(TParty::TRole::Responder, "7717", "ci", "sid");
  const auto ia = a.Finish(b.Message());
  ASSERT_TRUE(ia);
  EXPECT_EQ(ia, b.Finish(a.Message()));
  // The published key above is 64 bytes, and a fresh key must have this length.
  EXPECT_EQ(ia->size(), kIskBytes);

  struct TCase {
    const char* What;
    QByteArray Prs, Ci, Sid;
  };
  for (const TCase& c : {TCase{"password", "7718", "ci", "sid"}, TCase{"channel", "7717", "cj", "sid"},
                         TCase{"session", "7717", "ci", "sie"}}) {
    const TParty other(TParty::TRole::Responder, c.Prs, c.Ci, c.Sid);
    // Two empty results compare equal, so a mismatch must not fail on both sides alike.
    EXPECT_NE(a.Finish(other.Message()), other.Finish(a.Message())) << c.What;
  }
  // Every exchange draws new shares.
  const TParty again(TParty::TRole::Initiator, "7717", "ci", "sid");
  // No scalar is given here, so a second party's message must differ from the first one's.
  EXPECT_NE(again.Message(), a.Message());
}

}  // namespace
}  // namespace velloran::lan::cpace
