#pragma once
// Small controls and event hooks the windows are built from.
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <vector>

namespace velloran {

// A push button with an integer tag, placed at (x, y) with the given size.
class TButton : public QPushButton {
  Q_OBJECT

 public:
  TButton(QWidget* parent, const QString& text, const QString& hint, QRect geometry);
  int Tag = 0;
};

// A slider over a range of doubles (kept to thousandths). Change fires for every
// value change, the program's own writes included; with tracking off a drag changes
// the value only when the thumb is released. A click on the groove moves the value to
// the point clicked.
class TTrackBar : public QSlider {
  Q_OBJECT

 public:
  TTrackBar(Qt::Orientation orientation, QWidget* parent);
  double Value() const;
  void SetValue(double value);
  double Max() const;
  // A maximum below 0 counts as 0.
  void SetMax(double value);
  int Tag = 0;

 signals:
  void Change();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // The value under a point of the groove.
  int ValueAt(const QPoint& point) const;
};

// A label that shows its picture scaled to fit, keeping its aspect: a picture of any size
// never asks the window for room.
class TPicturePane : public QLabel {
  Q_OBJECT

 public:
  explicit TPicturePane(QWidget* parent);
  QSize sizeHint() const override { return {16, 16}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Tabs of fixed widths and height.
class TFixedTabBar : public QTabBar {
  Q_OBJECT

 public:
  TFixedTabBar(std::vector<int> widths, int height, QWidget* parent = nullptr);
  // The room the bar has: narrower than the tabs' widths, they shrink alike.
  void SetAvailableWidth(int width);

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

 private:
  static constexpr int kTabTextPadding = 8;
  std::vector<int> FWidths;
  int FHeight;
  int FAvailableWidth = 0;
};

// A tab widget whose tabs have fixed widths (the last width repeats) and height.
class TTabControl : public QTabWidget {
  Q_OBJECT

 public:
  TTabControl(std::vector<int> tabWidths, int tabHeight, QWidget* parent = nullptr);
};

// A small square of colour for a colour list.
QIcon ColourSwatch(const QColor& colour);

// Event hooks; each handler runs guarded and leaves the event to the widget.
void OnDoubleClick(QWidget* widget, std::function<void()> handler);
void OnKeyDown(QWidget* widget, std::function<void(int key)> handler);
void OnResize(QWidget* widget, std::function<void()> handler);
// Turns on mouse tracking: the handler runs on every move over the widget.
void OnMouseMove(QWidget* widget, std::function<void()> handler);
// Whole wheel steps, away from the user positive.
void OnWheel(QWidget* widget, std::function<void(int steps)> handler);

}  // namespace velloran
