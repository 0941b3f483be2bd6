/*
 * Builds the Options page and keeps its widgets sized to the page. It stores no settings itself:
 * each choice goes to a std::function hook that the owning window sets. The constructor places
 * every widget at fixed design positions, then wires resize, click, double-click and change events
 * to the handlers below, so the hooks only need to be set before the user acts. A resize runs
 * LayoutOptionsPage, which narrows the style list first and then the fields. SetColourBoxColor
 * lets the window show a stored grid colour without that reaching GridColourPicked.
 */
#include "optionspage.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>

#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "lanpassword.h"
#include "lansettings.h"
#include "sharingpage.h"
#include "styles.h"

namespace velloran {

namespace {

// Width of the style list at the design size; LayoutOptionsPage also uses it as the list's upper
// bound.
constexpr int kStyleListWidth = 341;

QLabel* NewLabel(QWidget* parent, const QString& text, QRect geometry, Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  // Vertical centring is added to whatever horizontal alignment the caller asks for.
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

}  // namespace

// Either '/' or the native separator counts as already present, so "/home/u/in" becomes
// "/home/u/in/" where the separator is '/', while "" stays "".
QString WithTrailingSeparator(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())) return folder;
  return folder + QDir::separator();
}

TOptionsPage::TOptionsPage(IDialogs& dialogs, TSharingPage& peerRow) : FDialogs(dialogs), FPeerRow(peerRow) {
  auto* options = new QHBoxLayout(this);
  options->setContentsMargins(0, 0, 0, 0);
  options->setSpacing(0);
  FListBox1 = new QListWidget(this);
  FListBox1->setObjectName(QStringLiteral("ListBox1"));
  FListBox1->setFixedWidth(kStyleListWidth);
  // The rows are in StyleNames order, so a row's index matches the palette order that
  // StyleGridTextColor also uses.
  FListBox1->addItems(StyleNames());
  FPanel1 = new QFrame(this);
  FPanel1->setObjectName(QStringLiteral("Panel1"));
  options->addWidget(FListBox1);
  // Stretch 1 gives Panel1 all the width that the fixed-width list leaves.
  options->addWidget(FPanel1, 1);
  // The peer row becomes a child of Panel1 at its top left; LayoutRow sets its width on each
  // resize.
  FPeerRow.setParent(FPanel1);
  FPeerRow.move(0, 0);
  FLabel9 = NewLabel(FPanel1, QStringLiteral("Local User"), {36, 50, 285, 20});
  FEdit6 = new QLineEdit(FPanel1);
  FEdit6->setObjectName(QStringLiteral("Edit6"));
  FEdit6->setGeometry(36, 70, 285, 22);
  FLabel4 = NewLabel(FPanel1, QStringLiteral("Save Received  Files in Folder: "), {0, 102, 160, 34}, Qt::AlignRight);
  FLabel4->setWordWrap(true);
  FEdit2 = new QLineEdit(FPanel1);
  FEdit2->setObjectName(QStringLiteral("Edit2"));
  FEdit2->setGeometry(164, 108, 331, 22);
  FEdit2->setToolTip(QStringLiteral("Double Click to Find Folder"));
  FLabel14 = NewLabel(FPanel1, QStringLiteral("Grid Color"), {390, 50, 103, 20});
  FCMBGRIDCLR = new QComboBox(FPanel1);
  FCMBGRIDCLR->setObjectName(QStringLiteral("CMBGRIDCLR"));
  FCMBGRIDCLR->setGeometry(390, 70, 103, 22);
  // Each item carries its QColor as item data, which CMBGRIDCLRChange and SetColourBoxColor read;
  // the item text is the colour's name.
  for (const QString& name : QColor::colorNames()) FCMBGRIDCLR->addItem(ColourSwatch(QColor(name)), name, QColor(name));
  // The default is chosen before the change signal is connected below, so construction never calls
  // GridColourPicked.
  FCMBGRIDCLR->setCurrentText(QStringLiteral("springgreen"));
  CreatePasswordField();
  OnResize(this, [this] { LayoutOptionsPage(); });
  OnDoubleClick(FEdit2, [this] { Edit2DblClick(); });
  // The clicked item is not passed on; the handler reads the list's current item instead.
  connect(FListBox1, &QListWidget::itemClicked, this, Guarded(this, &TOptionsPage::ListBox1ItemClick));
  // The double-click is watched on the viewport because an item view's mouse events arrive there,
  // not on the list widget itself.
  OnDoubleClick(FListBox1->viewport(), [this] { ListBox1DblClick(); });
  connect(FCMBGRIDCLR, &QComboBox::currentIndexChanged, this, Guarded(this, &TOptionsPage::CMBGRIDCLRChange));
  FLabel9->setObjectName(QStringLiteral("Label9"));
  FLabel4->setObjectName(QStringLiteral("Label4"));
  FLabel14->setObjectName(QStringLiteral("Label14"));
}

