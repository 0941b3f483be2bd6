/*
 * Helpers that decide whether decoded audio needs a new filter graph. They compare formats, reduce
 * a channel layout to a mask only when it fits the channel count, and reject sample rates and
 * channel counts outside the plausible range.
 */
#include "audioparams.h"

namespace velloran {

bool AudioFormatsDiffer(AVSampleFormat fmt1, int channels1, AVSampleFormat fmt2, int channels2) {
  // With one channel, planar and packed data hold the same bytes, so S16P and S16 compare equal.
  if (channels1 == 1 && channels2 == 1) return av_get_packed_sample_fmt(fmt1) != av_get_packed_sample_fmt(fmt2);
  return channels1 != channels2 || fmt1 != fmt2;
}

uint64_t ValidChannelLayout(uint64_t layout, int channels) {
  if (layout == 0) return 0;
  AVChannelLayout probe{};
  if (av_channel_layout_from_mask(&probe, layout) < 0) return 0;
  // A mask that disagrees with the count, such as a stereo mask on 6 channels, gives 0, which
  // means unspecified.
  const bool matches = probe.nb_channels == channels;
  av_channel_layout_uninit(&probe);
  return matches ? layout : 0;
}

uint64_t LayoutMask(const AVChannelLayout& layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

bool PlausibleAudioFormat(int sampleRate, int channels) {
  return sampleRate >= kMinSourceSampleRate && sampleRate <= kMaxSourceSampleRate && channels > 0 &&
         channels <= kMaxSourceChannels;
}

}  // namespace velloran
