#pragma once
// The "Options" page: the style list on the left and Panel1 over the rest, with the peer
// row (the sharing page's) at its top, the local user, the folder received files go to, the grid colour
// and the sharing password (masked unless "Show" is ticked, a warning under a weak one).
// Its settings take effect on Save.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;

namespace velloran {

class IDialogs;
class TSharingPage;

// folder with a separator at its end (none added to an empty one).
QString WithTrailingSeparator(const QString& folder);

class TOptionsPage : public QWidget {
 public:
  // peerRow takes the top of Panel1.
  TOptionsPage(IDialogs& dialogs, TSharingPage& peerRow);

  // A style row chosen: the window applies the style and keeps its name.
  std::function<void(const QString& style)> ApplyStyle;
  // The grids take the style row's text colour and their column widths.
  std::function<void()> RestyleGrids;
  // A grid colour picked (ARGB): the window's grids take it.
  std::function<void(uint32_t argb)> GridColourPicked;

  void ListBox1ItemClick();
  void ListBox1DblClick();
  void CMBGRIDCLRChange();
  // A double-click on the folder field: the folder chosen, with its trailing separator.
  void Edit2DblClick();
  // Says under the field when its password is one anyone may guess.
  void ShowLanPasswordWarning();
  // Puts argb into the colour box without its change event.
  void SetColourBoxColor(uint32_t argb);

  QListWidget* ListBox1() const { return FListBox1; }
  QFrame* Panel1() const { return FPanel1; }
  QLineEdit* Edit6() const { return FEdit6; }
  QLineEdit* Edit2() const { return FEdit2; }
  QLabel* Label14() const { return FLabel14; }
  QComboBox* CMBGRIDCLR() const { return FCMBGRIDCLR; }
  QLineEdit* LanPasswordEdit() const { return FLanPasswordEdit; }
  QCheckBox* ShowPasswordBox() const { return FShowPasswordBox; }
  QLabel* LanPasswordWarning() const { return FLanPasswordWarning; }

 private:
  void CreatePasswordField();
  void LayoutOptionsPage();

  IDialogs& FDialogs;
  TSharingPage& FPeerRow;
  QListWidget* FListBox1 = nullptr;
  QFrame* FPanel1 = nullptr;
  QLabel* FLabel9 = nullptr;
  QLineEdit* FEdit6 = nullptr;
  QLabel* FLabel4 = nullptr;
  QLineEdit* FEdit2 = nullptr;
  QLabel* FLabel14 = nullptr;
  QComboBox* FCMBGRIDCLR = nullptr;
  QLabel* FLabel15 = nullptr;
  QLineEdit* FLanPasswordEdit = nullptr;
  QCheckBox* FShowPasswordBox = nullptr;
  QLabel* FLanPasswordWarning = nullptr;
};

}  // namespace velloran
