#pragma once
// What the LAN service tells about remote managers and their profiles.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUuid>

namespace velloran {

struct TTetheringManagerInfo {
  QUuid ManagerIdentifier;
  QString ManagerText;
  QHostAddress Address;
  quint16 Port = 0;
};
using TTetheringManagerInfoList = QList<TTetheringManagerInfo>;

struct TTetheringProfileInfo {
  QUuid ManagerIdentifier;
  QUuid ProfileIdentifier;
  QString ProfileText;
};
using TTetheringProfileInfoList = QList<TTetheringProfileInfo>;

}  // namespace velloran
