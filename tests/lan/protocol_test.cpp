// Frame and datagram parsing against malformed input, and the scope's refusals.
#include <gtest/gtest.h>

#include "framereader.h"
#include "lanprotocol.h"
#include "lanscope.h"

namespace velloran {
namespace {

using lan::TFrameKind;

// Records what the reader's callbacks saw during one Read.
struct TReaderRun {
  QString Error;
  int ControlFrames = 0;
  QByteArray Streamed;
  bool StreamEnded = false;
};

// Feeds the input in pieces of pieceSize bytes. The refusal cases probe the limits {1000, 64}: a
// stream declared at 1001 bytes and a 65-byte description are both refused.
TReaderRun Read(const QByteArray& input, int pieceSize = 7) {
  TReaderRun run;
  lan::TFrameReader reader({1000, 64});
  // The pre-increment makes the count at least 1, so every control frame is accepted.
  reader.OnControlFrame = [&](TFrameKind, const QByteArray&) { return ++run.ControlFrames > 0; };
  reader.OnStreamBegin = [](const QString&, qint64) { return true; };
  reader.OnStreamData = [&](const char* data, qint64 size) {
    run.Streamed.append(data, size);
    return true;
  };
  // Returns the value just assigned, true, so the end of a stream is always accepted.
  reader.OnStreamEnd = [&] { return run.StreamEnded = true; };
  reader.OnError = [&](const QString& reason) { run.Error = reason; };
  // Feeding stops at the first reported error, so nothing after a refusal reaches the callbacks.
  for (qsizetype at = 0; at < input.size() && run.Error.isEmpty(); at += pieceSize) {
    reader.Consume(input.constData() + at, std::min<qsizetype>(pieceSize, input.size() - at));
  }
  return run;
}

// The declared length is written apart from the bytes actually appended, so cases can declare more
// than they send.
QByteArray StreamFrame(const QByteArray& description, const QByteArray& bytes, quint64 declared) {
  return lan::EncodeFrameHeader({TFrameKind::Stream, quint32(description.size()), declared}) + description + bytes;
}

TEST(FrameReaderTest, ReadsFramesSplitAnywhere) {
  // The input is two control frames around a 300-byte stream, so every split must give two control
  // frames and the whole stream.
  const QByteArray input = lan::EncodeControlFrame(TFrameKind::Confirm, {}) +
                           StreamFrame("File x - Ann", QByteArray(300, 'z'), 300) +
                           lan::EncodeControlFrame(TFrameKind::Ack, "\x01");
  // A piece size of 1 splits every header byte apart, while 4096 delivers the whole input in one
  // call.
  for (int piece : {1, 7, 20, 4096}) {
    const TReaderRun run = Read(input, piece);
    EXPECT_TRUE(run.Error.isEmpty()) << piece;
    EXPECT_EQ(run.ControlFrames, 2) << piece;
    EXPECT_EQ(run.Streamed, QByteArray(300, 'z')) << piece;
    EXPECT_TRUE(run.StreamEnded) << piece;
  }
}

TEST(FrameReaderTest, RefusesMalformedHeaders) {
  // Byte 4 holds the version, as the old-peer test also reads it, and byte 5 holds the kind.
  QByteArray badVersion = lan::EncodeControlFrame(TFrameKind::Confirm, {});
  badVersion[4] = 9;
  QByteArray badKind = lan::EncodeControlFrame(TFrameKind::Confirm, {});
  badKind[5] = 77;
  // Cases: an HTTP request, a bad version, a bad kind, a control frame one byte over
  // kMaxControlBytes, a Hello with a description length, streams declared at 1001 and at the
  // largest quint64, and a 65-byte description.
  const QByteArray cases[] = {
      QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
      badVersion,
      badKind,
      lan::EncodeFrameHeader({TFrameKind::Hello, 0, quint64(lan::kMaxControlBytes) + 1}),
      lan::EncodeFrameHeader({TFrameKind::Hello, 5, 0}),
      StreamFrame({}, {}, 1001),
      StreamFrame({}, {}, ~quint64(0)),
      StreamFrame(QByteArray(65, 'd'), {}, 0),
  };
  for (const QByteArray& input : cases) {
    const TReaderRun run = Read(input);
    EXPECT_FALSE(run.Error.isEmpty()) << input.toHex().toStdString();
    EXPECT_FALSE(run.StreamEnded);
  }
}

// 99 of the 100 declared bytes arrive. No error is raised, since more could follow, but the stream
// never ends.
TEST(FrameReaderTest, TruncatedStreamNeverEnds) {
  const TReaderRun run = Read(StreamFrame("d", QByteArray(99, 'a'), 100));
  EXPECT_TRUE(run.Error.isEmpty());
  EXPECT_FALSE(run.StreamEnded);
}

TEST(DatagramTest, RoundTripAndRefusals) {
  const lan::TDiscoveryDatagram probe{lan::TDatagramKind::Probe, lan::kVersion, QUuid::createUuid(), 4242,
                                      QStringLiteral("Velloran")};
  const QByteArray encoded = lan::EncodeDatagram(probe);
  const auto decoded = lan::DecodeDatagram(encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->ManagerId, probe.ManagerId);
  EXPECT_EQ(decoded->TcpPort, 4242);
  EXPECT_EQ(decoded->ManagerText, QStringLiteral("Velloran"));
  // One byte short, one byte extra, 600 bytes and empty input are all refused.
  EXPECT_FALSE(lan::DecodeDatagram(encoded.left(encoded.size() - 1)));
  EXPECT_FALSE(lan::DecodeDatagram(encoded + "x"));
  EXPECT_FALSE(lan::DecodeDatagram(QByteArray(600, 'V')));
  EXPECT_FALSE(lan::DecodeDatagram({}));
  // An old peer's probe is understood (and answered in its version); a future one is not.
  lan::TDiscoveryDatagram old = probe;
  // A version 1 datagram decodes and keeps its version; kVersion + 1 is refused.
  old.Version = 1;
  ASSERT_TRUE(lan::DecodeDatagram(lan::EncodeDatagram(old)));
  EXPECT_EQ(lan::DecodeDatagram(lan::EncodeDatagram(old))->Version, 1);
  old.Version = lan::kVersion + 1;
  EXPECT_FALSE(lan::DecodeDatagram(lan::EncodeDatagram(old)));
}

TEST(FrameHeaderTest, OlderVersionsAreNamed) {
  QByteArray old = lan::EncodeControlFrame(TFrameKind::Hello, {}, 1);
  lan::TFrameHeader header;
  // DecodeFrameHeader returns a reason string, which is empty when the header is accepted and
  // kOldProtocolReason for version 1.
  EXPECT_EQ(lan::DecodeFrameHeader(old.constData(), header), lan::kOldProtocolReason);
  EXPECT_TRUE(lan::DecodeFrameHeader(lan::EncodeControlFrame(TFrameKind::Hello, {}).constData(), header).isEmpty());
}

TEST(LanScopeTest, LoopbackScopeRefusesEveryOtherAddress) {
  TLanSettings settings;
  settings.DiscoveryTargets = {QHostAddress(QStringLiteral("192.168.1.255")), QHostAddress(QStringLiteral("10.0.0.7"))};
  const TLanScope scope = TLanScope::FromSettings(settings);  // the test environment asks for loopback
  ASSERT_TRUE(scope.LoopbackOnly());
  EXPECT_TRUE(scope.MaySendTo(QHostAddress(QStringLiteral("127.0.0.1"))));
  for (const char* address : {"192.168.1.255", "10.0.0.7", "255.255.255.255", "127.0.0.2", "127.255.255.255", "0.0.0.0",
                              "::1", "224.0.0.1"}) {
    EXPECT_FALSE(scope.MaySendTo(QHostAddress(QString::fromLatin1(address)))) << address;
  }
  // The configured discovery targets are replaced by localhost alone.
  EXPECT_EQ(scope.DiscoveryTargets(settings.DiscoveryTargets),
            QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)});
  EXPECT_EQ(scope.ListenAddress(), QHostAddress(QHostAddress::LocalHost));
  EXPECT_FALSE(scope.MayAcceptFrom(QHostAddress(QStringLiteral("192.168.1.3"))));
}

}  // namespace
}  // namespace velloran
