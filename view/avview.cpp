#include "avview.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "averror.h"
#include "bitmapcopy.h"
#include "calculatedisplayrect.h"
#include "player.h"

namespace velloran {

TAVView::TAVView(QWidget* parent) : QWidget(parent), FFrameRGB(av_frame_alloc()) {
  if (FFrameRGB == nullptr) throw std::bad_alloc();
  // paintEvent covers every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TAVView::~TAVView() { SetPlayer(nullptr); }

void TAVView::SetPlayer(TAVPlayer* player) {
  if (player == FPlayer) return;
  if (FPlayer != nullptr) {
    FPlayer->RemoveDestroyObserver(this);
    FPlayer->UnRegisterView(this);
  }
  FPlayer = player;
  if (FPlayer != nullptr) {
    FPlayer->RegisterView(this);
    FPlayer->AddDestroyObserver(this, [this] { PlayerDestroying(); });
  }
}

void TAVView::PlayerDestroying() { FPlayer = nullptr; }

void TAVView::SetWrapMode(TWrapMode value) {
  if (value == FWrapMode) return;
  FWrapMode = value;
  HintChanged();
  update();
}

TDisplaySize TAVView::DisplaySizeHint() const {
  if (FWrapMode != TWrapMode::Fit && FWrapMode != TWrapMode::Stretch) return {};
  const qreal ratio = devicePixelRatioF();
  return {static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio))};
}

void TAVView::HintChanged() {
  if (FPlayer != nullptr) FPlayer->DisplaySizeHintChanged();
}

void TAVView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  HintChanged();
}

void TAVView::SetDisableInterpolation(bool value) {
  if (value == FDisableInterpolation) return;
  FDisableInterpolation = value;
  update();
}

void TAVView::ShowFrame(AVFrame* frame) {
  if (FPlayer != nullptr && !FPlayer->RGBMode()) throw EAVError("TAVView only support RGB Mode");
  QImage& image = FBitmap.Image();
  if (image.isNull() || frame == nullptr || frame->data[0] == nullptr) return;
  const int width = AlignedWidth(frame->width);
  const int height = frame->height;
  FSampleAspect = frame->sample_aspect_ratio;
  const bool alpha = FPlayer != nullptr && FPlayer->SourceHasAlpha();
  if (!alpha && HoldFrame(frame)) {
    update();
    return;
  }
  ReleaseHeldFrame();
  // Every row and column is copied over, so a new size shows no black meanwhile.
  if (image.width() != width || image.height() != height) FBitmap.SetSize(width, height);
  CopyFrame(frame, width, height);

  // A source with its own alpha would leave the picture partly transparent.
  if (alpha)
    SetOpaqueAlpha(image.bits(), std::min(width, image.width()), std::min(height, image.height()),
                   static_cast<int>(image.bytesPerLine()));
  update();
}

// Copies at most width x height pixels, never more than the frame's rows hold nor
// outside the picture.
void TAVView::CopyFrame(const AVFrame* frame, int width, int height) {
  QImage& image = FBitmap.Image();
  const int pitch = static_cast<int>(image.bytesPerLine());
  const int rows = std::min(height, image.height());
  if (rows <= 0) return;
  uint8_t* pixels = image.bits();

  if (frame->linesize[0] == pitch && image.width() == width) {
    const size_t bytes =
        std::min(static_cast<size_t>(pitch) * static_cast<size_t>(rows), static_cast<size_t>(image.sizeInBytes()));
    std::memcpy(pixels, frame->data[0], bytes);
    return;
  }

  const int columns = std::min({std::abs(frame->linesize[0]) / 4, width, image.width()});
  if (columns <= 0) return;
  FFrameRGB->data[0] = pixels;
  FFrameRGB->linesize[0] = pitch;
  const uint8_t* source[4] = {frame->data[0], nullptr, nullptr, nullptr};
  const int sourceLines[4] = {frame->linesize[0], 0, 0, 0};
  av_image_copy(FFrameRGB->data, FFrameRGB->linesize, source, sourceLines, AV_PIX_FMT_BGRA, columns, rows);
  FFrameRGB->data[0] = nullptr;
  FFrameRGB->linesize[0] = 0;
}

