/*
 * Collects file extensions into a std::set, which sorts them and drops duplicates. It starts from
 * a fixed list of common extensions, then adds each registered demuxer's comma-separated list.
 * Each item is lower-cased and kept only if it consists of letters, digits or underscores.
 */
#include "mediaextensions.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace velloran {

namespace {
// Opened by probing whatever demuxers name: Ogg and WAV list none, Matroska names no .webm in
// some builds, pictures go through the image readers.
const char* const kCommonExtensions[] = {"mkv", "webm", "mov", "mp4",  "m4v", "avi", "wmv",  "flv", "ts",  "m2ts",
                                         "mpg", "mpeg", "ogv", "mp3",  "m4a", "aac", "flac", "ogg", "oga", "opus",
                                         "wav", "wma",  "jpg", "jpeg", "png", "bmp", "gif",  "webp"};

void AddList(std::set<std::string>& extensions, const char* list) {
  // A demuxer that names no extensions contributes nothing.
  if (list == nullptr) return;
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    // Lower-casing first lets "MKV" and "mkv" merge into one entry.
    std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return std::tolower(c); });
    // Empty items and items with other characters, such as " 3gp" with its leading space, are
    // dropped rather than trimmed.
    const bool plain = !item.empty() && std::all_of(item.begin(), item.end(),
                                                    [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
    if (plain) extensions.insert(item);
  }
}
}  // namespace

std::vector<std::string> MediaFileExtensions() {
  std::set<std::string> extensions(std::begin(kCommonExtensions), std::end(kCommonExtensions));
  void* state = nullptr;
  while (const AVInputFormat* format = av_demuxer_iterate(&state)) AddList(extensions, format->extensions);
  return {extensions.begin(), extensions.end()};
}

}  // namespace velloran
