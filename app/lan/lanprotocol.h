#pragma once
// Wire format of the LAN service.
//
// Discovery (UDP). Every instance binds the first free port of a small range
// (TLanSettings::DiscoveryPort .. + DiscoveryPortCount), so several instances share a
// host. A discovery sends a Probe to every port of the range at each target (the LAN
// broadcast addresses, or 127.0.0.1 alone in loopback scope); every instance that hears
// it answers the sender with an Announce. A datagram is
//   "VLRD" | version u8 | kind u8 (1 Probe, 2 Announce) | manager id (16 bytes, UUID)
//   | TCP port u16 | text length u8 | manager text (UTF-8)
// All integers are big-endian. Anything else is dropped.
//
// Connections (TCP). Each connection carries frames:
//   "VLRN" | version u8 | kind u8 | reserved u16 (0) | description length u32
//   | byte length u64 | description (UTF-8) | bytes
// Only Stream frames have a description; control frames carry at most
// kMaxControlBytes. A bad magic, version, kind or length ends the connection.
//
// Every connection starts with mutual authentication over the shared password P
// (HMAC-SHA-256, the password itself never travels):
//   client -> Hello      id_c | nonce_c (32 random bytes) | port_c u16 | text_c
//   server -> HelloReply id_s | nonce_s | port_s u16 | mac_s | text_s
//             mac_s = HMAC(P, "velloran-server" | transcript)
//   client -> Proof      mac_c = HMAC(P, "velloran-client" | transcript)
//   server -> Welcome    (or Refused with a reason, then close)
//   transcript = nonce_c | nonce_s | id_c | id_s | text_c | 0 | text_s
// Both sides require the other's manager text to be "Velloran". After Welcome the
// client sends either
//   Profiles (its profiles: count u16, then id 16 bytes | text length u16 | text),
//     which makes the connection the pairing session; the server answers with its own
//     Profiles, and either side may send Profiles again when a text changes; the
//     session's end means the remote manager shut down or unpaired.
//     When two managers pair each other at once, both keep the session opened by the
//     smaller manager id; or
//   StreamTo (target profile id, 16 bytes) and one Stream frame (description + bytes),
//     accepted only while the two managers have a pairing session; the receiver
//     answers Ack (ok u8 | reason) once the bytes are stored, or Refused, and the
//     connection ends.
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
inline constexpr quint8 kVersion = 1;
inline constexpr int kHeaderBytes = 20;
inline constexpr int kNonceBytes = 32;
inline constexpr int kMacBytes = 32;
inline constexpr int kMaxControlBytes = 64 * 1024;
inline constexpr int kMaxTextBytes = 255;
inline constexpr int kMaxDatagramBytes = 512;

// The manager text that peers must carry to be paired.
inline const QString kManagerText = QStringLiteral("Velloran");

enum class TFrameKind : quint8 {
  Hello = 1,
  HelloReply = 2,
  Proof = 3,
  Welcome = 4,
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
QByteArray EncodeControlFrame(TFrameKind kind, const QByteArray& payload);

enum class TDatagramKind : quint8 { Probe = 1, Announce = 2 };

struct TDiscoveryDatagram {
  TDatagramKind Kind = TDatagramKind::Probe;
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
  QByteArray Mac;  // HelloReply only
  QString ManagerText;
};
QByteArray EncodeHello(const THello& hello, bool withMac);
std::optional<THello> DecodeHello(const QByteArray& payload, bool withMac);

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

// Authentication.
QByteArray NewNonce();
enum class TProofSide { Server, Client };
QByteArray PairingMac(const QString& password, TProofSide side, const THello& client, const THello& server);
bool SameMac(const QByteArray& a, const QByteArray& b);

}  // namespace velloran::lan
