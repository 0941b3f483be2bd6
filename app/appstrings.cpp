#include "appstrings.h"

namespace velloran {

int32_t InStrRev(const QString& WrkString, const QString& WrkChar) {
  if (WrkChar.size() != 1) return -1;
  for (qsizetype i = WrkString.size(); i >= 1; --i) {
    if (WrkString[i - 1] == WrkChar[0]) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {
// The text from 1-based position start to the end; a start below 1 counts as 1.
QString CopyFrom(const QString& text, int32_t start) { return text.mid(start < 1 ? 0 : start - 1); }
}  // namespace

QString NamePart(const QString& path, const QString& delimiter) {
  return CopyFrom(path, InStrRev(path, delimiter) + 1);
}

QString TypePart(const QString& path) { return CopyFrom(path, InStrRev(path, QStringLiteral(".")) + 1); }

}  // namespace velloran
