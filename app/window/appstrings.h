#pragma once
// String routines the main window's parts share.
#include <QString>
#include <cstdint>
#include <string>

namespace velloran {

// 1-based position of the last character of WrkString equal to WrkChar; -1 when
// there is none or WrkString is empty. A WrkChar that is not exactly one
// character never matches.
int32_t InStrRev(const QString& WrkString, const QString& WrkChar);

// The text after the last delimiter; the whole path when it holds none.
QString NamePart(const QString& path, const QString& delimiter);
// The text after the last "."; the whole path when it holds none.
QString TypePart(const QString& path);

// The title in an ICY metadata block ("StreamTitle='...';"), empty when it has none.
// Servers send UTF-8 or Latin-1 bytes: UTF-8 when the bytes are valid UTF-8, else Latin-1.
QString StreamTitle(const std::string& metadata);
// A start file or address that names a network source (a URL scheme other than file).
bool IsNetworkAddress(const QString& path);

}  // namespace velloran
