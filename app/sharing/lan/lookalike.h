#pragma once
// Peer names as a reader sees them. Two names compare equal when a reader cannot tell
// them apart: compatibility forms, invisible characters, runs of spaces and characters
// that look alike (Cyrillic "о" and Latin "o") make no difference.
#include <QString>

namespace velloran::lan {

// The name in Unicode NFKC with control, format, default-ignorable, unassigned and
// surrogate characters removed and every run of white space one space, trimmed.
QString SeenName(const QString& name);
// SeenName folded by Unicode's confusable mappings (ICU's spoof checker): equal for
// names that look the same.
QString NameSkeleton(const QString& name);

}  // namespace velloran::lan
