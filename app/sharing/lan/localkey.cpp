/*
 * Keeps the installation's long-term Ed25519 key in a key file inside a folder, and signs and
 * verifies with it through libsodium. LoadOrCreate reads the file without following links and
 * accepts only exactly crypto_sign_SECRETKEYBYTES bytes. When no file exists, it writes a new key
 * through a temporary file and a rename. TLocalKey holds the secret and wipes it on destruction.
 */
#include "localkey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <optional>

#include "sodiumutil.h"

namespace velloran::lan {

namespace {

const unsigned char* U(const QByteArray& bytes) { return reinterpret_cast<const unsigned char*>(bytes.constData()); }

QString Errno(const QString& what) {
  return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Reads the whole file without following a link; nothing when it does not exist.
std::optional<QByteArray> ReadKeyFile(const QString& path, QString* error) {
  // With O_NOFOLLOW, a symbolic link at the path fails the open instead of being read through.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not an error: nothing is returned and error is left untouched, which
    // LoadOrCreate takes as the cue to create a key.
    if (errno != ENOENT) *error = Errno(QStringLiteral("cannot read ") + path);
    return std::nullopt;
  }
  // Asks for one byte more than a key, so a longer file shows up as a wrong size instead of
  // passing as its first bytes.
  QByteArray bytes(crypto_sign_SECRETKEYBYTES + 1, Qt::Uninitialized);
  const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
  ::fchmod(fd, 0600);
  ::close(fd);
  bytes.resize(got < 0 ? 0 : qsizetype(got));
  return bytes;
}

bool WriteKeyFile(const QString& folder, const QByteArray& secret, QString* error) {
  const QString path = QDir(folder).filePath(kLocalKeyFile);
  const QString temporary = path + QStringLiteral(".new");
  const QByteArray name = QFile::encodeName(temporary);
  ::unlink(name.constData());
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = Errno(QStringLiteral("cannot write ") + temporary);
    return false;
  }
  // fsync runs before the rename, so the bytes are flushed before the file takes the key's name.
  // On any failure the temporary file is removed.
  const bool written = ::write(fd, secret.constData(), size_t(secret.size())) == secret.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
    *error = Errno(QStringLiteral("cannot write ") + path);
    ::unlink(name.constData());
    return false;
  }
  return true;
}

}  // namespace

TLocalKey::TLocalKey(QByteArray secret) : FSecret(std::move(secret)) {
  FPublic.resize(crypto_sign_PUBLICKEYBYTES);
  // A libsodium Ed25519 secret key carries its public key, so the public key is derived here and
  // not stored.
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(FPublic.data()), U(FSecret));
}

TLocalKey::~TLocalKey() { Wipe(FSecret); }

std::shared_ptr<const TLocalKey> TLocalKey::Ephemeral() {
  EnsureSodium();
  QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
  QByteArray secret(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                      reinterpret_cast<unsigned char*>(secret.data()));
  // The public key from crypto_sign_keypair is discarded; the constructor derives the same key
  // from the secret.
  return std::shared_ptr<const TLocalKey>(new TLocalKey(std::move(secret)));
}

std::shared_ptr<const TLocalKey> TLocalKey::LoadOrCreate(const QString& folder, QString* error) {
  EnsureSodium();
  QString ignored;
  if (!error) error = &ignored;
  const QString path = QDir(folder).filePath(kLocalKeyFile);
  if (const auto stored = ReadKeyFile(path, error)) {
    if (stored->size() != crypto_sign_SECRETKEYBYTES) {
      *error = path + QStringLiteral(" is not a key file of this program");
      return nullptr;
    }
    return std::shared_ptr<const TLocalKey>(new TLocalKey(*stored));
  }
  // Any text in error counts as a read failure here, so a caller's error string must be empty on
  // entry.
  if (!error->isEmpty()) return nullptr;
  auto key = Ephemeral();
  if (!WriteKeyFile(folder, key->FSecret, error)) return nullptr;
  return key;
}

QByteArray TLocalKey::Sign(const QByteArray& message) const {
  QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, U(message), quint64(message.size()),
                       U(FSecret));
  return signature;
}

bool VerifySignature(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
  EnsureSodium();
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(U(signature), U(message), quint64(message.size()), U(publicKey)) == 0;
}

QString Fingerprint(const QByteArray& publicKey) {
  // Takes the first 8 bytes of a labelled SHA-512 as 16 hex digits, then joins them in four
  // dash-separated groups, like "0a1b-2c3d-4e5f-6071".
  const QByteArray hex = Sha512(QByteArrayLiteral("Velloran key fingerprint") + publicKey).left(8).toHex();
  QStringList groups;
  for (int i = 0; i < hex.size(); i += 4) groups << QString::fromLatin1(hex.mid(i, 4));
  return groups.join(QLatin1Char('-'));
}

}  // namespace velloran::lan
