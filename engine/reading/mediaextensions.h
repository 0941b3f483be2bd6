#pragma once
// The file name extensions of media the linked libraries can open.
#include <string>
#include <vector>

namespace velloran {

// Lower-case extensions without the dot, sorted and unique: every extension a linked demuxer
// names (the picture readers included), and the common media extensions, which the libraries
// open by probing the content.
std::vector<std::string> MediaFileExtensions();

}  // namespace velloran
