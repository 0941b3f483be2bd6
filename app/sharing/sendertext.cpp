/*
 * Cleans peer text for display in one pass over its code points. Hidden characters are dropped. A
 * run of line breaks and tabs becomes a single pending space, written only before the next visible
 * character, so breaks at either end vanish. The inserted spaces count toward maxChars.
 */
#include "sendertext.h"

#include <QList>

namespace velloran {

namespace {

bool Hidden(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
  }
}

// Checked before Hidden on purpose: these characters are control characters or separators too, and
// Hidden alone would delete them without leaving a space.
bool Spacing(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\t' || c == 0x2028 || c == 0x2029; }

}  // namespace

QString ShownSenderText(const QString& text, int maxChars) {
  QString shown;
  int chars = 0;
  bool spacePending = false;
  for (const char32_t c : text.toUcs4()) {
    if (Spacing(c)) {
      // A break before anything has been shown sets nothing, so leading breaks leave no space.
      spacePending = chars > 0;
      continue;
    }
    if (Hidden(c)) continue;
    if (spacePending) {
      spacePending = false;
      // When the text already had a space right before the break, no second space is added.
      if (!shown.endsWith(u' ')) {
        shown += u' ';
        ++chars;
      }
    }
    // With maxChars 3, "abcd" gives "ab…": when d arrives, c is removed, so the result holds
    // maxChars code points counting the ellipsis.
    if (chars >= maxChars) {
      // A character from a surrogate pair takes two UTF-16 units, so both are removed.
      shown.truncate(shown.size() - (shown.back().isLowSurrogate() ? 2 : 1));
      return shown + QStringLiteral("…");
    }
    shown += QString::fromUcs4(&c, 1);
    ++chars;
  }
  return shown;
}

}  // namespace velloran
