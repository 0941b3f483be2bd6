#pragma once
// Names that arrive from peers are reduced to a plain file name before they touch the
// file system, so nothing is ever written outside the receive folder.
#include <QString>

namespace velloran {

// The last component of the name, with no separator of either kind, no drive, no
// control characters, no leading or trailing blanks and no trailing dots; empty when
// nothing safe is left
// ("", ".", "..", a bare drive, a name of only separators).
QString SafeReceivedFileName(const QString& name);

// The path of the safe form of name inside folder, or empty when the name has no safe
// form or the result would not lie directly inside folder.
QString ReceivedFilePath(const QString& folder, const QString& name);

}  // namespace velloran
