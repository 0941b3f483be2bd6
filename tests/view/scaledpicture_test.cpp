// A view fed with pictures scaled to its hint, as the player now makes them, shows the same
// picture at the same place as the natural picture scaled by the painter did.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "avview.h"
#include "calculatedisplayrect.h"
#include "displaysize.h"

namespace velloran {
namespace {

// Smooth everywhere, so that the scaling filters agree; blue keeps it apart from black.
QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 160));
  return image;
}

// The rectangle where the picture shows on a black background.
QRect PictureArea(const QImage& shot) {
  QRect area;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (qBlue(shot.pixel(x, y)) > 80) area |= QRect(x, y, 1, 1);
  return area;
}

double MeanDifference(const QImage& a, const QImage& b, const QRect& area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * area.width() * area.height());
}

// The natural picture scaled by the painter into the rectangle the view gave it before.
QImage Reference(const QImage& natural, AVRational sar, QSize widget) {
  TRectF rect{0, 0, static_cast<double>(natural.width()), static_cast<double>(natural.height())};
  CalculateDisplayRect(sar, rect, {0, 0, static_cast<double>(widget.width()), static_cast<double>(widget.height())});
  QImage shot(widget, QImage::Format_ARGB32);
  shot.fill(Qt::black);
  QPainter painter(&shot);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(rect.Left, rect.Top, rect.Width(), rect.Height()), natural);
  return shot;
}

TEST(ScaledPicture, ShowsLikeTheNaturalPictureAtEveryWidgetSize) {
  struct Case {
    const char* name;
    int width, height;
    AVRational sar;
    QSize widget;
  } cases[] = {
      {"widget smaller than the picture", 640, 480, {1, 1}, {320, 240}},
      {"widget larger: the natural picture", 640, 480, {1, 1}, {1000, 800}},
      {"wide widget", 640, 480, {1, 1}, {500, 200}},
      {"tall widget", 640, 480, {1, 1}, {200, 400}},
      {"unknown aspect, scaled", 640, 352, {0, 1}, {300, 300}},
      {"anamorphic source", 720, 576, {16, 15}, {400, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage natural = Gradient(c.width, c.height);
    // What the player's graph makes: the hint's size, square pixels of unknown aspect given
    // the aspect the scaling made.
    TAVView view;
    view.SetDisableInterpolation(false);
    view.resize(c.widget);
    const TDisplaySize hint = view.DisplaySizeHint();
    ASSERT_EQ(hint, (TDisplaySize{c.widget.width(), c.widget.height()}));
    const TDisplaySize size = ScaledPictureSize(c.width, c.height, c.sar, hint);
    QImage scaled = natural.scaled(size.Width, size.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const AVRational square = c.sar.num > 0 ? c.sar : AVRational{1, 1};
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = scaled.width();
    frame->height = scaled.height();
    frame->data[0] = scaled.bits();
    frame->linesize[0] = static_cast<int>(scaled.bytesPerLine());
    av_reduce(&frame->sample_aspect_ratio.num, &frame->sample_aspect_ratio.den,
              static_cast<int64_t>(square.num) * size.Height * c.width,
              static_cast<int64_t>(square.den) * size.Width * c.height, INT32_MAX);
    view.SetVideoSize(size.Width, size.Height);
    view.ShowFrame(frame);
    av_frame_free(&frame);

    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage reference = Reference(natural, c.sar, c.widget);
    const QRect shown = PictureArea(shot), expected = PictureArea(reference);
    EXPECT_LE(std::abs(shown.left() - expected.left()), 1) << "left";
    EXPECT_LE(std::abs(shown.top() - expected.top()), 1) << "top";
    EXPECT_LE(std::abs(shown.right() - expected.right()), 1) << "right";
    EXPECT_LE(std::abs(shown.bottom() - expected.bottom()), 1) << "bottom";
    EXPECT_LT(MeanDifference(shot, reference, expected.adjusted(2, 2, -2, -2)), 3.0);
  }
}

}  // namespace
}  // namespace velloran
