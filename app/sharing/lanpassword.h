#pragma once
// The LAN sharing password kept in its own file of the data folder (UTF-8, owner-only),
// present only while the password differs from the default.
#include <QString>

namespace velloran {

struct TStoredLanPassword {
  QString Password;
  // Why the file could not be used (the default is kept then); empty when it could.
  QString Problem;
};

// The file's password; the default when there is no file or it cannot be used.
TStoredLanPassword ReadLanPassword(const QString& path, const QString& defaultPassword);
// What the Options page says of a password anyone on the network may guess (the default,
// or one under kGoodPasswordChars characters); empty for a longer one.
inline constexpr int kGoodPasswordChars = 8;
QString WeakLanPasswordWarning(const QString& password, const QString& defaultPassword);

// Writes password atomically with mode 0600, or removes the file for the default.
// False with error set when that failed.
bool WriteLanPassword(const QString& path, const QString& password, const QString& defaultPassword, QString* error);

}  // namespace velloran
