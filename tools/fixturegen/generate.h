#pragma once
// Renders one clip of the table into a file.
#include <filesystem>
#include <string>

#include "clips.h"

namespace velloran::fixtures {

struct GenerateResult {
  int64_t videoFrames = 0;
  int64_t audioSamples = 0;  // per audio stream
};

// Writes `clip` to `file`, replacing it. The muxer comes from the clip, not
// the file name, so `file` may be a temporary name.
GenerateResult GenerateClip(const ClipSpec& clip, const std::filesystem::path& file);

// Brings DIR/NAME up to date: does nothing when the file exists and its stamp
// (DIR/.stamp-NAME) matches Describe(clip); otherwise writes it through a
// temporary file so an interrupted run never leaves a half file behind.
// Returns true when the file was written.
bool EnsureClip(const ClipSpec& clip, const std::filesystem::path& dir, std::string& summary);

}  // namespace velloran::fixtures
