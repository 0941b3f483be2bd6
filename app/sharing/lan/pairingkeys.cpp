/*
 * Builds the CPace session id and channel identifier for pairing and splits the ISK into named
 * keys and tags. Each confirmation tag and record key gets its own label; the identity value is
 * derived once and told apart per role by a label prefix.
 */
#include "pairingkeys.h"

#include "cpace.h"
#include "lanprotocol.h"
#include "recordcipher.h"
#include "sodiumutil.h"

namespace velloran::lan {

namespace {

QByteArray AddressBytes(const QHostAddress& address) {
  bool mapped = false;
  const quint32 ipv4 = address.toIPv4Address(&mapped);
  return mapped ? QHostAddress(ipv4).toString().toLatin1() : address.toString().toLatin1();
}

}  // namespace

QByteArray PairingSessionId(const QByteArray& helloPayload, const QByteArray& replyPayload) {
  QByteArray input = QByteArrayLiteral("VelloranPairing");
  input.append(char(kVersion));
  // Prefix-free concatenation keeps the boundary between the two payloads fixed, so moving bytes
  // from one to the other changes the id.
  input += cpace::PrefixFreeCat({helloPayload, replyPayload});
  return Sha512(input).left(32);
}

QByteArray PairingChannel(const QHostAddress& initiator, const QHostAddress& responder) {
  return cpace::PrefixFreeCat({AddressBytes(initiator), AddressBytes(responder)});
}

TSessionKeys DeriveSessionKeys(const QByteArray& isk) {
  const auto derive = [&isk](const char* label, int length) { return Derive(isk, label, {}, length); };
  return {derive("Velloran confirm initiator", kConfirmTagBytes),
          derive("Velloran confirm responder", kConfirmTagBytes),
          QByteArrayLiteral("Velloran identity initiator") + derive("Velloran identity", 32),
          QByteArrayLiteral("Velloran identity responder") + derive("Velloran identity", 32),
          derive("Velloran records initiator to responder", kRecordKeyBytes),
          derive("Velloran records responder to initiator", kRecordKeyBytes)};
}

void Wipe(TSessionKeys& keys) {
  for (QByteArray* bytes : {&keys.InitiatorTag, &keys.ResponderTag, &keys.InitiatorSigned, &keys.ResponderSigned,
                            &keys.InitiatorToResponder, &keys.ResponderToInitiator}) {
    Wipe(*bytes);
  }
}

}  // namespace velloran::lan
