#pragma once
// TAVView: a widget that shows the pictures of one TAVPlayer.
#include <QImage>
#include <QWidget>
#include <cstdint>

#include "avhandles.h"
#include "qimagebitmap.h"
#include "types.h"

namespace velloran {

class TAVPlayer;

// How the picture is laid into the widget.
enum class TWrapMode {
  Original,  // natural size at the top left corner
  Fit,       // as large as fits, keeping the display aspect, centred
  Stretch,   // over the whole widget
  Tile,      // repeated from the top left corner
  Center,    // natural size, centred
  Place      // natural size and centred when it fits, otherwise as Fit
};

// Lifetime: the bound player must outlive the view, or its owner unbinds the view
// first (SetPlayer(nullptr)); a view destroyed while bound unregisters itself. A
// player about to go away without that calls PlayerDestroying().
// UI thread only.
class TAVView : public QWidget, public IAVView {
  Q_OBJECT

 public:
  explicit TAVView(QWidget* parent = nullptr);
  ~TAVView() override;
  TAVView(const TAVView&) = delete;
  TAVView& operator=(const TAVView&) = delete;

  TAVPlayer* Player() const { return FPlayer; }
  // Unregisters from the player bound so far and registers with player (may be null).
  void SetPlayer(TAVPlayer* player);
  // Forgets the bound player without calling into it.
  void PlayerDestroying();

  int SlideshowTag() const { return FSlideTag; }
  void SetSlideshowTag(int value) { FSlideTag = value; }
  TWrapMode WrapMode() const { return FWrapMode; }
  void SetWrapMode(TWrapMode value);
  bool DisableInterpolation() const { return FDisableInterpolation; }
  void SetDisableInterpolation(bool value);

  // The picture shown, Format_ARGB32; empty before the first SetVideoSize.
  const QImage& Image() const { return FHeld ? FHeldImage : FBitmap.Image(); }
  // The picture as a bitmap of the view's own, which writes show in.
  IAVBitmap& Bitmap();

  // IAVView. Throws EAVError when the bound player is not in RGB mode. The picture takes each
  // frame's size (no black between sizes) and its sample aspect ratio.
  void ShowFrame(AVFrame* frame) override;
  // The widget's size in device pixels for Fit and Stretch; unlimited for the modes that show
  // the natural size.
  TDisplaySize DisplaySizeHint() const override;
  // A zero side empties the picture.
  void SetVideoSize(int width, int height) override;
  void Clear(uint32_t argb) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CopyFrame(const AVFrame* frame, int width, int height);
  // Shows frame by holding a reference to its pixels instead of copying them; false when its
  // layout does not allow that.
  bool HoldFrame(const AVFrame* frame);
  void ReleaseHeldFrame();
  QRectF PictureRect() const;
  void HintChanged();

  TAVPlayer* FPlayer = nullptr;  // not owned
  int FSlideTag = 0;
  TWrapMode FWrapMode = TWrapMode::Fit;
  bool FDisableInterpolation = true;
  TQImageBitmap FBitmap{QImage::Format_ARGB32};
  AVRational FSampleAspect{0, 1};  // of the picture shown last
  // Header only: its data points into the picture for a copy and never owns pixels.
  PAVFrame FFrameRGB;
  // The picture shown without a copy: a reference to the player's frame, and an image over
  // its pixels. Writers of a frame make it writable first, so held pixels never change.
  PAVFrame FHeld;
  QImage FHeldImage;
};

}  // namespace velloran
