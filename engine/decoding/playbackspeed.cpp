#include "playbackspeed.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace velloran {

namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The filters of a chain, split at ',' and ';' (link labels and quoting are not read).
std::vector<std::string_view> Filters(std::string_view chain) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= chain.size(); ++i) {
    if (i == chain.size() || chain[i] == ',' || chain[i] == ';') {
      parts.push_back(Trim(chain.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

// A finite positive number filling the whole text, or NaN.
double Number(std::string_view text) {
  // from_chars reads a full stop whatever the locale (the window sets the user's).
  const std::string_view s = Trim(text);
  if (s.empty()) return NAN;
  double value = NAN;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value <= 0) return NAN;
  return value;
}

// The argument of `name` in "name", "name=arg" or "name=key=arg"; nullopt for another filter.
std::optional<std::string_view> Argument(std::string_view filter, std::string_view name, std::string_view key) {
  if (filter.substr(0, name.size()) != name) return std::nullopt;
  std::string_view rest = Trim(filter.substr(name.size()));
  if (rest.empty()) return std::string_view{};
  if (rest.front() != '=') return std::nullopt;
  rest = Trim(rest.substr(1));
  if (rest.substr(0, key.size()) == key) {
    const std::string_view after = Trim(rest.substr(key.size()));
    if (!after.empty() && after.front() == '=') rest = Trim(after.substr(1));
  }
  return rest;
}

// F in "F*PTS", "PTS*F", "PTS/D" (F = 1/D) or "PTS"; NaN otherwise.
double SetptsFactor(std::string_view expr) {
  if (expr.size() >= 2 && expr.front() == '\'' && expr.back() == '\'') expr = expr.substr(1, expr.size() - 2);
  expr = Trim(expr);
  if (expr == "PTS") return 1.0;
  if (expr.size() > 4 && expr.substr(expr.size() - 4) == "*PTS") return Number(expr.substr(0, expr.size() - 4));
  if (expr.substr(0, 4) == "PTS*") return Number(expr.substr(4));
  if (expr.substr(0, 4) == "PTS/") return 1.0 / Number(expr.substr(4));
  return NAN;
}

}  // namespace

double VideoPtsScale(const std::string& filters) {
  double scale = 1.0;
  for (std::string_view filter : Filters(filters)) {
    const auto arg = Argument(filter, "setpts", "expr");
    if (!arg) continue;
    const double factor = SetptsFactor(*arg);
    if (std::isnan(factor)) return 1.0;  // an expression we cannot invert
    scale *= factor;
  }
  return scale;
}

double AudioTempo(const std::string& filters) {
  double tempo = 1.0;
  for (std::string_view filter : Filters(filters)) {
    const auto arg = Argument(filter, "atempo", "tempo");
    if (!arg) continue;
    const double factor = arg->empty() ? 1.0 : Number(*arg);  // the filter's default is 1
    if (std::isnan(factor)) return 1.0;
    tempo *= factor;
  }
  return tempo;
}

double VideoMediaTime(double filtered, double ptsScale) { return filtered / ptsScale; }

void TTempoTimeline::Restart(double tempo) {
  FTempo = tempo;
  FStart = NAN;
  FOutput = 0;
}

void TTempoTimeline::NoteInput(double media) {
  if (std::isnan(FStart)) FStart = media;
}

double TTempoTimeline::TakeOutput(double seconds) {
  const double begin = FStart + FOutput * FTempo;
  FOutput += seconds;
  return begin;
}

}  // namespace velloran
