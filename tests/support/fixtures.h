#pragma once
#include <string>

namespace velloran::testing {
// Full path of a generated fixture.
std::string FixturePath(const std::string& name);
}  // namespace velloran::testing
