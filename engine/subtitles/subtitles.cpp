// TPlayerCore: subtitles. Bitmap ones are decoded into the subtitle queue, expired and
// blended into pictures; text ones go to libass tracks that the refresh thread renders.
#include <algorithm>
#include <cmath>

#include "playercore.h"
#include "subtitlesources.h"
#include "textsubtitles.h"

namespace velloran {

void TPlayerCore::SubtitleThreadBody() {
  for (;;) {
    PVideoFrame sp = Subtitle().Frames->peek_writable();
    if (sp == nullptr) return;
    const int got = Subtitle().Decoder->decode_frame(nullptr, sp->sub.get());
    if (got < 0) return;
    if (got == 0) continue;
    if (sp->sub->format != 0) {
      FeedTextSubtitle(*sp->sub);
      sp->sub.Clear();  // text goes to its track; the entry is reused
      continue;
    }
    sp->pts = sp->sub->pts != AV_NOPTS_VALUE ? static_cast<double>(sp->sub->pts) / 1000000.0 : 0.0;
    sp->serial = Subtitle().Decoder->PktSerial();
    Subtitle().Frames->push();
  }
}

// The refresh thread reads a peeked subtitle only under the queue's consume lock: a stream
// switch drains the queue from the read thread meanwhile.
void TPlayerCore::ExpireSubtitles() {
  const double videoPts = vidclk.Pts();
  auto consume = Subtitle().Frames->consume_lock();
  while (Subtitle().Frames->nb_remaining() > 0) {
    PVideoFrame sp = Subtitle().Frames->peek();
    PVideoFrame sp2 = Subtitle().Frames->nb_remaining() > 1 ? Subtitle().Frames->peek_next() : nullptr;
    const bool stale = sp->serial != Subtitle().Packets->Serial() ||
                       videoPts > sp->pts + sp->sub->end_display_time / 1000.0 ||
                       (sp2 != nullptr && videoPts > sp2->pts + sp2->sub->start_display_time / 1000.0);
    if (!stale) return;
    Subtitle().Frames->next_consumer_locked();
  }
}

void TPlayerCore::DrawSubtitle(PVideoFrame vp) {
  if (!FSubtitlesVisible || vp->bmp == nullptr) return;
  if (const int key = ShownTextSubtitleKey(); key != kNoTextSubtitle) {
    DrawTextSubtitle(vp, key);
    return;
  }
  if (Subtitle().Stream == nullptr) return;
  auto consume = Subtitle().Frames->consume_lock();
  if (Subtitle().Frames->nb_remaining() == 0) return;
  PVideoFrame sp = Subtitle().Frames->peek();
  if (sp->pts + sp->sub->start_display_time / 1000.0 > vp->pts) return;
  if (vp->bmp->format != AV_PIX_FMT_BGRA || av_frame_make_writable(vp->bmp.get()) < 0) return;
  for (unsigned i = 0; i < sp->sub->num_rects; ++i) BlendSubtitleRect(vp, *sp->sub->rects[i]);
}

void TPlayerCore::DrainSubtitleQueue() {
  if (!Subtitle().Frames) return;
  auto consume = Subtitle().Frames->consume_lock();  // waits for a blend in progress
  while (Subtitle().Frames->nb_remaining() > 0) Subtitle().Frames->next_consumer_locked();
}

// Draws one palette-indexed rectangle into the picture, scaled from the canvas (nearest
// sample), clipped and moved inside it.
void BlendSubtitleRect(AVFrame* picture, int pictureWidth, int pictureHeight, const AVSubtitleRect& r,
                       TDisplaySize canvas) {
  const int W = std::min(pictureWidth, picture->width);
  const int H = std::min(pictureHeight, picture->height);
  if (r.w <= 0 || r.h <= 0 || r.data[0] == nullptr || r.data[1] == nullptr) return;
  const double scaleX = canvas.Unlimited() ? 1.0 : static_cast<double>(W) / canvas.Width;
  const double scaleY = canvas.Unlimited() ? 1.0 : static_cast<double>(H) / canvas.Height;
  const int scaledW = std::max(1, static_cast<int>(std::lround(r.w * scaleX)));
  const int scaledH = std::max(1, static_cast<int>(std::lround(r.h * scaleY)));
  const int w = std::clamp(scaledW, 0, W);
  const int h = std::clamp(scaledH, 0, H);
  const int x = std::clamp(static_cast<int>(std::lround(r.x * scaleX)), 0, W - w);
  const int y = std::clamp(static_cast<int>(std::lround(r.y * scaleY)), 0, H - h);
  if (w == 0 || h == 0) return;
  const auto* palette = reinterpret_cast<const uint32_t*>(r.data[1]);
  const int pitch = picture->linesize[0];
  for (int row = 0; row < h; ++row) {
    const int sourceRow = static_cast<int>(static_cast<int64_t>(row) * r.h / scaledH);
    const uint8_t* index = r.data[0] + static_cast<ptrdiff_t>(sourceRow) * r.linesize[0];
    uint8_t* pixel = picture->data[0] + static_cast<ptrdiff_t>(y + row) * pitch + static_cast<ptrdiff_t>(x) * 4;
    for (int col = 0; col < w; ++col, pixel += 4) {
      const uint32_t colour = palette[index[static_cast<int64_t>(col) * r.w / scaledW]];
      const uint32_t a = colour >> 24;
      if (a == 0) continue;
      const uint32_t rgb[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};  // B, G, R
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(((255 - a) * pixel[c] + a * rgb[c]) / 255);
    }
  }
}

// Rectangles are placed on the natural picture; a picture scaled for the views gets them scaled.
void TPlayerCore::BlendSubtitleRect(PVideoFrame vp, const AVSubtitleRect& r) {
  const TDisplaySize natural{AlignedWidth(PictureWidth()), PictureHeight()};
  velloran::BlendSubtitleRect(vp->bmp.get(), vp->bmp->width, vp->bmp->height, r, natural);
}

}  // namespace velloran

