/*
 * Lays one TAVView over the whole window, bound to the player, and maps keys to player commands. A
 * command that throws has its message printed and the key still counts as handled, while unmapped
 * keys go on to QWidget.
 */
#include "playwindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "player.h"

namespace velloran {

TPlayWindow::TPlayWindow(TAVPlayer& player, QWidget* parent)
    : QWidget(parent), FPlayer(player), FView(new TAVView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  FView->SetPlayer(&FPlayer);
  // Strong focus lets the window receive key presses at all.
  setFocusPolicy(Qt::StrongFocus);
}

void TPlayWindow::SeekBy(double seconds) {
  // Clamping to 0 turns a backward seek near the start into a seek to the beginning; key-frame
  // mode lands on a key frame rather than the exact time.
  FPlayer.Seek(std::max(0.0, FPlayer.Position() + seconds), TAVSeekMode::smKeyFrame);
}

void TPlayWindow::keyPressEvent(QKeyEvent* event) {
  try {
    switch (event->key()) {
      case Qt::Key_Space:
        if (FPlayer.Paused())
          FPlayer.Play();
        else
          FPlayer.Pause();
        break;
      case Qt::Key_Right: SeekBy(10); break;
      case Qt::Key_Left: SeekBy(-10); break;
      case Qt::Key_Up: SeekBy(60); break;
      case Qt::Key_Down: SeekBy(-60); break;
      case Qt::Key_Period: FPlayer.StepForward(); break;
      case Qt::Key_Escape:
      case Qt::Key_Q: QCoreApplication::quit(); break;
      // Returns before accept so the base class decides about the key.
      default: QWidget::keyPressEvent(event); return;
    }
  } catch (const std::exception& e) {
    // A failed command leaves playback as it was.
    std::fprintf(stderr, "velloran-play: %s\n", e.what());
  }
  event->accept();
}

}  // namespace velloran
