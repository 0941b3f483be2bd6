#pragma once
// Routing of "name=value" option lines into FFmpeg's codec and format dictionaries.
#include <string>
#include <utility>

#include "avhandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace velloran {

// Splits "name=value" at the first '='; a line without one is a name with an empty value.
std::pair<std::string, std::string> SplitOptionLine(const std::string& line);
// Adds the option to codec_opts and/or format_opts when the codec or format class knows it.
void RouteOption(const std::string& name, const std::string& value, AVDictionary** codec_opts,
                 AVDictionary** format_opts);
// The options of `opts` that apply to the decoder (or encoder) of codec_id; null when there is none.
AVDictionary* FilterCodecOptions(const AVDictionary* opts, AVCodecID codec_id, bool encoder);
// One filtered dictionary per stream of s.
TAVDictionaryArray StreamInfoOptions(const AVFormatContext* s, const AVDictionary* codec_opts);
// Key of the first entry left in a dictionary, or "".
std::string FirstUnusedOption(const AVDictionary* opts);
// Real-time network source test.
bool IsRealTime(const AVFormatContext* s);

}  // namespace velloran
