#pragma once
// The engine's error type and message formatting.
#include <stdexcept>
#include <string>

namespace velloran {

// Raised for every failure the engine reports with a fixed English message.
class EAVError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velloran
