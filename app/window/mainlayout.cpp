// TMain1: the controls, their texts and places.
#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <vector>

#include "avview.h"
#include "capturepage.h"
#include "controls.h"
#include "errorreport.h"
#include "listpage.h"
#include "mainmedia.h"
#include "openpage.h"
#include "optionspage.h"
#include "sharingpage.h"
#include "shortcuts.h"
#include "speeds.h"
#include "styles.h"

namespace velloran {

namespace {

// The design client size; the tool bar's fixed button places are laid out for this width.
constexpr int kClientWidth = 845;
constexpr int kClientHeight = 672;
constexpr int kToolBarHeight = 40;
constexpr int kSplitterHeight = 9;
constexpr int kPagesHeight = 236;  // the Options page's rows with the password warning
constexpr int kStatusBarHeight = 26;
constexpr int kButtonTop = 10;
constexpr int kButtonHeight = 22;
// Distance of the top-right anchored buttons to the tool bar's right edge.
constexpr int kMenuBtnRight = kClientWidth - 688;
// 74 pixels: at tool bar width 1000, Help starts at 926 and Menu at 843, the same distances from
// the right edge as at the design width.
constexpr int kHelpBtnRight = kClientWidth - 771;

// Every tool bar button gets an absolute rectangle on a bar without a layout; LayoutToolBar moves
// them on resize.
QRect ToolButtonRect(int x, int width) { return {x, kButtonTop, width, kButtonHeight}; }

}  // namespace

void TMain1::CreateControls() {
  setWindowTitle(QStringLiteral("Quillmere Media Player"));
  // At this size the splitter heights set below add up exactly.
  resize(kClientWidth, kClientHeight);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  CreateToolBar();
  root->addWidget(ToolBar1);

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(kSplitterHeight);
  Splitter1->setChildrenCollapsible(false);

  // The video view and the picture pane share one grid cell, so whichever is shown fills the
  // picture area; the pane starts hidden.
  Layout1 = new QWidget(Splitter1);
  Layout1->setObjectName(QStringLiteral("Layout1"));
  auto* stack = new QGridLayout(Layout1);
  stack->setContentsMargins(0, 0, 0, 0);
  VelloranControl1 = new TAVView(Layout1);
  VelloranControl1->setObjectName(QStringLiteral("VelloranControl1"));
  VelloranControl1->SetDisableInterpolation(true);
  // The view draws this player; the destructor detaches it before the player goes.
  VelloranControl1->SetPlayer(&Velloran1);
  Image2 = new TPicturePane(Layout1);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setAlignment(Qt::AlignCenter);
  Image2->hide();
  stack->addWidget(VelloranControl1, 0, 0);
  stack->addWidget(Image2, 0, 0);

  CreatePages();
  Splitter1->addWidget(Layout1);
  Splitter1->addWidget(TabControl1);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes(
      {kClientHeight - kToolBarHeight - kSplitterHeight - kPagesHeight - kStatusBarHeight, kPagesHeight});
  root->addWidget(Splitter1, 1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(kStatusBarHeight);
  StatusBar1->setSizeGripEnabled(true);
  Label1 = new QLabel(StatusBar1);
  Label1->setObjectName(QStringLiteral("Label1"));
  // Long texts (peer names among them) are cut at the window's edge, never widen it.
  Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  StatusBar1->addWidget(Label1, 1);
  root->addWidget(StatusBar1);

  Timer1 = new QTimer(this);
  // Timer1 every 200 ms and Timer2 every 2 s; the constructor starts both.
  Timer1->setInterval(200);
  Timer2 = new QTimer(this);
  Timer2->setInterval(2000);

  CreateMenu();
  // Last, because the overlay and its mouse hooks need Layout1 and VelloranControl1 created above.
  CreateFullScreenOverlay();
}

void TMain1::CreateToolBar() {
  ToolBar1 = new QWidget(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setFixedHeight(kToolBarHeight);
  OpnBtn1 = new TButton(ToolBar1, QStringLiteral("Open"), QStringLiteral("Open Video, Music or Picture File"),
                        ToolButtonRect(6, 65));
  InternetBtn1 =
      new TButton(ToolBar1, QStringLiteral("Internet"),
                  QStringLiteral("Open Video, Music or Picture File on the Internet"), ToolButtonRect(76, 75));
  PlayBtn =
      new TButton(ToolBar1, QStringLiteral("Play"), QStringLiteral("Play Multimedia File"), ToolButtonRect(156, 65));
  StopBtn = new TButton(ToolBar1, QStringLiteral("Stop"), QStringLiteral("Stop Multimedia File Playing"),
                        ToolButtonRect(226, 65));
  StepFrwdBtn = new TButton(ToolBar1, QStringLiteral("Step Next"), QStringLiteral("Step through Multimedia File"),
                            ToolButtonRect(296, 80));
  // Entries of the speed table without a button name get no button.
  for (const TSpeed& speed : Speeds()) {
    if (speed.Button == nullptr) continue;
    auto* button = new TButton(ToolBar1, QString::fromUtf8(speed.Caption), QString::fromUtf8(speed.Hint),
                               ToolButtonRect(speed.Left, speed.Width));
    button->setObjectName(QLatin1String(speed.Button));
    // The lambda keeps a reference to the table entry, so the table returned by Speeds must
    // outlive the button.
    connect(button, &QPushButton::clicked, this, [this, &speed] { RunGuarded([&] { SpeedBtnClick(speed); }); });
    FSpeedButtons.push_back(button);
  }
  // Found by object name among the speed buttons just made; null when the table has no entry with
  // that name.
  SlowBtn = ToolBar1->findChild<TButton*>(QStringLiteral("SlowBtn"));
  FastBtn = ToolBar1->findChild<TButton*>(QStringLiteral("FastBtn"));
  SaveBtn =
      new TButton(ToolBar1, QStringLiteral("Save"), QStringLiteral("Save Multimedia File"), ToolButtonRect(539, 65));
  SendBtn = new TButton(ToolBar1, QStringLiteral("Send"), QStringLiteral("Send Multimedia File to User on LAN"),
                        ToolButtonRect(609, 65));
  SendBtn->setEnabled(false);
  MenuBtn = new TButton(ToolBar1, QStringLiteral("Menu"), QString(), ToolButtonRect(688, 77));
  HelpBtn = new TButton(ToolBar1, QStringLiteral("Help"), QStringLiteral("Help with Mulimedia Player"),
                        ToolButtonRect(771, 65));
  const std::pair<TButton*, const char*> names[] = {
      {OpnBtn1, "OpnBtn1"}, {InternetBtn1, "InternetBtn1"}, {PlayBtn, "PlayBtn"},
      {StopBtn, "StopBtn"}, {StepFrwdBtn, "StepFrwdBtn"},   {SaveBtn, "SaveBtn"},
      {SendBtn, "SendBtn"}, {MenuBtn, "MenuBtn"},           {HelpBtn, "HelpBtn"}};
  // The object names are what findChild and the styles look the buttons up by.
  for (const auto& [button, name] : names) button->setObjectName(QLatin1String(name));
  // Every resize of the tool bar lays the buttons out again.
  OnResize(ToolBar1, [this] { LayoutToolBar(); });
}

// At the design width and wider the buttons keep their places, with Menu and Help anchored
// to the right. Narrower, every button shrinks alike, never below its text, so that none
// covers another.
void TMain1::LayoutToolBar() {
  std::vector<TButton*> left = {OpnBtn1, InternetBtn1, PlayBtn, StopBtn, StepFrwdBtn};
  left.insert(left.end(), FSpeedButtons.begin(), FSpeedButtons.end());
  left.insert(left.end(), {SaveBtn, SendBtn});
  const std::vector<TButton*> right = {MenuBtn, HelpBtn};
  // The design rectangles are recorded once, at the first layout, before any resize has moved a
  // button; every later layout scales from them.
  if (FToolBarDesign.empty())
    for (TButton* button : ToolBar1->findChildren<TButton*>()) FToolBarDesign[button] = button->geometry();
  const int width = ToolBar1->width();
  // From the design width up, the left group keeps its design places and Menu and Help move with
  // the right edge.
  if (width >= kClientWidth) {
    for (TButton* button : left) button->setGeometry(FToolBarDesign[button]);
    MenuBtn->setGeometry(width - kMenuBtnRight, kButtonTop, FToolBarDesign[MenuBtn].width(), kButtonHeight);
    HelpBtn->setGeometry(width - kHelpBtnRight, kButtonTop, FToolBarDesign[HelpBtn].width(), kButtonHeight);
    return;
  }
  constexpr int kMargin = 4;
  constexpr int kGap = 3;
  constexpr int kTextPadding = 10;
  std::vector<TButton*> all = left;
  all.insert(all.end(), right.begin(), right.end());
  // The width left for buttons after both margins, the gaps between them and two extra gaps; with
  // 13 buttons at width 600, room is 600 - 8 - 36 - 6 = 550.
  const int room = width - 2 * kMargin - kGap * (static_cast<int>(all.size()) - 1) - kGap * 2;
  std::map<TButton*, int> widths;
  // Each width is the larger of the text plus padding and the design width times scale; the lambda
  // returns their sum.
  const auto fit = [&](double scale) {
    int total = 0;
    for (TButton* button : all) {
      const int text = button->fontMetrics().horizontalAdvance(button->text()) + kTextPadding;
      widths[button] = std::max(text, static_cast<int>(FToolBarDesign[button].width() * scale));
      total += widths[button];
    }
    return total;
  };
  // The largest common scale that fits (the texts may not let any fit).
  double low = 0, high = 1;
  // Twenty halvings of the range 0 to 1: low only ever takes a scale that fits. When the texts
  // alone exceed room, low stays at 0 and every button just fits its text.
  for (int step = 0; step < 20; ++step) {
    const double middle = (low + high) / 2;
    (fit(middle) <= room ? low : high) = middle;
  }
  // The last call may have been for a scale that did not fit, so the widths are computed again for
  // low.
  fit(low);
  int x = kMargin;
  for (TButton* button : left) {
    button->setGeometry(x, kButtonTop, widths[button], kButtonHeight);
    x += widths[button] + kGap;
  }
  int end = width - kMargin;
  // Menu and Help are placed from the right edge leftward, Help outermost, and never start left of
  // the end of the left group.
  for (auto it = right.rbegin(); it != right.rend(); ++it) {
    end -= widths[*it];
    (*it)->setGeometry(std::max(end, x), kButtonTop, widths[*it], kButtonHeight);
    end -= kGap;
  }
}

void TMain1::CreatePages() {
  TabControl1 = new TTabControl({163, 163, 163, 163, 166}, 28, Splitter1);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  TabControl1->setTabPosition(QTabWidget::North);
  TabControl1->setMinimumHeight(20);
  TabControl1->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { left: 5px; }"));
  // Page order follows what each page needs: the capture page takes the view and picture pane made
  // above, and the options page the sharing page.
  OpenPage = new TOpenPage(kClientWidth);
  TabItem1 = OpenPage;
  Favorites = new TFavoritesPage(FDialogs);
  TabItem2 = Favorites;
  History = new THistoryPage(FDialogs);
  TabItem3 = History;
  CapturePage = new TCapturePage(FDialogs, Velloran1, *VelloranControl1, *Image2);
  TabItem4 = CapturePage;
  SharingPage = new TSharingPage(FDialogs, Sharing, TethMangr1, TetheringAppProfile1);
  OptionsPage = new TOptionsPage(FDialogs, *SharingPage);
  TabItem5 = OptionsPage;
  // These tab texts, trailing spaces included, are what ActivePageText returns and what the help
  // topics' Page names must equal.
  TabControl1->addTab(TabItem1, QStringLiteral("Open  "));
  TabControl1->addTab(TabItem2, QStringLiteral("Favorites  "));
  TabControl1->addTab(TabItem3, QStringLiteral("History  "));
  TabControl1->addTab(TabItem4, QStringLiteral("Capture / Sent"));
  TabControl1->addTab(TabItem5, QStringLiteral("Options"));

  OpenPage->OpenAddress = [this](const QString& typed) { OpenTypedAddress(typed); };
  // Anchored to the right and bottom of the page area; the vertical rule is FormResize's.
  OnResize(TabControl1, [this] { OpenPage->AnchorClose(TabControl1->width(), TabControl1->height()); });
  // The flag is true only for Favorites, telling PlayListRow which list the row came from.
  Favorites->PlayRow = [this](const QString& path) { PlayListRow(path, true); };
  History->PlayRow = [this](const QString& path) { PlayListRow(path, false); };
  // The chained assignment gives both pages the same callback, which refits the grid columns after
  // a sort.
  Favorites->Sorted = History->Sorted = [this] { SetGridColumnWidths(); };
  // Built at each call, so it follows ROOTPATH as FormCreate set it.
  CapturePage->SnapshotFile = [this] { return ROOTPATH + FILE_DELIM + QStringLiteral("a.bmp"); };
  CapturePage->SendPicture = [this] { SharingPage->SendBtn2Click(); };
  ConnectSharingPage();
  ConnectOptionsPage();
}

void TMain1::CreateMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  mnuEditDesc = PopupMenu1->addAction(QStringLiteral("Edit Description"));
  PopupMenu1->addSeparator();
  MnuDelete = PopupMenu1->addAction(QStringLiteral("Delete"));
  mnuDelAll = PopupMenu1->addAction(QStringLiteral("Delete All"));
  PopupMenu1->addSeparator();
  MenuItem2 = PopupMenu1->addAction(QStringLiteral("Sort by Name"));
  MenuItem3 = PopupMenu1->addAction(QStringLiteral("Sort by Date"));
  PopupMenu1->addSeparator();
  CreateTracksMenu();
  PopupMenu1->addMenu(TracksMenu);
  PopupMenu1->addSeparator();
  mnuHelp = PopupMenu1->addAction(QStringLiteral("Help"));
}

void TMain1::ConnectHandlers() {
  // Every handler goes through Guarded, so an exception becomes a notice instead of leaving the
  // slot.
  connect(OpnBtn1, &QPushButton::clicked, this, Guarded(this, &TMain1::OpnBtn1DblClick));
  connect(InternetBtn1, &QPushButton::clicked, this, Guarded(this, &TMain1::InternetBtn1Click));
  connect(PlayBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::PlayBtnClick));
  connect(StopBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::StopBtnClick));
  connect(StepFrwdBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::StepFrwdBtnClick));
  connect(SaveBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::SaveBtnClick));
  // Send goes straight to the sharing page, which CreateControls has made by the time this runs.
  connect(SendBtn, &QPushButton::clicked, this, Guarded(SharingPage, &TSharingPage::SendBtnClick));
  connect(MenuBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::MenuBtn2Click));
  connect(HelpBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::HelpBtnClick));
  connect(OpenPage->CloseBtn(), &QPushButton::clicked, this, Guarded(this, &TMain1::CloseBtnClick));

  connect(OpenPage->TrackBar1(), &TTrackBar::Change, this, Guarded(this, &TMain1::TrackBar1Change));
  connect(OpenPage->TrackBar2(), &TTrackBar::Change, this, Guarded(this, &TMain1::TrackBar2Change));
  // Refreshes the time display while the position bar is being dragged.
  connect(OpenPage->TrackBar1(), &QSlider::sliderMoved, this, Guarded(this, &TMain1::UpdateTimeDisplay));
  OnDoubleClick(VelloranControl1, [this] { ToggleFullScreen(); });
  InstallShortcuts(*this);
  connect(Timer1, &QTimer::timeout, this, Guarded(this, &TMain1::Timer1Timer));
  connect(Timer2, &QTimer::timeout, this, Guarded(this, &TMain1::Timer2Timer));
  connect(TabControl1, &QTabWidget::currentChanged, this, Guarded(this, &TMain1::TabControl1Change));

  for (QTableView* grid : {Favorites->Grid(), History->Grid()}) {
    // The same menu serves both grids, opened at the click mapped from viewport to screen
    // coordinates; Qt emits this signal only for widgets whose context menu policy is
    // CustomContextMenu.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint& at) { PopupMenu1->popup(grid->viewport()->mapToGlobal(at)); });
  }
  connect(mnuEditDesc, &QAction::triggered, this, Guarded(this, &TMain1::mnuEditDescClick));
  connect(MnuDelete, &QAction::triggered, this, Guarded(this, &TMain1::MnuDeleteClick));
  connect(mnuDelAll, &QAction::triggered, this, Guarded(this, &TMain1::mnuDelAllClick));
  connect(MenuItem2, &QAction::triggered, this, Guarded(this, &TMain1::MenuItem2Click));
  connect(MenuItem3, &QAction::triggered, this, Guarded(this, &TMain1::MenuItem3Click));
  // The menu's Help item runs the same handler as the Help button.
  connect(mnuHelp, &QAction::triggered, this, Guarded(this, &TMain1::HelpBtnClick));
}

}  // namespace velloran
