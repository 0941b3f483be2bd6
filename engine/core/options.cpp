/*
 * Sorts user option lines between FFmpeg's codec and format dictionaries, then narrows the codec
 * set to what one codec accepts. A line is split into name and value, and RouteOption files it
 * under each class that knows the name. StreamInfoOptions runs FilterCodecOptions for every stream
 * of an opened context, index by index. FirstUnusedOption reads back a key that nothing consumed.
 */
#include "options.h"

#include <strings.h>

extern "C" {
#include <libavutil/opt.h>
}

#include "averror.h"

namespace velloran {

// For "a=b=c" the name is "a" and the value "b=c".
std::pair<std::string, std::string> SplitOptionLine(const std::string& line) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) return {line, {}};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

namespace {
// An option whose flags are 0 counts as not found.
const AVOption* FindOption(const AVClass* const* cls, const char* name, int optFlags, int searchFlags) {
  const AVOption* option = av_opt_find(const_cast<const AVClass**>(cls), name, nullptr, optFlags, searchFlags);
  return option != nullptr && option->flags != 0 ? option : nullptr;
}

// Flag-typed options append to a value already set, so two lines for one flags option are joined
// rather than the later one replacing the earlier.
int DictFlagsFor(const AVOption* option) { return option->type == AV_OPT_TYPE_FLAGS ? AV_DICT_APPEND : 0; }
}  // namespace

// FAKE_OBJ lets the classes be searched without an instance, and CHILDREN reaches their child
// classes. A name both classes know goes into both dictionaries; a name neither knows is dropped.
void RouteOption(const std::string& name, const std::string& value, AVDictionary** codec_opts,
                 AVDictionary** format_opts) {
  const AVClass* cc = avcodec_get_class();
  const AVClass* fc = avformat_get_class();
  const int search = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
  if (const AVOption* option = FindOption(&cc, name.c_str(), 0, search))
    av_dict_set(codec_opts, name.c_str(), value.c_str(), DictFlagsFor(option));
  if (const AVOption* option = FindOption(&fc, name.c_str(), 0, search))
    av_dict_set(format_opts, name.c_str(), value.c_str(), DictFlagsFor(option));
}

// The result is newly allocated and the caller frees it; it is also null when no entry matched.
AVDictionary* FilterCodecOptions(const AVDictionary* opts, AVCodecID codec_id, bool encoder) {
  const AVCodec* codec = encoder ? avcodec_find_encoder(codec_id) : avcodec_find_decoder(codec_id);
  if (codec == nullptr) return nullptr;
  int flags = encoder ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  char prefix = 0;
  switch (codec->type) {
    case AVMEDIA_TYPE_VIDEO:
      prefix = 'v';
      flags |= AV_OPT_FLAG_VIDEO_PARAM;
      break;
    case AVMEDIA_TYPE_AUDIO:
      prefix = 'a';
      flags |= AV_OPT_FLAG_AUDIO_PARAM;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      prefix = 's';
      flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
      break;
    default: break;
  }
  const AVClass* cc = avcodec_get_class();
  AVDictionary* result = nullptr;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(opts, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    const bool known = av_opt_find(&cc, entry->key, nullptr, flags, 0) != nullptr ||
                       (codec->priv_class != nullptr && av_opt_find(const_cast<AVClass**>(&codec->priv_class),
                                                                    entry->key, nullptr, flags, 0) != nullptr);
    // A key unknown as it stands may carry the media prefix: for a video codec "vb" is kept as "b"
    // when the generic codec class knows "b" with these flags.
    if (known)
      av_dict_set(&result, entry->key, entry->value, 0);
    else if (prefix != 0 && entry->key[0] == prefix && av_opt_find(&cc, entry->key + 1, nullptr, flags, 0) != nullptr)
      av_dict_set(&result, entry->key + 1, entry->value, 0);
  }
  return result;
}

TAVDictionaryArray StreamInfoOptions(const AVFormatContext* s, const AVDictionary* codec_opts) {
  TAVDictionaryArray opts(s->nb_streams);
  for (unsigned i = 0; i < s->nb_streams; ++i)
    opts[i] = FilterCodecOptions(codec_opts, s->streams[i]->codecpar->codec_id, false);
  return opts;
}

std::string FirstUnusedOption(const AVDictionary* opts) {
  const AVDictionaryEntry* entry = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  return entry != nullptr ? entry->key : "";
}

// RTP, RTSP and SDP demuxers count by name, case-insensitively. Otherwise a source with an I/O
// context counts when its URL starts with rtp: or udp:.
bool IsRealTime(const AVFormatContext* s) {
  const char* name = s->iformat != nullptr ? s->iformat->name : "";
  if (name == nullptr) name = "";
  if (strcasecmp(name, "rtp") == 0 || strcasecmp(name, "rtsp") == 0 || strcasecmp(name, "sdp") == 0) return true;
  if (s->pb != nullptr && s->url != nullptr)
    return strncasecmp(s->url, "rtp:", 4) == 0 || strncasecmp(s->url, "udp:", 4) == 0;
  return false;
}

}  // namespace velloran
