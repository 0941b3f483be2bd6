/*
 * Defines the windows' small controls: a tagged button with fixed geometry, a slider that carries
 * doubles as integer thousandths, a tab bar that shrinks its tabs evenly to the room it is given,
 * a label that scales its picture to fit, and event hooks. The hooks are event filters parented to
 * the widget they watch, so they live as long as it does, and each passes one event type to a
 * handler without consuming it. TTabControl links the two tab classes by passing its own width to
 * its bar on every resize.
 */
#include "controls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "errorreport.h"

namespace velloran {

TButton::TButton(QWidget* parent, const QString& text, const QString& hint, QRect geometry)
    : QPushButton(text, parent) {
  setToolTip(hint);
  setGeometry(geometry);
}

namespace {
constexpr double kScale = 1000;
// The bound keeps value times 1000 inside int: 12.3456 becomes 12346 steps and reads back as
// 12.346.
constexpr double kLimit = INT_MAX / kScale;

int ToSteps(double value) { return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit) * kScale)); }
}  // namespace

TTrackBar::TTrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
  // The range stays 0 to 0 until SetMax is called, so the value stays 0.
  setTracking(false);
  setRange(0, 0);
  // Every value change reaches Change: a release, a groove click, a key or SetValue.
  connect(this, &QSlider::valueChanged, this, &TTrackBar::Change);
}

double TTrackBar::Value() const { return value() / kScale; }
void TTrackBar::SetValue(double v) { setValue(ToSteps(v)); }
double TTrackBar::Max() const { return maximum() / kScale; }
void TTrackBar::SetMax(double v) { setMaximum(std::max(0, ToSteps(v))); }

void TTrackBar::mousePressEvent(QMouseEvent* event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // Right and middle clicks, and any press on the thumb, keep QSlider's own handling.
  if (event->button() != Qt::LeftButton || handle.contains(event->position().toPoint())) {
    QSlider::mousePressEvent(event);  // the thumb is dragged as usual
    return;
  }
  // Not a page step: the value jumps to the point clicked.
  setValue(ValueAt(event->position().toPoint()));
  event->accept();
}

int TTrackBar::ValueAt(const QPoint& point) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const bool horizontal = orientation() == Qt::Horizontal;
  const int length = horizontal ? handle.width() : handle.height();
  const int first = horizontal ? groove.x() : groove.y();
  // Take a horizontal groove from x 0 to 199 and a 20 px handle: first is 0, last is 180 and the
  // span is 180. A click at x 100 gives at = 90, halfway between minimum and maximum. Subtracting
  // half the handle puts the thumb's middle under the pointer.
  const int last = (horizontal ? groove.right() : groove.bottom()) - length + 1;
  const int at = (horizontal ? point.x() : point.y()) - length / 2 - first;
  return QStyle::sliderValueFromPosition(minimum(), maximum(), at, last - first, option.upsideDown);
}

TFixedTabBar::TFixedTabBar(std::vector<int> widths, int height, QWidget* parent)
    : QTabBar(parent), FWidths(std::move(widths)), FHeight(height) {
  setExpanding(false);
  setElideMode(Qt::ElideNone);
  // A narrow window scrolls the tabs instead of growing to fit them.
  setUsesScrollButtons(true);
}

QSize TFixedTabBar::tabSizeHint(int index) const {
  if (FWidths.empty()) return QTabBar::tabSizeHint(index);
  const auto widthOf = [this](int tab) {
    // Indexes past the list reuse its last width: widths {80, 60} give 80, 60, 60 for three tabs.
    return FWidths[std::min(static_cast<size_t>(std::max(tab, 0)), FWidths.size() - 1)];
  };
  int total = 0;
  for (int tab = 0; tab < count(); ++tab) total += widthOf(tab);
  // In a narrow window every tab gives up room alike, down to its text.
  constexpr int kRoomForFrame = 12;
  const int room = FAvailableWidth - kRoomForFrame;
  int width = widthOf(index);
  if (FAvailableWidth > 0 && total > room) {
    const int text = fontMetrics().horizontalAdvance(tabText(index)) + 2 * kTabTextPadding;
    // Tabs of 80, 60 and 60 (total 200) with 170 px available leave room 158, so the first tab
    // gets 80 * 158 / 200 = 63, unless its text plus 16 px of padding is wider. While
    // FAvailableWidth is still 0, the tabs keep their set widths.
    width = std::max(text, width * room / total);
  }
  return {width, FHeight};
}

void TFixedTabBar::SetAvailableWidth(int width) {
  if (width == FAvailableWidth) return;
  FAvailableWidth = width;
  // Changing a text is what makes the bar lay its tabs out again.
  for (int tab = 0; tab < count(); ++tab) setTabText(tab, tabText(tab));
}

TTabControl::TTabControl(std::vector<int> tabWidths, int tabHeight, QWidget* parent) : QTabWidget(parent) {
  auto* bar = new TFixedTabBar(std::move(tabWidths), tabHeight, this);
  setTabBar(bar);
  // The bar is given the tab widget's width, not its own.
  OnResize(this, [this, bar] { bar->SetAvailableWidth(width()); });
}

QIcon ColourSwatch(const QColor& colour) {
  QPixmap swatch(16, 12);
  swatch.fill(colour);
  return QIcon(swatch);
}

TPicturePane::TPicturePane(QWidget* parent) : QLabel(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TPicturePane::paintEvent(QPaintEvent* event) {
  const QPixmap picture = pixmap();
  if (picture.isNull()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // A 400x300 picture in a 200x200 pane is drawn at 200x150, 25 px from the top.
  const QSize fitted = picture.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(target, picture);
}

namespace {

class THook : public QObject {
 public:
  THook(QObject* target, QEvent::Type type, std::function<void(QEvent*)> handler)
      : QObject(target), FType(type), FHandler(std::move(handler)) {
    // Parenting the hook to target deletes it with the widget; nothing else holds it.
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == FType) RunGuarded([&] { FHandler(event); });
    // Returning false lets the widget go on to handle the event itself.
    return false;
  }

 private:
  QEvent::Type FType;
  std::function<void(QEvent*)> FHandler;
};

}  // namespace

void OnDoubleClick(QWidget* widget, std::function<void()> handler) {
  new THook(widget, QEvent::MouseButtonDblClick, [handler = std::move(handler)](QEvent*) { handler(); });
}

void OnKeyDown(QWidget* widget, std::function<void(int)> handler) {
  new THook(widget, QEvent::KeyPress,
            [handler = std::move(handler)](QEvent* event) { handler(static_cast<QKeyEvent*>(event)->key()); });
}

void OnResize(QWidget* widget, std::function<void()> handler) {
  new THook(widget, QEvent::Resize, [handler = std::move(handler)](QEvent*) { handler(); });
}

void OnMouseMove(QWidget* widget, std::function<void()> handler) {
  widget->setMouseTracking(true);
  new THook(widget, QEvent::MouseMove, [handler = std::move(handler)](QEvent*) { handler(); });
}

void OnWheel(QWidget* widget, std::function<void(int steps)> handler) {
  new THook(widget, QEvent::Wheel, [handler = std::move(handler)](QEvent* event) {
    // One wheel notch is 120 units. The division truncates, so 240 gives 2 and -120 gives -1,
    // while a partial delta under 120 gives 0 and is dropped.
    const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
    if (steps != 0) handler(steps);
  });
}

}  // namespace velloran
