#pragma once
// What the LAN service tells about remote managers and their profiles.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUuid>

#include "peerpins.h"

namespace velloran {

struct TTetheringManagerInfo {
  QUuid ManagerIdentifier;
  QString ManagerText;
  QHostAddress Address;
  quint16 Port = 0;
  // Known once paired: the user name and long-term key the manager proved, and whether
  // that key is the one pinned to the name.
  QString UserName;
  QByteArray PublicKey;
  lan::TPeerTrust Trust = lan::TPeerTrust::NewDevice;
};
using TTetheringManagerInfoList = QList<TTetheringManagerInfo>;

struct TTetheringProfileInfo {
  QUuid ManagerIdentifier;
  QUuid ProfileIdentifier;
  QString ProfileText;
  // Of the profile's manager (see TTetheringManagerInfo); Fingerprint is the short form
  // of its key for the user to compare.
  QString UserName;
  QString Fingerprint;
  lan::TPeerTrust Trust = lan::TPeerTrust::NewDevice;
};
using TTetheringProfileInfoList = QList<TTetheringProfileInfo>;

}  // namespace velloran
