/*
 * Turns a peer name into the form a reader sees, then into a confusable skeleton, using ICU.
 * SeenName normalizes to NFKC, drops invisible code points and collapses white space; NameSkeleton
 * passes that result to one process-wide spoof checker. ICU calls that write a string go through
 * IcuString, which sizes the output first and falls back to its input on failure, so a missing
 * normalizer or checker leaves the name less folded rather than empty.
 */
#include "lookalike.h"

#include <QList>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>

#include <memory>

namespace velloran::lan {

namespace {

// QString stores UTF-16, the same code units as ICU's UChar, so its buffer is handed to ICU
// without conversion.
const UChar* Chars(const QString& text) { return reinterpret_cast<const UChar*>(text.utf16()); }

// Runs an ICU call that writes a string twice: once for its length, once to fill it.
template <typename TCall>
QString IcuString(const QString& fallback, TCall call) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = call(nullptr, 0, &status);
  // The sizing call has no buffer, so U_BUFFER_OVERFLOW_ERROR is the expected outcome here and is
  // not treated as a failure.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fallback;
  QString result(length, Qt::Uninitialized);
  // Reset before the second call, because an ICU call given a status that already holds an error
  // does nothing.
  status = U_ZERO_ERROR;
  call(reinterpret_cast<UChar*>(result.data()), length, &status);
  return U_FAILURE(status) ? fallback : result;
}

QString Nfkc(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return text;
  return IcuString(text, [&](UChar* out, int32_t capacity, UErrorCode* error) {
    return unorm2_normalize(nfkc, Chars(text), int32_t(text.size()), out, capacity, error);
  });
}

// True for code points that draw nothing or are not real characters: controls, formats, lone
// surrogates, unassigned ones and any other default-ignorable code point.
bool Invisible(char32_t c) {
  switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED: return true;
    default: return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
  }
}

struct TSpoofCheckerClose {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// One checker for the process; ICU allows its const use from any thread.
const USpoofChecker* SpoofChecker() {
  // Built once on first use; if opening or setting the checks fails the pointer stays null and
  // NameSkeleton returns SeenName unchanged.
  static const std::unique_ptr<USpoofChecker, TSpoofCheckerClose> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, TSpoofCheckerClose> opened(uspoof_open(&status));
    if (U_SUCCESS(status)) uspoof_setChecks(opened.get(), USPOOF_CONFUSABLE, &status);
    if (U_FAILURE(status)) opened.reset();
    return opened;
  }();
  return checker.get();
}

}  // namespace

QString SeenName(const QString& name) {
  QString seen;
  bool spacePending = false;
  for (const char32_t c : Nfkc(name).toUcs4()) {
    if (u_isUWhiteSpace(UChar32(c))) {
      // A space is only remembered, and only after visible text, so leading and trailing runs
      // vanish and an inner run becomes one space: "  a \t b " gives "a b".
      spacePending = !seen.isEmpty();
      continue;
    }
    if (Invisible(c)) continue;
    if (spacePending) seen += u' ';
    spacePending = false;
    seen += QString::fromUcs4(&c, 1);
  }
  return seen;
}

QString NameSkeleton(const QString& name) {
  const QString seen = SeenName(name);
  const USpoofChecker* checker = SpoofChecker();
  // An empty name, or no checker, skips ICU and returns the seen name.
  if (checker == nullptr || seen.isEmpty()) return seen;
  return IcuString(seen, [&](UChar* out, int32_t capacity, UErrorCode* error) {
    return uspoof_getSkeleton(checker, 0, Chars(seen), int32_t(seen.size()), out, capacity, error);
  });
}

}  // namespace velloran::lan
