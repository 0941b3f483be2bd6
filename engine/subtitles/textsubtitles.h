#pragma once
// Text subtitles rendered with libass. One track per source (an embedded stream or a file
// beside the media), fed with the ASS event lines text decoders produce, and rendered into
// BGRA pictures at the picture's own size. Every member may be called from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct AVFrame;
struct ass_library;
struct ass_renderer;
struct ass_track;

namespace velloran {

class TTextSubtitles {
 public:
  TTextSubtitles();
  ~TTextSubtitles();
  TTextSubtitles(const TTextSubtitles&) = delete;
  TTextSubtitles& operator=(const TTextSubtitles&) = delete;

  // A font the source carries (a Matroska attachment); only fonts added before
  // LoadFonts are used.
  void AddFont(const std::string& name, const std::vector<uint8_t>& data);
  // Sets up font lookup (fontconfig, default sans); slow the first time on a machine, so the
  // loader thread calls it. Nothing renders before.
  void LoadFonts();
  bool FontsLoaded() const;

  // The track of a source, made from its ASS script header (the decoder's subtitle_header)
  // the first time the key is asked for. Keys are the caller's.
  void EnsureTrack(int key, const std::string& header);
  bool HasTrack(int key) const;
  // Adds one event: a decoder's ASS line ("ReadOrder,Layer,Style,Name,MarginL,MarginR,
  // MarginV,Effect,Text") shown from startMs for durationMs. An event the track already
  // holds (same times and text, read again after a seek) is skipped.
  void AddEvent(int key, const std::string& line, int64_t startMs, int64_t durationMs);
  int EventCount(int key) const;

  // Blends the events of the key's track shown at timeMs into the top-left width x height of
  // a BGRA picture (made writable first when anything is drawn); pixelAspect is the picture's
  // sample aspect ratio (0 for square). True when anything was drawn.
  bool Render(int key, AVFrame* picture, int width, int height, double pixelAspect, int64_t timeMs);

 private:
  struct TTrack;
  TTrack* Find(int key) const;

  mutable std::mutex FLock;
  ass_library* FLibrary = nullptr;
  ass_renderer* FRenderer = nullptr;
  // Set once fonts are loaded; read without the lock, so pictures never wait for the load.
  std::atomic<bool> FFontsLoaded{false};
  std::vector<std::unique_ptr<TTrack>> FTracks;
};

// Blends one libass image (an alpha mask in one colour, 0xRRGGBBAA with AA the transparency)
// into a BGRA picture of the given visible size, clipped to it.
void BlendAssImage(AVFrame* picture, int width, int height, const uint8_t* mask, int maskWidth, int maskHeight,
                   int maskStride, int x, int y, uint32_t rgba);

}  // namespace velloran
