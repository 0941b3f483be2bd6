/*
 * Builds the Open page's controls at fixed places worked out from the design width, wires the
 * address field's keys and double-click, and moves the controls again when the window or page area
 * changes size. The address field and the position bar both start at x 58 and are designWidth -
 * 150 wide. The time label sits right-aligned under the bar's right end. Return or Enter hands the
 * field's text to OpenAddress when one is set, and a double-click hides the field.
 */
#include "openpage.h"

#include <QLabel>
#include <QLineEdit>

#include "controls.h"

namespace velloran {

namespace {

constexpr int kTimeLabelWidth = 160;
constexpr int kCloseBtnRight = 10;
constexpr int kCloseBtnBottom = 50;

}  // namespace

TOpenPage::TOpenPage(int designWidth) {
  FEdit1 = new QLineEdit(this);
  FEdit1->setObjectName(QStringLiteral("Edit1"));
  FEdit1->setGeometry(58, 42, designWidth - 150, 22);
  QFont addressFont = FEdit1->font();
  addressFont.setPixelSize(16);
  FEdit1->setFont(addressFont);
  FEdit1->hide();
  FTrackBar1 = new TTrackBar(Qt::Horizontal, this);
  FTrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  FTrackBar1->setGeometry(58, 80, designWidth - 150, 19);
  FTrackBar1->hide();
  FTimeLabel = new QLabel(this);
  // The label's right edge meets the bar's right end: with designWidth 800 the bar spans x 58 to
  // 708, so the label spans 548 to 708.
  FTimeLabel->setGeometry(58 + designWidth - 150 - kTimeLabelWidth, 100, kTimeLabelWidth, 18);
  FTimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FTimeLabel->setObjectName(QStringLiteral("TimeLabel"));
  // A 125 x 19 bar at (-32, 72) turned by 90 degrees about its centre: the low end
  // (loud, Volume = 1 - value) at the top.
  FTrackBar2 = new TTrackBar(Qt::Vertical, this);
  FTrackBar2->setObjectName(QStringLiteral("TrackBar2"));
  // The upright 19 x 125 box has the same centre as the 125 x 19 design box: x = -32 + 53 = 21 and
  // y = 72 - 53 = 19.
  FTrackBar2->setGeometry(-32 + (125 - 19) / 2, 72 - (125 - 19) / 2, 19, 125);
  FTrackBar2->setInvertedAppearance(true);
  FTrackBar2->SetMax(1);
  FTrackBar2->hide();
  // The rectangle is at the origin, so Close stays there until FitWindow or AnchorClose places it.
  FCloseBtn = new TButton(this, QStringLiteral("Close"), QString(), {0, 0, 80, 22});
  FCloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  OnKeyDown(FEdit1, [this](int key) { Edit1KeyDown(key); });
  OnDoubleClick(FEdit1, [this] { Edit1DblClick(); });
}

void TOpenPage::Edit1KeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  if (OpenAddress) OpenAddress(FEdit1->text());
}

void TOpenPage::Edit1DblClick() { FEdit1->hide(); }

void TOpenPage::FitWindow(int windowWidth, int pagesHeight) {
  FEdit1->resize(windowWidth - 150, FEdit1->height());
  FTrackBar1->resize(windowWidth - 150, FTrackBar1->height());
  // The label is moved after the resize so that it stays flush with the bar's new right end.
  FTimeLabel->move(FTrackBar1->x() + FTrackBar1->width() - FTimeLabel->width(), FTimeLabel->y());
  FCloseBtn->move(FCloseBtn->x(), pagesHeight - FCloseBtn->height() - kCloseBtnBottom);
}

void TOpenPage::AnchorClose(int pagesWidth, int pagesHeight) {
  FCloseBtn->move(pagesWidth - FCloseBtn->width() - kCloseBtnRight,
                  pagesHeight - FCloseBtn->height() - kCloseBtnBottom);
}

}  // namespace velloran
