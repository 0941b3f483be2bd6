// velloran-fixtures: writes the deterministic media files the tests decode.
//   velloran-fixtures --out DIR [NAME...]   write the named clips (default set if none)
//   velloran-fixtures --list                print every clip name
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "clips.h"
#include "generate.h"

namespace {

// Prints both accepted forms to stderr and returns 2, the status for bad arguments.
int Usage() {
  std::fprintf(stderr, "usage: velloran-fixtures --out DIR [NAME...]\n       velloran-fixtures --list\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velloran::fixtures;
  std::filesystem::path out;
  std::vector<const ClipSpec*> chosen;
  bool list = false;
  // Arguments are read in order: a later --out replaces an earlier one, and names are looked up as
  // they appear, so the first unknown name stops the run.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--out") {
      if (++i >= argc) return Usage();
      out = argv[i];
    } else if (arg == "--list") {
      list = true;
    } else if (arg.starts_with("-")) {
      return Usage();
    } else if (const ClipSpec* clip = FindClip(arg)) {
      chosen.push_back(clip);
    } else {
      std::fprintf(stderr, "velloran-fixtures: unknown clip %s (see --list)\n", argv[i]);
      return 2;
    }
  }
  // --list takes precedence and needs no --out.
  if (list) {
    for (const ClipSpec& clip : Clips()) {
      std::printf("%s%s\n", clip.name.c_str(), clip.byDefault ? " (default)" : "");
    }
    return 0;
  }
  if (out.empty()) return Usage();
  // With no names given, the clips marked byDefault are written.
  if (chosen.empty()) {
    for (const ClipSpec& clip : Clips()) {
      if (clip.byDefault) chosen.push_back(&clip);
    }
  }

  // Only FFmpeg errors are logged, which keeps stdout to one summary line per clip.
  av_log_set_level(AV_LOG_ERROR);
  try {
    std::filesystem::create_directories(out);
    for (const ClipSpec* clip : chosen) {
      std::string summary;
      EnsureClip(*clip, out, summary);
      std::printf("%s\n", summary.c_str());
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velloran-fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
