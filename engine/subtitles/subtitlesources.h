#pragma once
// Where text subtitles come from besides the playing stream: files beside the media, the
// whole text streams of a local file read ahead, and the fonts a source carries.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "avhandles.h"

namespace velloran {

class TTextSubtitles;

// Text subtitle files beside a local media file with its base name: "movie.srt",
// "movie.en.srt", "movie.ass", "movie.ssa", "movie.vtt" (any case). The file of the bare
// name comes first, the others by name. None for addresses.
std::vector<std::string> FindSubtitleFiles(const std::string& mediaPath);

// The character set to decode a subtitle file's bytes with: "" when they are UTF-8 (or carry
// a UTF-16 byte order mark, which the demuxers read themselves), else a legacy 8-bit set:
// "CP1252" when bytes 0x80-0x9F occur, "ISO-8859-1" otherwise.
std::string SubtitleFileCharset(std::string_view bytes);

// The ASS script header a text decoder made (styles, play resolution), or "".
std::string SubtitleHeader(const AVCodecContext* ctx);

// A text subtitle codec: its decoder gives ASS lines.
bool IsTextSubtitle(const AVCodecParameters* par);

// Feeds the events of a decoded text subtitle into the key's track; offsetMs is added to
// every start.
void AddTextSubtitle(TTextSubtitles& subtitles, int key, const AVSubtitle& sub, int64_t offsetMs);

// Opens a text subtitle decoder for a stream, its packet time base set; null when it cannot.
PAVCodecContext OpenTextSubtitleDecoder(const AVStream* stream, const std::string& charset);

// The fonts among a source's attachments: name and bytes.
struct TAttachedFont {
  std::string Name;
  std::vector<uint8_t> Data;
};
std::vector<TAttachedFont> AttachedFonts(const AVFormatContext* ic);

// Reads a subtitle file whole into the key's track (made from the file's header); false
// when it cannot be read as subtitles.
bool LoadSubtitleFile(const std::string& path, TTextSubtitles& subtitles, int key, int64_t offsetMs,
                      const std::atomic<bool>& abort);

// Reads the whole of a local file's text subtitle streams (streamIndexes, container indexes)
// into the tracks keyed by those indexes, skipping everything else. Stops early on abort.
void PreloadTextStreams(const std::string& path, const std::vector<int>& streamIndexes, TTextSubtitles& subtitles,
                        const std::atomic<bool>& abort);

}  // namespace velloran
