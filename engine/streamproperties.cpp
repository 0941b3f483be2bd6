/*
 * Describes one stream at open: its decoder's name and one "key=value" line per metadata entry,
 * both left empty when no decoder exists.
 */
#include "streamproperties.h"

#include "averror.h"

namespace velloran {

TAVStreamProperties::TAVStreamProperties(AVStream* stream) : FStream(stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return;
  FCodecName = codec->name;
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop walks the whole
  // dictionary.
  while ((entry = av_dict_get(stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    FMetas.push_back(FormatText("%s=%s", entry->key, entry->value));
}

}  // namespace velloran
