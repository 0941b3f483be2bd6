/*
 * Encodes and decodes the LAN service's frame headers, discovery datagrams, and handshake and
 * session payloads as big-endian byte strings. Encoders append fixed-width integers through Put
 * and cut texts with Utf8Capped. Decoders read through a TReader, whose short reads fail for good,
 * so each decoder reads every field first and checks Ok, and usually AtEnd, once at the end.
 */
#include "lanprotocol.h"

#include <QtEndian>
#include <cstring>

#include "localkey.h"
#include "sodiumutil.h"

namespace velloran::lan {

namespace {

// Appends exactly sizeof(T) bytes, most significant first; a quint16 of 0x1234 becomes the bytes
// 0x12 0x34.
template <typename T>
void Put(QByteArray& out, T value) {
  char bytes[sizeof(T)];
  qToBigEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

// Reads big-endian fields from a payload; any read past the end marks it bad.
class TReader {
 public:
  explicit TReader(const QByteArray& bytes) : FBytes(bytes) {}
  // On a failed bounds check this returns T{} without moving, so a decoder that keeps reading gets
  // zeros and empty arrays until it checks Ok.
  template <typename T>
  T Get() {
    if (!Has(sizeof(T))) return T{};
    const T value = qFromBigEndian<T>(FBytes.constData() + FPos);
    FPos += sizeof(T);
    return value;
  }
  QByteArray Take(qsizetype n) {
    if (!Has(n)) return {};
    const QByteArray part = FBytes.mid(FPos, n);
    FPos += n;
    return part;
  }
  QByteArray Rest() {
    const QByteArray rest = FBytes.mid(FPos);
    FPos = FBytes.size();
    return rest;
  }
  bool Ok() const { return FOk; }
  bool AtEnd() const { return FPos == FBytes.size(); }

 private:
  // Once FOk is false it stays false, so every later Get and Take also fails, even one that would
  // fit. A negative n fails too.
  bool Has(qsizetype n) {
    if (n < 0 || FBytes.size() - FPos < n) FOk = false;
    return FOk;
  }
  // This holds only a reference, so the payload must outlive the reader.
  const QByteArray& FBytes;
  qsizetype FPos = 0;
  bool FOk = true;
};

// Cuts at a byte count, which may split a multi-byte character; TextAsSent decodes the same cut
// bytes.
QByteArray Utf8Capped(const QString& text, int maxBytes) {
  QByteArray bytes = text.toUtf8();
  if (bytes.size() > maxBytes) bytes.truncate(maxBytes);
  return bytes;
}

// Relies on the kinds being the contiguous values Hello (1) to Ack (9).
bool IsKnownKind(quint8 kind) { return kind >= quint8(TFrameKind::Hello) && kind <= quint8(TFrameKind::Ack); }

}  // namespace

namespace {

// 4 magic + 1 version + 1 kind + 2 reserved + 4 description length + 8 byte length = 20 bytes,
// which is kHeaderBytes.
QByteArray EncodeFrameHeaderOf(quint8 version, const TFrameHeader& header) {
  QByteArray out(kFrameMagic, 4);
  Put<quint8>(out, version);
  Put<quint8>(out, quint8(header.Kind));
  Put<quint16>(out, 0);
  Put<quint32>(out, header.DescriptionBytes);
  Put<quint64>(out, header.ByteLength);
  return out;
}

}  // namespace

QByteArray EncodeFrameHeader(const TFrameHeader& header) { return EncodeFrameHeaderOf(kVersion, header); }

// Reads kHeaderBytes from bytes, so the caller must have that many buffered. The reserved field is
// not checked. The lower-version test comes first, so an old peer gets kOldProtocolReason rather
// than a generic reason.
QString DecodeFrameHeader(const char* bytes, TFrameHeader& header) {
  if (std::memcmp(bytes, kFrameMagic, 4) != 0) return QStringLiteral("not a frame");
  if (quint8(bytes[4]) < kVersion) return kOldProtocolReason;
  if (quint8(bytes[4]) != kVersion) return QStringLiteral("peer uses a newer sharing protocol");
  if (!IsKnownKind(quint8(bytes[5]))) return QStringLiteral("unknown frame kind");
  header.Kind = TFrameKind(quint8(bytes[5]));
  header.DescriptionBytes = qFromBigEndian<quint32>(bytes + 8);
  header.ByteLength = qFromBigEndian<quint64>(bytes + 12);
  // Only non-Stream frames are bounded here, and only by kMaxControlBytes, not by
  // kMaxHandshakeBytes.
  if (header.Kind != TFrameKind::Stream) {
    if (header.DescriptionBytes != 0) return QStringLiteral("description on a control frame");
    if (header.ByteLength > quint64(kMaxControlBytes)) return QStringLiteral("control frame too long");
  }
  return {};
}

QByteArray EncodeControlFrame(TFrameKind kind, const QByteArray& payload, quint8 version) {
  return EncodeFrameHeaderOf(version, {kind, 0, quint64(payload.size())}) + payload;
}

QByteArray EncodeDatagram(const TDiscoveryDatagram& datagram) {
  QByteArray out(kDatagramMagic, 4);
  Put<quint8>(out, datagram.Version);
  Put<quint8>(out, quint8(datagram.Kind));
  out += EncodeUuid(datagram.ManagerId);
  Put<quint16>(out, datagram.TcpPort);
  // The length field is one byte, so the text is first cut to kMaxTextBytes (255).
  const QByteArray text = Utf8Capped(datagram.ManagerText, kMaxTextBytes);
  Put<quint8>(out, quint8(text.size()));
  out += text;
  return out;
}

std::optional<TDiscoveryDatagram> DecodeDatagram(const QByteArray& bytes) {
  // The smallest valid datagram, with empty text, is 4 + 1 + 1 + 16 + 2 + 1 = 25 bytes.
  if (bytes.size() > kMaxDatagramBytes || !bytes.startsWith(QByteArray(kDatagramMagic, 4))) return std::nullopt;
  TReader in(bytes);
  in.Take(4);
  const quint8 version = in.Get<quint8>();
  const quint8 kind = in.Get<quint8>();
  TDiscoveryDatagram datagram;
  datagram.ManagerId = QUuid::fromRfc4122(in.Take(16));
  datagram.TcpPort = in.Get<quint16>();
  const quint8 textBytes = in.Get<quint8>();
  datagram.ManagerText = QString::fromUtf8(in.Take(textBytes));
  // AtEnd rejects trailing bytes. Versions 1 and 2 both pass, and Version records which one came.
  if (!in.Ok() || !in.AtEnd() || version < kOldestKnownVersion || version > kVersion) return std::nullopt;
  datagram.Version = version;
  if (kind != quint8(TDatagramKind::Probe) && kind != quint8(TDatagramKind::Announce)) return std::nullopt;
  if (datagram.ManagerId.isNull() || datagram.TcpPort == 0) return std::nullopt;
  datagram.Kind = TDatagramKind(kind);
  return datagram;
}

// Nonce and PublicKey go out with no length prefix, so they must already be kNonceBytes and
// kPublicKeyBytes long, or every later field is misread. The manager text comes last and takes the
// rest of the payload.
QByteArray EncodeHello(const THello& hello) {
  QByteArray out = EncodeUuid(hello.ManagerId);
  out += hello.Nonce;
  Put<quint16>(out, hello.TcpPort);
  out += hello.PublicKey;
  const QByteArray user = Utf8Capped(hello.UserName, kMaxTextBytes);
  Put<quint8>(out, quint8(user.size()));
  out += user;
  out += Utf8Capped(hello.ManagerText, kMaxTextBytes);
  return out;
}

QString TextAsSent(const QString& text) { return QString::fromUtf8(Utf8Capped(text, kMaxTextBytes)); }

std::optional<THello> DecodeHello(const QByteArray& payload) {
  TReader in(payload);
  THello hello;
  hello.ManagerId = QUuid::fromRfc4122(in.Take(16));
  hello.Nonce = in.Take(kNonceBytes);
  hello.TcpPort = in.Get<quint16>();
  hello.PublicKey = in.Take(kPublicKeyBytes);
  hello.UserName = QString::fromUtf8(in.Take(in.Get<quint8>()));
  const QByteArray text = in.Rest();
  // The trailing text is the only field without a length, so its size is bounded here.
  if (!in.Ok() || text.size() > kMaxTextBytes || hello.ManagerId.isNull()) return std::nullopt;
  hello.ManagerText = QString::fromUtf8(text);
  return hello;
}

QByteArray EncodeProfiles(const QList<TProfileEntry>& profiles) {
  QByteArray out;
  Put<quint16>(out, quint16(profiles.size()));
  for (const TProfileEntry& profile : profiles) {
    out += EncodeUuid(profile.ProfileId);
    const QByteArray text = Utf8Capped(profile.Text, 1024);
    Put<quint16>(out, quint16(text.size()));
    out += text;
  }
  return out;
}

std::optional<QList<TProfileEntry>> DecodeProfiles(const QByteArray& payload) {
  TReader in(payload);
  const quint16 count = in.Get<quint16>();
  QList<TProfileEntry> profiles;
  // The loop stops at the first short read instead of running up to 65535 times over a bad
  // payload.
  for (quint16 i = 0; i < count && in.Ok(); ++i) {
    TProfileEntry entry;
    entry.ProfileId = QUuid::fromRfc4122(in.Take(16));
    const quint16 textBytes = in.Get<quint16>();
    entry.Text = QString::fromUtf8(in.Take(textBytes));
    profiles.append(entry);
  }
  // Two zero bytes decode to an empty list. An empty payload fails, since the count itself is
  // missing.
  if (!in.Ok() || !in.AtEnd()) return std::nullopt;
  return profiles;
}

QByteArray EncodeUuid(const QUuid& id) { return id.toRfc4122(); }

std::optional<QUuid> DecodeUuid(const QByteArray& payload) {
  if (payload.size() != 16) return std::nullopt;
  return QUuid::fromRfc4122(payload);
}

QByteArray EncodeAck(bool ok, const QString& reason) {
  QByteArray out;
  Put<quint8>(out, ok ? 1 : 0);
  out += Utf8Capped(reason, 1024);
  return out;
}

std::optional<std::pair<bool, QString>> DecodeAck(const QByteArray& payload) {
  if (payload.isEmpty()) return std::nullopt;
  // Only a first byte of exactly 1 means success; any other value reads as a refusal. The rest of
  // the payload is the reason.
  return std::make_pair(payload.at(0) == 1, QString::fromUtf8(payload.mid(1)));
}

QByteArray NewNonce() { return RandomBytes(kNonceBytes); }

}  // namespace velloran::lan
