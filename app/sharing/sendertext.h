#pragma once
// Text that peers send (names, descriptions, reasons) is shown as data: no control or
// direction-changing characters, and bounded in length, so it cannot rearrange what the
// user reads or push the window's buttons out of sight.
#include <QString>

namespace velloran {

inline constexpr int kMaxShownNameChars = 64;
inline constexpr int kMaxShownDescriptionChars = 200;

// text without control, format (bidirectional embeddings, overrides, isolates and
// marks among them) and line or paragraph separator characters; each run of removed
// line breaks and tabs becomes one space. Longer than maxChars, it is cut and ends
// in "…".
QString ShownSenderText(const QString& text, int maxChars);

}  // namespace velloran
