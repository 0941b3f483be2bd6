#pragma once
// Wire format of the LAN service (protocol version 2).
//
// Discovery (UDP). Every instance binds the first free port of a small range
// (TLanSettings::DiscoveryPort .. + DiscoveryPortCount), so several instances share a
// host. A discovery sends a Probe to every port of the range at each target (the LAN
// broadcast addresses, or 127.0.0.1 alone in loopback scope); every instance that hears
// it answers the sender with an Announce. A datagram is
//   "VLRD" | version u8 | kind u8 (1 Probe, 2 Announce) | manager id (16 bytes, UUID)
//   | TCP port u16 | text length u8 | manager text (UTF-8)
// All integers are big-endian. A version 1 Probe is answered in version 1, so that an
// old peer finds us and learns at pairing why it cannot pair. Anything else is dropped.
//
// Connections (TCP). Each connection carries frames:
//   "VLRN" | version u8 | kind u8 | reserved u16 (0) | description length u32
//   | byte length u64 | description (UTF-8) | bytes
// Only Stream frames have a description; control frames carry at most
// kMaxControlBytes, handshake frames at most kMaxHandshakeBytes. A bad magic, kind or
// length ends the connection; an older version is refused with "peer uses an older
// sharing protocol" (in a Refused frame of the peer's version, which it can read).
//
// Pairing: CPace on ristretto255/SHA-512 over the shared password (see cpace.h), then
// key confirmation, the initiator first. Nothing sent before the initiator proved the
// password depends on it except the responder's CPace share, which is a uniformly
// random group element for every candidate password; so neither a single Hello nor a
// recorded pairing gives anything to test a guess against offline.
//   client -> Hello      id_c | nonce_c (32 random bytes) | port_c u16 | key_c (32)
//                        | user length u8 | user_c | text_c
//   server -> HelloReply id_s | nonce_s | port_s | key_s | user length | user_s | text_s
//   client -> Share      MSGa = prefix_free_cat(Ya, nil)
//   server -> Share      MSGb = prefix_free_cat(Yb, nil)
//   client -> Confirm    tag_c (32) | signature_c (64)
//   server -> Confirm    tag_s | signature_s      (or Refused with a reason, then close)
// key_* is the installation's long-term Ed25519 public key, user_* its user name, port_*
// its listening port. CPace runs with
//   PRS = password (UTF-8)
//   sid = SHA-512("VelloranPairing" | version | lv(Hello payload) | lv(HelloReply payload))[0..32)
//   CI  = lv(initiator address) | lv(responder address), as each side sees them
// so ISK binds both ids, nonces, long-term keys, user names, ports, both addresses and
// the protocol version. From ISK (HMAC-SHA-512 with a label per use):
//   tag_c, tag_s       key confirmation (the server answers only a valid tag_c; the
//                      client checks tag_s before it sends anything else)
//   signature_*        Ed25519 by the long-term key over the label and a value derived
//                      from ISK: proves the sender holds the key it announced
//   key_c2s, key_s2c   record keys, one per direction
// Failed attempts are throttled (pairingthrottle.h) on both sides before the password
// is used: at the server's Share answer and before the client's Share.
//
// After the Confirm frames every byte in each direction is a record (recordcipher.h):
//   length u32 | XChaCha20-Poly1305(frame bytes) | tag
// with the record counter in the nonce: a replayed, reordered, dropped or altered
// record ends the connection (and whatever stream it carried: no file is kept).
// Inside the records the frames continue:
//   Profiles (its profiles: count u16, then id 16 bytes | text length u16 | text),
//     which makes the connection the pairing session; the server answers with its own
//     Profiles, and either side may send Profiles again when a text changes; the
//     session's end means the remote manager shut down or unpaired.
//     When two managers pair each other at once, both keep the session opened by the
//     smaller manager id; or
//   StreamTo (target profile id, 16 bytes) and one Stream frame (description + bytes),
//     accepted only while the two managers have a pairing session with the same
//     long-term key; the receiver answers Ack (ok u8 | reason) once the bytes are
//     stored, or Refused, and the connection ends.
// Limits are the receiver's settings: a stream longer than the size limit or a
// description longer than its limit is refused at its header, before a byte is
// stored; a connection that moves no byte for the stall time while a handshake, a
// stream or an answer is due is dropped. Refused carries a short reason (UTF-8).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <QtGlobal>
#include <optional>
#include <utility>

namespace velloran::lan {

inline constexpr char kFrameMagic[4] = {'V', 'L', 'R', 'N'};
inline constexpr char kDatagramMagic[4] = {'V', 'L', 'R', 'D'};
inline constexpr quint8 kVersion = 2;
inline constexpr quint8 kOldestKnownVersion = 1;
inline constexpr int kHeaderBytes = 20;
inline constexpr int kNonceBytes = 32;
inline constexpr int kMaxHandshakeBytes = 1024;
inline constexpr int kMaxControlBytes = 64 * 1024;
inline constexpr int kMaxTextBytes = 255;
inline constexpr int kMaxDatagramBytes = 512;

// The manager text that peers must carry to be paired.
inline const QString kManagerText = QStringLiteral("Velloran");
inline const QString kOldProtocolReason = QStringLiteral("peer uses an older sharing protocol");

enum class TFrameKind : quint8 {
  Hello = 1,
  HelloReply = 2,
  Share = 3,
  Confirm = 4,
  Refused = 5,
  Profiles = 6,
  StreamTo = 7,
  Stream = 8,
  Ack = 9,
};

struct TFrameHeader {
  TFrameKind Kind = TFrameKind::Refused;
  quint32 DescriptionBytes = 0;
  quint64 ByteLength = 0;
};

QByteArray EncodeFrameHeader(const TFrameHeader& header);
// Empty result means the header is valid; otherwise the reason it is not. Does not
// check lengths against limits.
QString DecodeFrameHeader(const char* bytes, TFrameHeader& header);
QByteArray EncodeControlFrame(TFrameKind kind, const QByteArray& payload, quint8 version = kVersion);

enum class TDatagramKind : quint8 { Probe = 1, Announce = 2 };

struct TDiscoveryDatagram {
  TDatagramKind Kind = TDatagramKind::Probe;
  quint8 Version = kVersion;
  QUuid ManagerId;
  quint16 TcpPort = 0;
  QString ManagerText;
};

QByteArray EncodeDatagram(const TDiscoveryDatagram& datagram);
std::optional<TDiscoveryDatagram> DecodeDatagram(const QByteArray& bytes);

// Handshake payloads.
struct THello {
  QUuid ManagerId;
  QByteArray Nonce;
  quint16 TcpPort = 0;
  QByteArray PublicKey;
  QString UserName;
  QString ManagerText;
};
QByteArray EncodeHello(const THello& hello);
// A user name or manager text as peers decode it (cut at kMaxTextBytes of UTF-8).
QString TextAsSent(const QString& text);
std::optional<THello> DecodeHello(const QByteArray& payload);

struct TProfileEntry {
  QUuid ProfileId;
  QString Text;
};
QByteArray EncodeProfiles(const QList<TProfileEntry>& profiles);
std::optional<QList<TProfileEntry>> DecodeProfiles(const QByteArray& payload);

QByteArray EncodeUuid(const QUuid& id);
std::optional<QUuid> DecodeUuid(const QByteArray& payload);

QByteArray EncodeAck(bool ok, const QString& reason);
std::optional<std::pair<bool, QString>> DecodeAck(const QByteArray& payload);

QByteArray NewNonce();

}  // namespace velloran::lan
