#pragma once
// This installation's long-term Ed25519 key pair for the LAN service. It lives in the
// data folder as LanKey.bin (the 64-byte secret key, mode 0600) and is made on first use.
#include <QByteArray>
#include <QString>
#include <memory>

namespace velloran::lan {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSignatureBytes = 64;
inline const QString kLocalKeyFile = QStringLiteral("LanKey.bin");

class TLocalKey {
 public:
  // A key for this run only (no data folder, or it could not be used).
  static std::shared_ptr<const TLocalKey> Ephemeral();
  // Loads the folder's key or makes and stores a new one; nothing with the reason when
  // the file is unreadable, malformed or cannot be written (a bad file is left as it is).
  static std::shared_ptr<const TLocalKey> LoadOrCreate(const QString& folder, QString* error);

  ~TLocalKey();
  TLocalKey(const TLocalKey&) = delete;
  TLocalKey& operator=(const TLocalKey&) = delete;

  const QByteArray& PublicKey() const { return FPublic; }
  QByteArray Sign(const QByteArray& message) const;

 private:
  explicit TLocalKey(QByteArray secret);
  QByteArray FSecret;
  QByteArray FPublic;
};

bool VerifySignature(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);
// Four groups of four hex digits from a hash of the key, e.g. "3f2a-9c01-77be-d4e0".
QString Fingerprint(const QByteArray& publicKey);

}  // namespace velloran::lan
