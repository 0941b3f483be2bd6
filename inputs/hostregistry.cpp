/*
 * Parses the integer keys that URLs and device movie texts use to name objects in the host
 * registries.
 */
#include "hostregistry.h"

#include <algorithm>

namespace velloran {

namespace {
constexpr size_t kMovieKeyLimit = 1024;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 exceeds both bases, so any non-digit fails the digit >= base test.
  return 99;
}
}  // namespace

std::optional<int> ParseHostKey(std::string_view text) {
  text = Trim(text);
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checking after each digit stops accumulation near INT_MAX, so the long long never overflows.
    if (value > INT_MAX) return std::nullopt;
  }
  // Zero, as in "0" or "$0", is refused because registry keys start at 1.
  if (value < 1) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> MovieHostKey(const std::string& movie) {
  const size_t limit = std::min(movie.size(), kMovieKeyLimit);
  const size_t zero = movie.find('\0');
  return ParseHostKey(std::string_view(movie).substr(0, std::min(limit, zero)));
}

}  // namespace velloran
