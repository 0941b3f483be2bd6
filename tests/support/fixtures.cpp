/*
 * Joins the build-time fixture directory and the name with a slash.
 */
#include "fixtures.h"

namespace velloran::testing {
std::string FixturePath(const std::string& name) { return std::string(VELLORAN_FIXTURE_DIR) + "/" + name; }
}  // namespace velloran::testing
