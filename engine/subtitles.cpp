// TPlayerCore: bitmap subtitles (decode into the subtitle queue, expiry, blending into pictures).
#include <algorithm>
#include <cmath>

#include "playercore.h"

namespace velloran {

// Decodes into a free queue entry and publishes it; the thread ends when no writable entry is
// returned or the decoder reports a negative result.
void TPlayerCore::SubtitleThreadBody() {
  for (;;) {
    PVideoFrame sp = Subtitle().Frames->peek_writable();
    if (sp == nullptr) return;
    const int got = Subtitle().Decoder->decode_frame(nullptr, &sp->sub);
    if (got < 0) return;
    // Nothing completed yet: no entry is pushed and decoding goes on.
    if (got == 0) continue;
    if (sp->sub.format != 0) {
      avsubtitle_free(&sp->sub);  // text subtitles are not shown; the entry is reused
      continue;
    }
    // AVSubtitle pts is in microseconds, so 2500000 becomes 2.5 s; a missing pts counts as 0.
    sp->pts = sp->sub.pts != AV_NOPTS_VALUE ? static_cast<double>(sp->sub.pts) / 1000000.0 : 0.0;
    // The source packet's serial lets ExpireSubtitles drop entries from before a seek or switch.
    sp->serial = Subtitle().Decoder->PktSerial();
    Subtitle().Frames->push();
  }
}

// The refresh thread reads a peeked subtitle only under the queue's consume lock: a stream
// switch drains the queue from the read thread meanwhile.
void TPlayerCore::ExpireSubtitles() {
  // Read once, so every test below compares against the same video time.
  const double videoPts = vidclk.Pts();
  auto consume = Subtitle().Frames->consume_lock();
  while (Subtitle().Frames->nb_remaining() > 0) {
    PVideoFrame sp = Subtitle().Frames->peek();
    PVideoFrame sp2 = Subtitle().Frames->nb_remaining() > 1 ? Subtitle().Frames->peek_next() : nullptr;
    // Stale means an older serial, an end already passed, or a next entry already started; display
    // times are milliseconds, so pts 10 s with end_display_time 3000 expires once video passes 13
    // s.
    const bool stale = sp->serial != Subtitle().Packets->Serial() ||
                       videoPts > sp->pts + sp->sub.end_display_time / 1000.0 ||
                       (sp2 != nullptr && videoPts > sp2->pts + sp2->sub.start_display_time / 1000.0);
    // Entries are in order, so the first valid one ends the sweep.
    if (!stale) return;
    Subtitle().Frames->next_consumer_locked();
  }
}

void TPlayerCore::DrawSubtitle(PVideoFrame vp) {
  if (!FSubtitlesVisible || Subtitle().Stream == nullptr || vp->bmp == nullptr) return;
  auto consume = Subtitle().Frames->consume_lock();
  if (Subtitle().Frames->nb_remaining() == 0) return;
  PVideoFrame sp = Subtitle().Frames->peek();
  // Only the head entry is drawn, once pts plus start_display_time is not after the picture;
  // otherwise it waits for a later picture.
  if (sp->pts + sp->sub.start_display_time / 1000.0 > vp->pts) return;
  // Pixels are blended in place as four-byte BGRA; av_frame_make_writable gives a shared picture
  // its own buffer first.
  if (vp->bmp->format != AV_PIX_FMT_BGRA || av_frame_make_writable(vp->bmp) < 0) return;
  for (unsigned i = 0; i < sp->sub.num_rects; ++i) BlendSubtitleRect(vp, *sp->sub.rects[i]);
}

void TPlayerCore::DrainSubtitleQueue() {
  if (!Subtitle().Frames) return;
  auto consume = Subtitle().Frames->consume_lock();  // waits for a blend in progress
  while (Subtitle().Frames->nb_remaining() > 0) Subtitle().Frames->next_consumer_locked();
}

// Draws one palette-indexed rectangle into the picture, clipped and moved inside it.
void BlendSubtitleRect(AVFrame* picture, int pictureWidth, int pictureHeight, const AVSubtitleRect& r) {
  // Size is clamped before position so the rect stays inside: W=640, r.w=200, r.x=600 gives x=440.
  const int W = std::min(pictureWidth, picture->width);
  const int H = std::min(pictureHeight, picture->height);
  const int w = std::clamp(r.w, 0, W);
  const int h = std::clamp(r.h, 0, H);
  const int x = std::clamp(r.x, 0, W - w);
  const int y = std::clamp(r.y, 0, H - h);
  if (w == 0 || h == 0 || r.data[0] == nullptr || r.data[1] == nullptr) return;
  const auto* palette = reinterpret_cast<const uint32_t*>(r.data[1]);
  const int pitch = picture->linesize[0];
  for (int row = 0; row < h; ++row) {
    const uint8_t* index = r.data[0] + static_cast<ptrdiff_t>(row) * r.linesize[0];
    uint8_t* pixel = picture->data[0] + static_cast<ptrdiff_t>(y + row) * pitch + static_cast<ptrdiff_t>(x) * 4;
    for (int col = 0; col < w; ++col, pixel += 4) {
      // data[1] holds 32-bit palette colours with alpha in the top byte; each data[0] byte indexes
      // it.
      const uint32_t colour = palette[index[col]];
      const uint32_t a = colour >> 24;
      if (a == 0) continue;
      const uint32_t rgb[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};  // B, G, R
      // Per-channel alpha blend: a=128 over pixel 0 with colour 255 gives 128*255/255 = 128.
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(((255 - a) * pixel[c] + a * rgb[c]) / 255);
    }
  }
}

void TPlayerCore::BlendSubtitleRect(PVideoFrame vp, const AVSubtitleRect& r) {
  velloran::BlendSubtitleRect(vp->bmp, AlignedWidth(PictureWidth()), PictureHeight(), r);
}

}  // namespace velloran

namespace velloran {

std::vector<std::string> TPlayerCore::ExternalSubtitleFiles() const {
  if (!FSourceReady) return {};
  return FExternalSubtitleFiles;
}

void TPlayerCore::SetExternalSubtitleIndex(int value) {
  // Out-of-range values, and any value before the source is ready, select none: with 3 files, 3
  // gives -1.
  const int count = FSourceReady ? static_cast<int>(FExternalSubtitleFiles.size()) : 0;
  FExternalSubtitleIndex = value >= 0 && value < count ? value : -1;
}

}  // namespace velloran
