/*
 * Builds the track facts of one container stream: disposition flags, audio and video sizes,
 * whether a decoder exists, and its tags.
 */
#include "streamproperties.h"

#include "averror.h"

namespace velloran {

namespace {
std::string Tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
  // A missing tag, or one without a value, gives an empty string.
  return entry != nullptr && entry->value != nullptr ? entry->value : std::string();
}
}  // namespace

TAVTrack DescribeStream(const AVStream* st, int position) {
  TAVTrack track;
  track.Position = position;
  track.StreamIndex = st->index;
  const AVCodecParameters* par = st->codecpar;
  track.Default = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
  track.AttachedPicture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
  track.Channels = par->ch_layout.nb_channels;
  track.SampleRate = par->sample_rate;
  track.Width = par->width;
  track.Height = par->height;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  track.Playable = codec != nullptr;
  if (codec != nullptr) track.CodecName = codec->name;
  track.Language = Tag(st->metadata, "language");
  track.Title = Tag(st->metadata, "title");
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // continues after it, so the loop visits each tag once.
  while ((entry = av_dict_get(st->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    track.Metas.push_back(FormatText("%s=%s", entry->key, entry->value));
  return track;
}

}  // namespace velloran