// The pictures the player makes are BGRA rows of the aligned width; the held reference keeps
// them alive after the player lets go of its own.
bool TAVView::HoldFrame(const AVFrame* frame) {
  const int width = frame->width;
  const bool packed = frame->format == AV_PIX_FMT_BGRA && width == AlignedWidth(width) && frame->height > 0 &&
                      frame->linesize[0] >= width * 4 && frame->linesize[0] % 4 == 0 &&
                      reinterpret_cast<uintptr_t>(frame->data[0]) % 4 == 0 && frame->buf[0] != nullptr;
  if (!packed) return false;
  PAVFrame held(av_frame_alloc());
  if (held == nullptr || av_frame_ref(held.get(), frame) < 0) return false;
  FHeldImage = QImage(held->data[0], width, held->height, held->linesize[0], QImage::Format_ARGB32);
  FHeld = std::move(held);
  return true;
}

void TAVView::ReleaseHeldFrame() {
  FHeldImage = QImage();
  FHeld.reset();
}

IAVBitmap& TAVView::Bitmap() {
  if (FHeld) {
    FBitmap.SetSize(FHeldImage.width(), FHeldImage.height());
    CopyFrame(FHeld.get(), FHeldImage.width(), FHeldImage.height());
    ReleaseHeldFrame();
  }
  return FBitmap;
}

void TAVView::SetVideoSize(int width, int height) {
  // The picture shown goes on showing while it has the size announced; otherwise black.
  const bool heldFits = FHeld && FHeldImage.size() == QSize(width, height);
  const QSize before = Image().size();
  if (!heldFits) ReleaseHeldFrame();
  FBitmap.SetSize(width, height);
  QImage& image = FBitmap.Image();
  if (!heldFits && !image.isNull() && image.size() != before) image.fill(kOpaqueBlack);
  update();
}

void TAVView::Clear(uint32_t argb) {
  ReleaseHeldFrame();
  QImage& image = FBitmap.Image();
  if (!image.isNull()) image.fill(argb);
  update();
}

QRectF TAVView::PictureRect() const {
  const QImage& image = Image();
  const int width = image.width();
  const int height = image.height();
  const bool fits = width <= this->width() && height <= this->height();
  switch (FWrapMode) {
    case TWrapMode::Original:
    case TWrapMode::Tile: return QRectF(0, 0, width, height);
    case TWrapMode::Stretch: return QRectF(rect());
    case TWrapMode::Place:
      if (!fits) break;
      [[fallthrough]];
    case TWrapMode::Center: return QRectF((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    case TWrapMode::Fit: break;
  }
  TRectF picture{0, 0, static_cast<double>(width), static_cast<double>(height)};
  const TRectF bounds{0, 0, static_cast<double>(this->width()), static_cast<double>(this->height())};
  CalculateDisplayRect(FSampleAspect, picture, bounds);
  return QRectF(picture.Left, picture.Top, picture.Width(), picture.Height());
}

// Every pixel of the picture is opaque (the alpha of sources that have one is set opaque), so
// it is drawn as RGB32: a plain copy where it is not scaled. Black goes only around it.
void TAVView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QImage& image = Image();
  if (image.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !FDisableInterpolation);
  if (FWrapMode == TWrapMode::Tile) {
    painter.fillRect(rect(), QBrush(image));
    return;
  }
  QRectF picture = PictureRect();
  // Within a pixel of the picture's own size it is drawn unscaled: a plain copy.
  if (std::abs(picture.width() - image.width()) <= 1 && std::abs(picture.height() - image.height()) <= 1)
    picture = QRectF(QPointF(std::round(picture.left()), std::round(picture.top())), QSizeF(image.size()));
  const QRect inner = picture.toRect().adjusted(1, 1, -1, -1);
  for (const QRect& band : QRegion(rect()).subtracted(QRegion(inner))) painter.fillRect(band, Qt::black);
  const QImage opaque(image.constBits(), image.width(), image.height(), image.bytesPerLine(), QImage::Format_RGB32);
  painter.drawImage(picture, opaque);
}

}  // namespace velloran
