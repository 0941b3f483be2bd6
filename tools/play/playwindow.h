#pragma once
// The window of velloran-play: one TAVView and the keyboard controls.
#include <QWidget>

#include "avview.h"

namespace velloran {

class TAVPlayer;

// space pause/play, Right/Left seek +-10 s, Up/Down +-60 s, '.' next picture, Esc/q quit.
class TPlayWindow : public QWidget {
 public:
  // The player must outlive the window.
  explicit TPlayWindow(TAVPlayer& player, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SeekBy(double seconds);

  TAVPlayer& FPlayer;
  TAVView* FView;  // child widget
};

}  // namespace velloran
