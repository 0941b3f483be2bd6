#pragma once
// String routines the main window's parts share.
#include <QString>
#include <cstdint>

namespace velloran {

// 1-based position of the last character of WrkString equal to WrkChar; -1 when
// there is none or WrkString is empty. A WrkChar that is not exactly one
// character never matches.
int32_t InStrRev(const QString& WrkString, const QString& WrkChar);

// The text after the last delimiter; the whole path when it holds none.
QString NamePart(const QString& path, const QString& delimiter);
// The text after the last "."; the whole path when it holds none.
QString TypePart(const QString& path);

}  // namespace velloran
