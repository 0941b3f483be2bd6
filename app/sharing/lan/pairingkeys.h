#pragma once
// What the pairing handshake feeds into CPace and derives from its ISK (the layout is
// described in lanprotocol.h).
#include <QByteArray>
#include <QHostAddress>

namespace velloran::lan {

inline constexpr int kConfirmTagBytes = 32;

// sid from both Hello payloads (and so both nonces) and the protocol version.
QByteArray PairingSessionId(const QByteArray& helloPayload, const QByteArray& replyPayload);
// CI from the two ends' addresses as this side sees them (IPv4-mapped addresses as IPv4).
QByteArray PairingChannel(const QHostAddress& initiator, const QHostAddress& responder);

struct TSessionKeys {
  QByteArray InitiatorTag;
  QByteArray ResponderTag;
  // What each side signs with its long-term key.
  QByteArray InitiatorSigned;
  QByteArray ResponderSigned;
  QByteArray InitiatorToResponder;
  QByteArray ResponderToInitiator;
};
TSessionKeys DeriveSessionKeys(const QByteArray& isk);
// Zeroes every key and tag.
void Wipe(TSessionKeys& keys);

}  // namespace velloran::lan