namespace velloran {

void TPlayerCore::PrepareTextSubtitles() {
  FExternalSubtitleIndex = -1;
  FSubtitleDelay = 0;  // a delay fits one file's subtitles
  FTextSubtitlesLoaded = false;
  if (Video().Index < 0) return;  // subtitles are drawn on pictures
  FOpen.ExternalSubtitleFiles = FOpen.Device ? std::vector<std::string>() : FindSubtitleFiles(FOpen.Movie);
  std::vector<int> textStreams;
  for (const TAVTrack& track : Subtitle().Tracks)
    if (IsTextSubtitle(FOpen.Ic->streams[track.StreamIndex]->codecpar)) textStreams.push_back(track.StreamIndex);
  if (textStreams.empty() && FOpen.ExternalSubtitleFiles.empty()) return;
  FTextSubtitles = std::make_unique<TTextSubtitles>();
  for (const TAttachedFont& font : AttachedFonts(FOpen.Ic.get())) FTextSubtitles->AddFont(font.Name, font.Data);
  // A file beside the media shows when the source has no subtitles of its own.
  if (Subtitle().Index < 0 && !FOpen.ExternalSubtitleFiles.empty()) FExternalSubtitleIndex = 0;
  // A local file's text streams are read ahead whole, so that a cue that began before a seek
  // target shows at once; a network source gives its cues as they are played.
  const bool localFile = !FOpen.Device && !FOpen.IsRealTime && FOpen.Ic->pb != nullptr &&
                         (FOpen.Ic->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 &&
                         FOpen.Movie.find("://") == std::string::npos;
  if (!localFile) textStreams.clear();
  const int64_t offsetMs = FOpen.Ic->start_time != AV_NOPTS_VALUE ? FOpen.Ic->start_time / 1000 : 0;
  FSubtitleLoadThread = std::make_unique<TEngineThread>(
      "subtitles", [this, textStreams, offsetMs] { LoadTextSubtitles(textStreams, offsetMs); }, false);
}

void TPlayerCore::LoadTextSubtitles(const std::vector<int>& streams, int64_t offsetMs) {
  FTextSubtitles->LoadFonts();
  for (size_t i = 0; i < FOpen.ExternalSubtitleFiles.size() && !FAbortRequest; ++i)
    LoadSubtitleFile(FOpen.ExternalSubtitleFiles[i], *FTextSubtitles, ExternalSubtitleKey(static_cast<int>(i)),
                     offsetMs, FAbortRequest);
  if (!streams.empty()) PreloadTextStreams(FOpen.Movie, streams, *FTextSubtitles, FAbortRequest);
  FTextSubtitlesLoaded = true;
}

// Subtitle thread: a text subtitle of the playing stream joins its track (cues read again
// after a seek are recognised there).
void TPlayerCore::FeedTextSubtitle(const AVSubtitle& sub) {
  AVCodecContext* ctx = Subtitle().CodecCtx.get();
  if (!FTextSubtitles || ctx == nullptr) return;
  const int key = ContainerSubtitleIndex();
  if (key < 0) return;
  if (!FTextSubtitles->HasTrack(key)) FTextSubtitles->EnsureTrack(key, SubtitleHeader(ctx));
  AddTextSubtitle(*FTextSubtitles, key, sub, 0);
}

int TPlayerCore::ShownTextSubtitleKey() const {
  if (!FTextSubtitles) return kNoTextSubtitle;
  if (const int file = FExternalSubtitleIndex; file >= 0) return ExternalSubtitleKey(file);
  const AVStream* st = Subtitle().Stream;
  return st != nullptr && IsTextSubtitle(st->codecpar) ? st->index : kNoTextSubtitle;
}

void TPlayerCore::DrawTextSubtitle(PVideoFrame vp, int key) {
  if (std::isnan(vp->pts) || vp->bmp->format != AV_PIX_FMT_BGRA) return;
  // The picture's own size and aspect: it may be scaled for the views.
  const AVRational sar = vp->bmp->sample_aspect_ratio;
  const double aspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 0.0;
  const auto timeMs = static_cast<int64_t>(std::llround((vp->pts - FSubtitleDelay) * 1000.0));
  FTextSubtitles->Render(key, vp->bmp.get(), vp->bmp->width, vp->bmp->height, aspect, timeMs);
}

std::vector<std::string> TPlayerCore::ExternalSubtitleFiles() const {
  if (!FSource.Open()) return {};
  return FOpen.ExternalSubtitleFiles;
}

void TPlayerCore::SetExternalSubtitleIndex(int value) {
  const int count = FSource.Open() ? static_cast<int>(FOpen.ExternalSubtitleFiles.size()) : 0;
  const int index = value >= 0 && value < count ? value : -1;
  if (FExternalSubtitleIndex.exchange(index) != index) RedrawPausedPicture();
}

void TPlayerCore::SetSubtitlesVisible(bool value) {
  if (FSubtitlesVisible.exchange(value) != value) RedrawPausedPicture();
}

void TPlayerCore::SetSubtitleDelay(double seconds) {
  if (FSubtitleDelay.exchange(seconds) != seconds) RedrawPausedPicture();
}

}  // namespace velloran
