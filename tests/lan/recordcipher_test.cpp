// The record layer: what the receiver opens is exactly what was sealed, and any change
// on the way stops it for good.
#include <gtest/gtest.h>

#include <QList>

#include "recordcipher.h"
#include "sodiumutil.h"

namespace velloran::lan {
namespace {

// A fixed key of kRecordKeyBytes bytes, so sealer and opener in every test agree.
const QByteArray kKey = QByteArray(kRecordKeyBytes, '\x5a');

// One sealer seals all messages, so their records follow one another in a single sequence on the
// wire.
QByteArray SealAll(const QList<QByteArray>& messages, const QByteArray& key = kKey) {
  TRecordSealer sealer(key);
  QByteArray out;
  for (const QByteArray& message : messages) sealer.Seal(message.constData(), message.size(), out);
  return out;
}

// Ok is the result of the last Feed call and Failed is the opener's own state afterwards.
struct TOpened {
  QByteArray Plain;
  bool Ok = true;
  bool Failed = false;
};

// Feeds the wire in pieces of piece bytes and stops at the first Feed that returns false.
TOpened Open(const QByteArray& wire, int piece = 1000, const QByteArray& key = kKey) {
  TRecordOpener opener(key);
  TOpened opened;
  for (qsizetype at = 0; at < wire.size() && opened.Ok; at += piece) {
    opened.Ok =
        opener.Feed(wire.constData() + at, std::min<qsizetype>(piece, wire.size() - at), [&](const char* d, qint64 n) {
          opened.Plain.append(d, n);
          return true;
        });
  }
  opened.Failed = opener.Failed();
  return opened;
}

TEST(RecordCipherTest, LargeInputIsSplitIntoRecordsAndOpensWhole) {
  const QByteArray big = RandomBytes(3 * kMaxRecordPlain + 123);
  const QByteArray wire = SealAll({"hello", big, "x"});
  // "hello" and "x" take one record each and big takes four (three full ones plus 123 bytes),
  // giving six records, each with a header and a tag.
  EXPECT_EQ(wire.size(), 5 + big.size() + 1 + 6 * (kRecordHeaderBytes + kRecordTagBytes));
  // No 64-byte run of the plaintext appears on the wire.
  EXPECT_FALSE(wire.contains(big.left(64)));
  for (int piece : {1, 7, 65536, int(wire.size())}) {
    const TOpened opened = Open(wire, piece);
    EXPECT_TRUE(opened.Ok) << piece;
    EXPECT_EQ(opened.Plain, "hello" + big + "x") << piece;
  }
  // The same bytes sealed again under another key look different.
  EXPECT_NE(SealAll({"hello"}, QByteArray(kRecordKeyBytes, '\x01')), SealAll({"hello"}));
}

TEST(RecordCipherTest, AlteredReplayedReorderedOrDroppedRecordsFail) {
  const QList<QByteArray> messages{"first", "second", "third"};
  const QByteArray wire = SealAll(messages);
  // Record sizes follow header + plaintext + tag, so the wire can be cut into its three records.
  const qsizetype recordSize = kRecordHeaderBytes + 5 + kRecordTagBytes;  // "first"
  const QByteArray first = wire.left(recordSize);
  const QByteArray rest = wire.mid(recordSize);
  const qsizetype secondSize = kRecordHeaderBytes + 6 + kRecordTagBytes;
  const QByteArray second = rest.left(secondSize);
  const QByteArray third = rest.mid(secondSize);

  QByteArray flippedBody = wire;
  // Flips one bit in the body of the first record.
  flippedBody[kRecordHeaderBytes + 2] = char(flippedBody[kRecordHeaderBytes + 2] ^ 1);
  QByteArray flippedTag = wire;
  flippedTag[recordSize - 1] = char(flippedTag[recordSize - 1] ^ 0x80);
  QByteArray longer = wire;
  // Adds one to header byte 3, which the case labels an altered length. Setting byte 0 to 0x7f is
  // the oversize case.
  longer[3] = char(longer[3] + 1);
  QByteArray huge = wire;
  huge[0] = '\x7f';
  struct TCase {
    const char* What;
    QByteArray Wire;
    QByteArray OpenedBefore;
  };
  for (const TCase& c : {TCase{"altered byte", flippedBody, ""}, TCase{"altered tag", flippedTag, ""},
                         TCase{"altered length", longer, ""}, TCase{"oversize length", huge, ""},
                         TCase{"replayed", first + first + second, "first"},
                         TCase{"reordered", first + third + second, "first"}, TCase{"dropped", first + third, "first"},
                         TCase{"other key", SealAll(messages, QByteArray(kRecordKeyBytes, 'k')), ""}}) {
    // A freshly sealed record is appended after each case, and Plain must still equal only
    // OpenedBefore, so nothing is opened once a record fails.
    const TOpened opened = Open(c.Wire + SealAll({"after"}));
    EXPECT_FALSE(opened.Ok) << c.What;
    EXPECT_TRUE(opened.Failed) << c.What;
    // In the replayed, reordered and dropped cases the first record still opens before the break.
    EXPECT_EQ(opened.Plain, c.OpenedBefore) << c.What;
  }
}

TEST(RecordCipherTest, ACutRecordIsHeldBack) {
  const QByteArray wire = SealAll({"complete", "cut off"});
  TRecordOpener opener(kKey);
  QByteArray plain;
  // Cutting 3 bytes off the end lets the first record open. The cut record is kept as pending and
  // Feed still reports true.
  EXPECT_TRUE(opener.Feed(wire.constData(), wire.size() - 3, [&](const char* d, qint64 n) {
    plain.append(d, n);
    return true;
  }));
  EXPECT_EQ(plain, "complete");
  EXPECT_TRUE(opener.Pending());
}

}  // namespace
}  // namespace velloran::lan
