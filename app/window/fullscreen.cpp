// TMain1: full screen. The picture only; the cursor hides after 2 s without movement, and a
// thin overlay with the position bar and the time shows while the mouse moves.
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <utility>

#include "avview.h"
#include "controls.h"
#include "errorreport.h"
#include "mainmedia.h"

namespace velloran {

namespace {
// After this many milliseconds without a mouse move, the full-screen cursor and the overlay hide.
constexpr int kCursorHideMs = 2000;
constexpr int kOverlayHeight = 36;
}  // namespace

void TMain1::CreateFullScreenOverlay() {
  // A child of Layout1, the overlay floats over the picture area and takes no layout space; it is
  // positioned by hand below.
  FOverlay = new QWidget(Layout1);
  FOverlay->setObjectName(QStringLiteral("FullScreenOverlay"));
  FOverlay->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(FOverlay);
  row->setContentsMargins(12, 4, 12, 4);
  FOverlayBar = new TTrackBar(Qt::Horizontal, FOverlay);
  FOverlayBar->setObjectName(QStringLiteral("OverlayBar"));
  FOverlayTime = new QLabel(FOverlay);
  FOverlayTime->setObjectName(QStringLiteral("OverlayTime"));
  row->addWidget(FOverlayBar, 1);
  row->addWidget(FOverlayTime);
  FOverlay->hide();
  OnResize(Layout1,
           [this] { FOverlay->setGeometry(0, Layout1->height() - kOverlayHeight, Layout1->width(), kOverlayHeight); });
  connect(FOverlayBar, &TTrackBar::Change, this, [this] {
    // Tag 0 means the user moved the bar; UpdateOverlay sets Tag to 1 while it writes the maximum
    // and value, so those writes do not seek.
    if (FOverlayBar->Tag == 0) RunGuarded([&] { KeySeekTo(FOverlayBar->Value()); });
  });

  FCursorTimer = new QTimer(this);
  FCursorTimer->setSingleShot(true);
  FCursorTimer->setInterval(kCursorHideMs);
  connect(FCursorTimer, &QTimer::timeout, this, [this] { HideFullScreenCursor(); });
  // Moves on the picture, the overlay and its bar all restart the hide timer, so the cursor stays
  // while the user works the bar.
  for (QWidget* surface : {static_cast<QWidget*>(VelloranControl1), FOverlay, static_cast<QWidget*>(FOverlayBar)})
    OnMouseMove(surface, [this] { PictureMouseMoved(); });
  // Each wheel step changes the volume by 0.05: three steps up add 0.15.
  OnWheel(VelloranControl1, [this](int steps) { KeyStepVolume(0.05 * steps); });
}

void TMain1::ToggleFullScreen() {
  if (FFullScreen)
    LeaveFullScreen();
  else
    EnterFullScreen();
}

void TMain1::EnterFullScreen() {
  // Saved before showFullScreen changes them, so LeaveFullScreen can restore the maximized state
  // or the exact normal geometry.
  FWasMaximized = isMaximized();
  FNormalGeometry = geometry();
  FFullScreen = true;
  for (QWidget* chrome : {ToolBar1, static_cast<QWidget*>(TabControl1), static_cast<QWidget*>(StatusBar1)})
    chrome->hide();
  // The splitter handle between the picture and the pages hides too, so no bar remains across the
  // screen.
  Splitter1->handle(1)->hide();
  showFullScreen();
  // Without a window manager to honour the request, the window covers its screen itself.
  if (const QScreen* shown = screen()) setGeometry(shown->geometry());
  // Shows the overlay and starts the timer at once, so the cursor hides after 2 s even when the
  // mouse never moves.
  PictureMouseMoved();
}

void TMain1::LeaveFullScreen() {
  // A second call, or a call outside full screen, does nothing.
  if (!FFullScreen) return;
  FFullScreen = false;
  // Stopped first, so a pending timeout cannot blank the cursor after the window has left full
  // screen.
  FCursorTimer->stop();
  FOverlay->hide();
  VelloranControl1->unsetCursor();
  for (QWidget* chrome : {ToolBar1, static_cast<QWidget*>(TabControl1), static_cast<QWidget*>(StatusBar1)})
    chrome->show();
  Splitter1->handle(1)->show();
  if (FWasMaximized) {
    showMaximized();
  } else {
    showNormal();
    // After showNormal, so the remembered size and place override whatever the window system
    // restores.
    setGeometry(FNormalGeometry);
  }
}

void TMain1::PictureMouseMoved() {
  // Outside full screen mouse moves over the picture change nothing.
  if (!FFullScreen) return;
  VelloranControl1->unsetCursor();
  UpdateOverlay();
  FOverlay->show();
  FOverlay->raise();
  FCursorTimer->start();
}

void TMain1::UpdateOverlay() {
  // While the user drags the slider, the playing position is not written back, so the drag is not
  // fought.
  if (!FOverlayBar->isSliderDown()) {
    // std::exchange keeps the previous Tag and restores it afterwards, so a caller that had
    // already set the guard keeps it.
    const int guard = std::exchange(FOverlayBar->Tag, 1);
    FOverlayBar->SetMax(Velloran1.Duration());
    FOverlayBar->SetValue(Velloran1.Position());
    FOverlayBar->Tag = guard;
  }
  UpdateTimeDisplay();
}

void TMain1::HideFullScreenCursor() {
  if (!FFullScreen) return;
  // The overlay stays while the pointer rests on it.
  if (FOverlay->underMouse()) {
    // Over the overlay the timer just restarts, checking again after another 2 s.
    FCursorTimer->start();
    return;
  }
  VelloranControl1->setCursor(Qt::BlankCursor);
  FOverlay->hide();
}

}  // namespace velloran
