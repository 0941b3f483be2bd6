// TMain1: the LAN sharing password of the Options page. It lives in a file of its own,
// so that the Options table keeps its columns; the password is never logged.
#include <QLabel>
#include <QLineEdit>

#include "lanpassword.h"
#include "mainmedia.h"
#include "optionspage.h"

namespace velloran {

namespace {

// The default is whatever a default-constructed TLanSettings holds.
QString DefaultLanPassword() { return TLanSettings{}.Password; }

// Any non-empty value of the variable counts as set.
bool PasswordFromEnvironment() { return !qEnvironmentVariable("VELLORAN_LAN_PASSWORD").isEmpty(); }

}  // namespace

QString TMain1::LanPasswordPath() const { return ROOTPATH + FILE_DELIM + QStringLiteral("LanPassword"); }

void TMain1::LoadLanPassword() {
  const TStoredLanPassword stored = ReadLanPassword(LanPasswordPath(), DefaultLanPassword());
  LAN_PASSWORD = stored.Password;
  OptionsPage->LanPasswordEdit()->setText(LAN_PASSWORD);
  // A non-empty Problem is shown on Label1, which says the default password applies.
  if (!stored.Problem.isEmpty())
    Label1->setText(QStringLiteral("The sharing password file cannot be used (%1); the default password applies.")
                        .arg(stored.Problem));
  ApplyLanPassword();
}

bool TMain1::SaveLanPassword() {
  const QString password = OptionsPage->LanPasswordEdit()->text();
  // An unchanged password is not written again.
  if (password == LAN_PASSWORD) return true;
  if (password.isEmpty()) {
    // On each refusal, the edit is put back to the password in force.
    OptionsPage->LanPasswordEdit()->setText(LAN_PASSWORD);
    Label1->setText(QStringLiteral("The sharing password cannot be empty"));
    return false;
  }
  QString error;
  if (!WriteLanPassword(LanPasswordPath(), password, DefaultLanPassword(), &error)) {
    OptionsPage->LanPasswordEdit()->setText(LAN_PASSWORD);
    Label1->setText(QStringLiteral("The sharing password was not saved: ") + error);
    return false;
  }
  LAN_PASSWORD = password;
  ApplyLanPassword();
  if (PasswordFromEnvironment())
    Label1->setText(QStringLiteral("The sharing password is saved; VELLORAN_LAN_PASSWORD applies while it is set"));
  return true;
}

void TMain1::ApplyLanPassword() {
  // While the environment variable is set, the manager's password is left alone, though
  // SaveLanPassword still stores the edit.
  if (!PasswordFromEnvironment()) TethMangr1.SetPassword(LAN_PASSWORD);
}

}  // namespace velloran