// The sharing password, masked unless "Show" is ticked; it takes effect on Save.
void TOptionsPage::CreatePasswordField() {
  FLabel15 = NewLabel(FPanel1, QStringLiteral("Sharing Password: "), {0, 142, 160, 20}, Qt::AlignRight);
  FLabel15->setObjectName(QStringLiteral("Label15"));
  FLanPasswordEdit = new QLineEdit(FPanel1);
  FLanPasswordEdit->setObjectName(QStringLiteral("LanPasswordEdit"));
  FLanPasswordEdit->setGeometry(164, 140, 160, 22);
  FLanPasswordEdit->setEchoMode(QLineEdit::Password);
  FLanPasswordEdit->setToolTip(QStringLiteral("Devices pair only when both use the same password"));
  FShowPasswordBox = new QCheckBox(QStringLiteral("Show"), FPanel1);
  FShowPasswordBox->setObjectName(QStringLiteral("ShowPasswordBox"));
  FShowPasswordBox->setGeometry(330, 140, 70, 22);
  connect(FShowPasswordBox, &QCheckBox::toggled, this,
          [this](bool shown) { FLanPasswordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
  FLanPasswordWarning = NewLabel(FPanel1, QString(), {36, 166, 459, 34}, Qt::AlignLeft | Qt::AlignTop);
  FLanPasswordWarning->setObjectName(QStringLiteral("LanPasswordWarning"));
  FLanPasswordWarning->setWordWrap(true);
  FLanPasswordWarning->hide();
  // Fires for every change, typed or set by code, so the warning always matches the field's
  // current text.
  connect(FLanPasswordEdit, &QLineEdit::textChanged, this, [this] { ShowLanPasswordWarning(); });
}

// At the design width the Options page keeps its places. Narrower, the style list gives up
// room first (down to its names), then the wide fields shrink and the colour box moves in.
void TOptionsPage::LayoutOptionsPage() {
  constexpr int kPanelDesignWidth = 500;
  constexpr int kMinStyleListWidth = 170;
  constexpr int kEdge = 4;
  const int page = width();
  // Example: a 600-pixel page gives clamp(100, 170, 341) = 170; a page of 841 or more keeps the
  // full 341.
  FListBox1->setFixedWidth(std::clamp(page - kPanelDesignWidth, kMinStyleListWidth, kStyleListWidth));
  const int panel = std::max(page - FListBox1->width(), 0);
  FPeerRow.LayoutRow(panel);
  // The colour box keeps x 390 unless its right edge plus kEdge would pass the panel's edge; a
  // 430-wide panel gives 430 - 103 - 4 = 323.
  const int colourX = std::min(390, panel - FCMBGRIDCLR->width() - kEdge);
  FLabel14->move(colourX, FLabel14->y());
  FCMBGRIDCLR->move(colourX, FCMBGRIDCLR->y());
  // The local-user label and field stop 6 pixels short of the colour box; at colourX 323 they get
  // min(285, 323 - 36 - 6) = 281.
  FLabel9->resize(std::min(285, colourX - FLabel9->x() - 6), FLabel9->height());
  FEdit6->resize(std::min(285, colourX - FEdit6->x() - 6), FEdit6->height());
  FEdit2->resize(std::min(331, panel - FEdit2->x() - kEdge), FEdit2->height());
  // Leaves room for the Show box and two edges; a 430 panel gives 430 - 164 - 70 - 8 = 188,
  // clamped to 160, and a negative result is clamped to 0.
  FLanPasswordEdit->resize(std::clamp(panel - FLanPasswordEdit->x() - FShowPasswordBox->width() - 2 * kEdge, 0, 160),
                           FLanPasswordEdit->height());
  // The Show box follows the field, so its place depends on the width set just above.
  FShowPasswordBox->move(FLanPasswordEdit->x() + FLanPasswordEdit->width() + kEdge, FShowPasswordBox->y());
  FLanPasswordWarning->resize(std::min(459, panel - FLanPasswordWarning->x() - kEdge), FLanPasswordWarning->height());
}

void TOptionsPage::ShowLanPasswordWarning() {
  // The default settings' password is passed along with the typed one; an empty result means no
  // warning and hides the label.
  const QString warning = WeakLanPasswordWarning(FLanPasswordEdit->text(), TLanSettings{}.Password);
  FLanPasswordWarning->setText(warning);
  FLanPasswordWarning->setVisible(!warning.isEmpty());
}

void TOptionsPage::SetColourBoxColor(uint32_t argb) {
  int index = -1;
  // Matching compares the full ARGB value, so the same colour with another alpha counts as
  // different; the first match wins.
  for (int i = 0; i < FCMBGRIDCLR->count() && index < 0; ++i)
    if (FCMBGRIDCLR->itemData(i).value<QColor>().rgba() == argb) index = i;
  // A colour not in the list is appended under its "#AARRGGBB" name, for example 0x80FF0000 as
  // "#80ff0000", and it stays in the box afterwards.
  if (index < 0) {
    const QColor colour = QColor::fromRgba(argb);
    FCMBGRIDCLR->addItem(ColourSwatch(colour), colour.name(QColor::HexArgb), colour);
    index = FCMBGRIDCLR->count() - 1;
  }
  // blockSignals returns the previous state, which is restored afterwards, so a caller that had
  // already blocked signals keeps them blocked.
  const bool blocked = FCMBGRIDCLR->blockSignals(true);
  FCMBGRIDCLR->setCurrentIndex(index);
  FCMBGRIDCLR->blockSignals(blocked);
}

void TOptionsPage::ListBox1ItemClick() {
  const QListWidgetItem* row = FListBox1->currentItem();
  if (row == nullptr || !ApplyStyle) return;
  ApplyStyle(row->text());
}

void TOptionsPage::ListBox1DblClick() {
  // RestyleGrids runs even when no row is current or ApplyStyle is unset.
  if (RestyleGrids) RestyleGrids();
  const QListWidgetItem* row = FListBox1->currentItem();
  if (row == nullptr || !ApplyStyle) return;
  // The wait cursor is set on both the page and the list, and both are cleared once ApplyStyle
  // returns.
  setCursor(Qt::WaitCursor);
  FListBox1->setCursor(Qt::WaitCursor);
  ApplyStyle(row->text());
  unsetCursor();
  FListBox1->unsetCursor();
}

void TOptionsPage::CMBGRIDCLRChange() {
  const QColor picked = FCMBGRIDCLR->currentData().value<QColor>();
  // An item without QColor data yields an invalid colour, which is ignored, as is a pick made
  // while no hook is set.
  if (!picked.isValid() || !GridColourPicked) return;
  GridColourPicked(picked.rgba());
}

// The field gets the folder with its trailing separator; it takes effect on Save.
void TOptionsPage::Edit2DblClick() {
  // An empty optional means no folder was chosen, and the field keeps its text.
  const std::optional<QString> folder = FDialogs.ChooseFolder(QStringLiteral("Find Folder and Click Save."));
  if (!folder) return;
  // Separators are made native before the check, so the added separator matches the rest of the
  // path.
  FEdit2->setText(WithTrailingSeparator(QDir::toNativeSeparators(*folder)));
}

}  // namespace velloran
