#pragma once
// The "Open  " page: the address field (Return opens what was typed, a double-click hides
// it), the position bar with the elapsed / total time under it, the upright volume bar and
// Close, anchored to the page area's bottom right.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace velloran {

class TButton;
class TTrackBar;

class TOpenPage : public QWidget {
 public:
  // designWidth: the window's width the fields are laid out for.
  explicit TOpenPage(int designWidth);

  // Return in the address field: the window opens the text typed.
  std::function<void(const QString& typed)> OpenAddress;

  void Edit1KeyDown(int key);
  void Edit1DblClick();
  // The address field and the position bar follow the window's width; Close keeps its
  // distance to the bottom of the page area (pagesHeight high).
  void FitWindow(int windowWidth, int pagesHeight);
  // Close keeps its distance to the right and bottom of the page area.
  void AnchorClose(int pagesWidth, int pagesHeight);

  QLineEdit* Edit1() const { return FEdit1; }
  TTrackBar* TrackBar1() const { return FTrackBar1; }
  TTrackBar* TrackBar2() const { return FTrackBar2; }
  QLabel* TimeLabel() const { return FTimeLabel; }
  TButton* CloseBtn() const { return FCloseBtn; }

 private:
  QLineEdit* FEdit1 = nullptr;
  TTrackBar* FTrackBar1 = nullptr;
  TTrackBar* FTrackBar2 = nullptr;
  QLabel* FTimeLabel = nullptr;  // "elapsed / total" under the position bar
  TButton* FCloseBtn = nullptr;
};

}  // namespace velloran
