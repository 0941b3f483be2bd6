/*
 * Keeps one libass track per key behind a single mutex and renders tracks into BGRA pictures.
 * Fonts are added first, then LoadFonts sets up lookup once, and Render draws nothing until that
 * has happened. A track is made by EnsureTrack from a decoder header. AddEvent feeds it, dropping
 * repeats and renumbering events. Render lays out the events shown at a time and blends each
 * resulting mask with BlendAssImage.
 */
#include "textsubtitles.h"

#include <algorithm>

extern "C" {
#include <ass/ass.h>
#include <libavutil/frame.h>
}

namespace velloran {

struct TTextSubtitles::TTrack {
  int Key = 0;
  ass_track* Track = nullptr;
  // Events already fed: start, duration and the line without its read order.
  std::set<std::tuple<int64_t, int64_t, std::string>> Seen;
  int NextReadOrder = 0;
};

// If libass fails to start, FLibrary and FRenderer stay null and the other members do nothing. The
// message callback discards all libass log output.
TTextSubtitles::TTextSubtitles() {
  FLibrary = ass_library_init();
  if (FLibrary == nullptr) return;
  ass_set_message_cb(
      FLibrary, [](int, const char*, va_list, void*) {}, nullptr);
  FRenderer = ass_renderer_init(FLibrary);
}

TTextSubtitles::~TTextSubtitles() {
  // Tracks are freed before the renderer and the library they were made from.
  for (auto& t : FTracks) ass_free_track(t->Track);
  FTracks.clear();
  if (FRenderer != nullptr) ass_renderer_done(FRenderer);
  if (FLibrary != nullptr) ass_library_done(FLibrary);
}

void TTextSubtitles::AddFont(const std::string& name, const std::vector<uint8_t>& data) {
  std::lock_guard lock(FLock);
  // Fonts added after LoadFonts are ignored, because font lookup was already set up without them.
  if (FLibrary == nullptr || FFontsLoaded || data.empty()) return;
  ass_add_font(FLibrary, name.c_str(), reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
}

void TTextSubtitles::LoadFonts() {
  std::lock_guard lock(FLock);
  if (FRenderer == nullptr || FFontsLoaded) return;
  // The default family is sans-serif, the platform font provider is autodetected, and 1 asks
  // libass to update its font cache.
  ass_set_fonts(FRenderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  FFontsLoaded = true;
}

bool TTextSubtitles::FontsLoaded() const { return FFontsLoaded; }

// Linear search; callers must already hold FLock.
TTextSubtitles::TTrack* TTextSubtitles::Find(int key) const {
  for (const auto& t : FTracks)
    if (t->Key == key) return t.get();
  return nullptr;
}

void TTextSubtitles::EnsureTrack(int key, const std::string& header) {
  std::lock_guard lock(FLock);
  if (FLibrary == nullptr || Find(key) != nullptr) return;
  ass_track* track = ass_new_track(FLibrary);
  if (track == nullptr) return;
  if (!header.empty()) {
    // The header is copied because libass takes a writable buffer.
    std::string copy = header;
    ass_process_codec_private(track, copy.data(), static_cast<int>(copy.size()));
  }
  auto entry = std::make_unique<TTrack>();
  entry->Key = key;
  entry->Track = track;
  FTracks.push_back(std::move(entry));
}

bool TTextSubtitles::HasTrack(int key) const {
  std::lock_guard lock(FLock);
  return Find(key) != nullptr;
}

// For example, 3,0,Default,,0,0,0,,Hi at 12000 ms for 2000 ms is stored as 0,Default,,0,0,0,,Hi.
// The same cue decoded after a seek as 0,0,Default,,0,0,0,,Hi has equal fields and times, so it is
// skipped. Lines without a comma, or with no positive duration, are dropped.
void TTextSubtitles::AddEvent(int key, const std::string& line, int64_t startMs, int64_t durationMs) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos || durationMs <= 0) return;
  std::string fields = line.substr(comma + 1);
  std::lock_guard lock(FLock);
  TTrack* t = Find(key);
  if (t == nullptr) return;
  if (!t->Seen.emplace(startMs, durationMs, fields).second) return;
  // Decoders number events from 0 again after a flush; the track numbers them itself.
  std::string chunk = std::to_string(t->NextReadOrder++) + "," + fields;
  ass_process_chunk(t->Track, chunk.data(), static_cast<int>(chunk.size()), startMs, durationMs);
}

int TTextSubtitles::EventCount(int key) const {
  std::lock_guard lock(FLock);
  const TTrack* t = Find(key);
  return t != nullptr ? t->Track->n_events : 0;
}

bool TTextSubtitles::Render(int key, AVFrame* picture, int width, int height, double pixelAspect, int64_t timeMs) {
  // The flag is checked before locking, so a picture returns at once while LoadFonts holds FLock.
  if (picture == nullptr || width <= 0 || height <= 0 || !FFontsLoaded) return false;
  std::lock_guard lock(FLock);
  TTrack* t = Find(key);
  if (t == nullptr || t->Track->n_events == 0) return false;
  // Frame and storage size both equal the picture, so layout happens at its pixel size. A
  // non-positive aspect is treated as square pixels.
  ass_set_frame_size(FRenderer, width, height);
  ass_set_storage_size(FRenderer, width, height);
  ass_set_pixel_aspect(FRenderer, pixelAspect > 0 ? pixelAspect : 1.0);
  int changed = 0;
  const ASS_Image* images = ass_render_frame(FRenderer, t->Track, timeMs, &changed);
  // A picture the decoder still shares is copied only when something is drawn on it.
  if (images == nullptr || av_frame_make_writable(picture) < 0) return false;
  for (const ASS_Image* image = images; image != nullptr; image = image->next)
    BlendAssImage(picture, width, height, image->bitmap, image->w, image->h, image->stride, image->dst_x, image->dst_y,
                  image->color);
  return true;
}

void BlendAssImage(AVFrame* picture, int width, int height, const uint8_t* mask, int maskWidth, int maskHeight,
                   int maskStride, int x, int y, uint32_t rgba) {
  // AA is transparency, so AA 0xFF gives opacity 0 and nothing is drawn.
  const uint32_t opacity = 255 - (rgba & 0xFF);
  if (opacity == 0 || mask == nullptr) return;
  const uint32_t colour[3] = {(rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF, rgba >> 24};  // B, G, R
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + maskWidth, std::min(width, picture->width));
  const int bottom = std::min(y + maskHeight, std::min(height, picture->height));
  for (int row = top; row < bottom; ++row) {
    const uint8_t* coverage = mask + static_cast<ptrdiff_t>(row - y) * maskStride;
    uint8_t* pixel = picture->data[0] + static_cast<ptrdiff_t>(row) * picture->linesize[0];
    for (int col = left; col < right; ++col) {
      // Mask coverage is scaled by the opacity. For example, coverage 255 with AA 0x80 gives a =
      // 127, about half the colour laid over the old pixel.
      const uint32_t a = coverage[col - x] * opacity / 255;
      if (a == 0) continue;
      uint8_t* p = pixel + static_cast<ptrdiff_t>(col) * 4;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((a * colour[c] + (255 - a) * p[c]) / 255);
    }
  }
}

}  // namespace velloran
