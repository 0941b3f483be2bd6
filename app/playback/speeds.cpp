/*
 * Holds the fixed table of playback speeds and answers lookups over it: the whole table as a
 * read-only span, the row nearest a requested rate, and the slowest and fastest rates. Every
 * lookup scans the same four rows, so a new speed needs only a new row. NormalSpeed reuses
 * NearestSpeed with rate 1, which lands exactly on the 1.0 row.
 */
#include "speeds.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velloran {

namespace {

// Faster leaves the video clock the master; Play and Slower leave it so. A source without
// video is clocked by its sound all the same.
constexpr std::array kSpeeds = {
    TSpeed{0.5, "setpts=2.0*PTS", "atempo=0.5", false, "SlowBtn", "Slower", "Slow Multimedia File Playing", 380, 75,
           "KeySlower", "[", "Slower"},
    TSpeed{2.0, "setpts=0.5*PTS", "atempo=2.0", true, "FastBtn", "Faster", "Speed up Multimedia File Playing", 460, 75,
           "KeyFaster", "]", "Faster"},
    TSpeed{1.5, "setpts=PTS/1.5", "atempo=1.5", true, nullptr, nullptr, nullptr, 0, 0, "KeyFaster15", "}",
           "One and a half speed"},
    TSpeed{1.0, "setpts=1.0*PTS", "atempo=1.0", false, nullptr, nullptr, nullptr, 0, 0, "KeyNormalSpeed", "Backspace",
           "Normal speed"},
};

}  // namespace

// The span views a namespace-level array, so it stays valid for the whole run.
std::span<const TSpeed> Speeds() { return kSpeeds; }

const TSpeed& NormalSpeed() { return NearestSpeed(1.0); }

const TSpeed& NearestSpeed(double rate) {
  // Comparing logarithms makes halving and doubling equally far. For example, 1.25 is 0.25 from
  // both 1.0 and 1.5 in plain terms, but its log distances are 0.223 and 0.182, so 1.5 wins.
  const double wanted = std::log(rate);
  // min_element keeps the first of equal distances, so on an exact tie the earlier row in kSpeeds
  // wins.
  return *std::min_element(kSpeeds.begin(), kSpeeds.end(), [wanted](const TSpeed& a, const TSpeed& b) {
    return std::abs(std::log(a.Rate) - wanted) < std::abs(std::log(b.Rate) - wanted);
  });
}

// The table is in button order, not rate order, so the rows are scanned; this gives 0.5 here, and
// 2.0 for FastestRate.
double SlowestRate() {
  return std::min_element(kSpeeds.begin(), kSpeeds.end(), [](auto& a, auto& b) { return a.Rate < b.Rate; })->Rate;
}

double FastestRate() {
  return std::max_element(kSpeeds.begin(), kSpeeds.end(), [](auto& a, auto& b) { return a.Rate < b.Rate; })->Rate;
}

}  // namespace velloran
