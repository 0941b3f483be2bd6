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
#include "shortcuts.h"
#include "speeds.h"
#include "styles.h"

namespace velloran {

namespace {

constexpr int kClientWidth = 845;
constexpr int kClientHeight = 672;
constexpr int kToolBarHeight = 40;
constexpr int kSplitterHeight = 9;
constexpr int kPagesHeight = 236;  // the Options page's rows with the password warning
constexpr int kStatusBarHeight = 26;
constexpr int kButtonTop = 10;
constexpr int kButtonHeight = 22;
constexpr int kStyleListWidth = 341;
// Distance of the top-right anchored buttons to the tool bar's right edge.
constexpr int kMenuBtnRight = kClientWidth - 688;
// Help's design left edge is 771, so on a tool bar 1000 wide it sits at 1000 − 74 = 926, and Menu
// at 1000 − 157 = 843.
constexpr int kHelpBtnRight = kClientWidth - 771;

// Every tool bar button shares the same top and height; only x and width differ.
QRect ToolButtonRect(int x, int width) { return {x, kButtonTop, width, kButtonHeight}; }

// The parent owns the returned label; whatever horizontal alignment is passed, the text is also
// centred vertically.
QLabel* NewLabel(QWidget* parent, const QString& text, QRect geometry, Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

}  // namespace

// The video view and picture pane must exist before CreatePages, which hands them to the capture
// page. The splitter must exist before it too, since it parents the tab control.
void TMain1::CreateControls() {
  setWindowTitle(QStringLiteral("Quillmere Media Player"));
  resize(kClientWidth, kClientHeight);

  // With no margins or spacing, the tool bar, splitter and status bar add up to the client height
  // used for the splitter's first sizes.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  CreateToolBar();
  root->addWidget(ToolBar1);

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(kSplitterHeight);
  Splitter1->setChildrenCollapsible(false);

  Layout1 = new QWidget(Splitter1);
  Layout1->setObjectName(QStringLiteral("Layout1"));
  // The video view and the picture pane both take cell 0,0 and overlap; the pane starts hidden so
  // that the video shows.
  auto* stack = new QGridLayout(Layout1);
  stack->setContentsMargins(0, 0, 0, 0);
  VelloranControl1 = new TAVView(Layout1);
  VelloranControl1->setObjectName(QStringLiteral("VelloranControl1"));
  VelloranControl1->SetDisableInterpolation(true);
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
  // Extra height from a resize goes to the video area, while the pages keep theirs.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // The video area gets 672 − 40 − 9 − 236 − 26 = 361 pixels and the pages 236.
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

  // Neither timer is started here. Timer1 (200 ms) drives Timer1Timer, which moves the position
  // bar. Timer2 (2 s) drives the queue check in Timer2Timer, whose still-position test counts on
  // ticks 2 s apart.
  Timer1 = new QTimer(this);
  Timer1->setInterval(200);
  Timer2 = new QTimer(this);
  Timer2->setInterval(2000);

  CreateMenu();
  CreateFullScreenOverlay();
}

void TMain1::CreateToolBar() {
  ToolBar1 = new QWidget(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setFixedHeight(kToolBarHeight);
  OpnBtn1 = new TButton(ToolBar1, QStringLiteral("Open"), QStringLiteral("Open Video, Music or Picture File"),
                        ToolButtonRect(6, 65));
  InternetBtn1 = new TButton(ToolBar1, QStringLiteral("Internet"),
                             QStringLiteral("Open Video, Music or Picture File on the Internet"), ToolButtonRect(76, 75));
  PlayBtn = new TButton(ToolBar1, QStringLiteral("Play"), QStringLiteral("Play Multimedia File"), ToolButtonRect(156, 65));
  StopBtn = new TButton(ToolBar1, QStringLiteral("Stop"), QStringLiteral("Stop Multimedia File Playing"),
                        ToolButtonRect(226, 65));
  StepFrwdBtn = new TButton(ToolBar1, QStringLiteral("Step Next"), QStringLiteral("Step through Multimedia File"),
                            ToolButtonRect(296, 80));
  // Speed entries without a button name get no button. Each button made here is wired at once,
  // since ConnectHandlers only knows the fixed buttons.
  for (const TSpeed& speed : Speeds()) {
    if (speed.Button == nullptr) continue;
    auto* button = new TButton(ToolBar1, QString::fromUtf8(speed.Caption), QString::fromUtf8(speed.Hint),
                               ToolButtonRect(speed.Left, speed.Width));
    button->setObjectName(QLatin1String(speed.Button));
    connect(button, &QPushButton::clicked, this, [this, &speed] { RunGuarded([&] { SpeedBtnClick(speed); }); });
    FSpeedButtons.push_back(button);
  }
  // Slow and Fast are found by object name among the speed buttons; either stays null if no speed
  // entry carries that name.
  SlowBtn = ToolBar1->findChild<TButton*>(QStringLiteral("SlowBtn"));
  FastBtn = ToolBar1->findChild<TButton*>(QStringLiteral("FastBtn"));
  SaveBtn = new TButton(ToolBar1, QStringLiteral("Save"), QStringLiteral("Save Multimedia File"), ToolButtonRect(539, 65));
  SendBtn = new TButton(ToolBar1, QStringLiteral("Send"), QStringLiteral("Send Multimedia File to User on LAN"),
                        ToolButtonRect(609, 65));
  SendBtn->setEnabled(false);
  MenuBtn = new TButton(ToolBar1, QStringLiteral("Menu"), QString(), ToolButtonRect(688, 77));
  HelpBtn = new TButton(ToolBar1, QStringLiteral("Help"), QStringLiteral("Help with Mulimedia Player"),
                        ToolButtonRect(771, 65));
  // The fixed buttons get their object names here, from one table; the speed buttons got theirs in
  // the loop above.
  const std::pair<TButton*, const char*> names[] = {
      {OpnBtn1, "OpnBtn1"}, {InternetBtn1, "InternetBtn1"}, {PlayBtn, "PlayBtn"}, {StopBtn, "StopBtn"},
      {StepFrwdBtn, "StepFrwdBtn"}, {SaveBtn, "SaveBtn"},
      {SendBtn, "SendBtn"}, {MenuBtn, "MenuBtn"}, {HelpBtn, "HelpBtn"}};
  for (const auto& [button, name] : names) button->setObjectName(QLatin1String(name));
  // Every resize of the tool bar lays its buttons out again.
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
  // The first layout records each button's creation geometry as its design place. Later layouts
  // start from these, never from the shrunken sizes.
  if (FToolBarDesign.empty())
    for (TButton* button : ToolBar1->findChildren<TButton*>()) FToolBarDesign[button] = button->geometry();
  const int width = ToolBar1->width();
  // At 845 or wider, the left buttons go back to their design rectangles, and Menu and Help keep
  // their design widths, anchored right.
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
  // This is the width left for the buttons after the margins, the gaps between buttons and two
  // gaps of slack. With two speed buttons (11 in all) on a bar 600 wide: 600 − 8 − 30 − 6 = 556.
  const int room = width - 2 * kMargin - kGap * (static_cast<int>(all.size()) - 1) - kGap * 2;
  std::map<TButton*, int> widths;
  // Gives each button its design width times scale, but never less than its text plus padding; it
  // stores each width in widths and returns their sum.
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
  // Twenty halvings of [0, 1] pin the scale to about a millionth, and low only ever takes a scale
  // that fitted. If even the text widths exceed room, low stays 0, each button is as narrow as its
  // text, and the row may overrun the bar.
  for (int step = 0; step < 20; ++step) {
    const double middle = (low + high) / 2;
    (fit(middle) <= room ? low : high) = middle;
  }
  // The last probe may have been a scale that did not fit, so widths are computed again for low.
  fit(low);
  int x = kMargin;
  for (TButton* button : left) {
    button->setGeometry(x, kButtonTop, widths[button], kButtonHeight);
    x += widths[button] + kGap;
  }
  int end = width - kMargin;
  // Help is placed first, against the right margin, then Menu to its left. Neither moves left of
  // where the left-hand row ends, so on overrun they spill to the right rather than cover that
  // row.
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
  OpenPage = new TOpenPage(kClientWidth);
  TabItem1 = OpenPage;
  Favorites = new TFavoritesPage(FDialogs);
  TabItem2 = Favorites;
  History = new THistoryPage(FDialogs);
  TabItem3 = History;
  CapturePage = new TCapturePage(FDialogs, Velloran1, *VelloranControl1, *Image2);
  TabItem4 = CapturePage;
  TabItem5 = new QWidget;
  // The order of these tabs gives their indices; Timer1Timer compares the current page with
  // TabItem1 to decide whether to move the position bar.
  TabControl1->addTab(TabItem1, QStringLiteral("Open  "));
  TabControl1->addTab(TabItem2, QStringLiteral("Favorites  "));
  TabControl1->addTab(TabItem3, QStringLiteral("History  "));
  TabControl1->addTab(TabItem4, QStringLiteral("Capture / Sent"));
  TabControl1->addTab(TabItem5, QStringLiteral("Options"));

  // The page callbacks route typed addresses, row plays, sorts and capture requests back to the
  // window's handlers.
  OpenPage->OpenAddress = [this](const QString& typed) { OpenTypedAddress(typed); };
  // Anchored to the right and bottom of the page area; the vertical rule is FormResize's.
  OnResize(TabControl1, [this] { OpenPage->AnchorClose(TabControl1->width(), TabControl1->height()); });
  // Favorites plays a row with true and History with false; both go through PlayListRow.
  Favorites->PlayRow = [this](const QString& path) { PlayListRow(path, true); };
  History->PlayRow = [this](const QString& path) { PlayListRow(path, false); };
  // Both pages share one callback, which reapplies the grid column widths after a sort.
  Favorites->Sorted = History->Sorted = [this] { SetGridColumnWidths(); };
  // Each snapshot from the capture page goes to the same file, a.bmp under ROOTPATH.
  CapturePage->SnapshotFile = [this] { return ROOTPATH + FILE_DELIM + QStringLiteral("a.bmp"); };
  CapturePage->SendPicture = [this] { SendBtn2Click(); };
  CreateOptionsPage();
}

// "Options": the style list on the left, Panel1 over the rest.
void TMain1::CreateOptionsPage() {
  auto* options = new QHBoxLayout(TabItem5);
  options->setContentsMargins(0, 0, 0, 0);
  options->setSpacing(0);
  // The list starts at its full width; LayoutOptionsPage narrows it on smaller pages.
  ListBox1 = new QListWidget(TabItem5);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setFixedWidth(kStyleListWidth);
  ListBox1->addItems(StyleNames());
  Panel1 = new QFrame(TabItem5);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  options->addWidget(ListBox1);
  options->addWidget(Panel1, 1);
  Label2 = NewLabel(Panel1, QStringLiteral("Connect to Mobile Device for Photo Transfer"), {42, 4, 420, 20}, Qt::AlignHCenter);
  CMBUSERS = new TPeerBox(Panel1);
  CMBUSERS->setObjectName(QStringLiteral("CMBUSERS"));
  CMBUSERS->setGeometry(22, 26, 172, 22);
  CMBUSERS->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  CMBUSERS->setMinimumContentsLength(16);
  CMBUSERS->setToolTip(QStringLiteral("List of Users on LAN to share Photos and Photo Albums"));
  ConnectBtn = new TButton(Panel1, QStringLiteral("Connect"), QStringLiteral("Look for other users on the network"),
                           {277, 26, 65, 22});
  ConnectBtn->setObjectName(QStringLiteral("ConnectBtn"));
  Label9 = NewLabel(Panel1, QStringLiteral("Local User"), {36, 50, 285, 20});
  Edit6 = new QLineEdit(Panel1);
  Edit6->setObjectName(QStringLiteral("Edit6"));
  Edit6->setGeometry(36, 70, 285, 22);
  Label4 = NewLabel(Panel1, QStringLiteral("Save Received  Files in Folder: "), {0, 102, 160, 34}, Qt::AlignRight);
  Label4->setWordWrap(true);
  Edit2 = new QLineEdit(Panel1);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setGeometry(164, 108, 331, 22);
  Edit2->setToolTip(QStringLiteral("Double Click to Find Folder"));
  Label14 = NewLabel(Panel1, QStringLiteral("Grid Color"), {390, 50, 103, 20});
  CMBGRIDCLR = new QComboBox(Panel1);
  CMBGRIDCLR->setObjectName(QStringLiteral("CMBGRIDCLR"));
  CMBGRIDCLR->setGeometry(390, 70, 103, 22);
  // Each colour name Qt knows becomes an item, with a swatch icon, the name as text and the QColor
  // as item data.
  for (const QString& name : QColor::colorNames())
    CMBGRIDCLR->addItem(ColourSwatch(QColor(name)), name, QColor(name));
  // Setting the default here emits currentIndexChanged only to what is connected at this point;
  // CMBGRIDCLRChange is hooked up in ConnectHandlers.
  CMBGRIDCLR->setCurrentText(QStringLiteral("springgreen"));
  CreatePasswordField();
  // Each resize of the Options page runs LayoutOptionsPage again.
  OnResize(TabItem5, [this] { LayoutOptionsPage(); });
  Label2->setObjectName(QStringLiteral("Label2"));
  Label9->setObjectName(QStringLiteral("Label9"));
  Label4->setObjectName(QStringLiteral("Label4"));
  Label14->setObjectName(QStringLiteral("Label14"));
}

// The sharing password, masked unless "Show" is ticked; it takes effect on Save.
void TMain1::CreatePasswordField() {
  Label15 = NewLabel(Panel1, QStringLiteral("Sharing Password: "), {0, 142, 160, 20}, Qt::AlignRight);
  Label15->setObjectName(QStringLiteral("Label15"));
  LanPasswordEdit = new QLineEdit(Panel1);
  LanPasswordEdit->setObjectName(QStringLiteral("LanPasswordEdit"));
  LanPasswordEdit->setGeometry(164, 140, 160, 22);
  LanPasswordEdit->setEchoMode(QLineEdit::Password);
  LanPasswordEdit->setToolTip(QStringLiteral("Devices pair only when both use the same password"));
  ShowPasswordBox = new QCheckBox(QStringLiteral("Show"), Panel1);
  ShowPasswordBox->setObjectName(QStringLiteral("ShowPasswordBox"));
  ShowPasswordBox->setGeometry(330, 140, 70, 22);
  // Only the echo mode changes; the text stays the same either way.
  connect(ShowPasswordBox, &QCheckBox::toggled, this, [this](bool shown) {
    LanPasswordEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  LanPasswordWarning = NewLabel(Panel1, QString(), {36, 166, 459, 34}, Qt::AlignLeft | Qt::AlignTop);
  LanPasswordWarning->setObjectName(QStringLiteral("LanPasswordWarning"));
  LanPasswordWarning->setWordWrap(true);
  LanPasswordWarning->hide();
  // ShowLanPasswordWarning runs on every change of the password text; until then the warning label
  // stays empty and hidden.
  connect(LanPasswordEdit, &QLineEdit::textChanged, this, [this] { ShowLanPasswordWarning(); });
}

// At the design width the Options page keeps its places. Narrower, the style list gives up
// room first (down to its names), then the wide fields shrink and the colour box moves in.
void TMain1::LayoutOptionsPage() {
  constexpr int kPanelDesignWidth = 500;
  constexpr int kMinStyleListWidth = 170;
  constexpr int kEdge = 4;
  const int page = TabItem5->width();
  // The list takes whatever the page has beyond the panel's 500 pixels, held between 170 and 341.
  // A page of 841 keeps 341, 700 gives 200, and 600 gives 170.
  ListBox1->setFixedWidth(std::clamp(page - kPanelDesignWidth, kMinStyleListWidth, kStyleListWidth));
  // This is the width left for the panel, or 0 when the list alone fills the page.
  const int panel = std::max(page - ListBox1->width(), 0);
  Label2->setGeometry(0, 4, std::min(panel, 504), 20);
  // The colour box stays at 390 while it fits, and otherwise moves left to keep 4 pixels to the
  // panel's edge. With a box 103 wide, a panel of 430 puts it at 323.
  const int colourX = std::min(390, panel - CMBGRIDCLR->width() - kEdge);
  Label14->move(colourX, Label14->y());
  CMBGRIDCLR->move(colourX, CMBGRIDCLR->y());
  // The user name label and field stop 6 pixels short of the colour column.
  Label9->resize(std::min(285, colourX - Label9->x() - 6), Label9->height());
  Edit6->resize(std::min(285, colourX - Edit6->x() - 6), Edit6->height());
  Edit2->resize(std::min(331, panel - Edit2->x() - kEdge), Edit2->height());
  // The password field leaves room for the Show box and two edges, never below 0 or above 160, and
  // the box follows the field's right end.
  LanPasswordEdit->resize(std::clamp(panel - LanPasswordEdit->x() - ShowPasswordBox->width() - 2 * kEdge, 0, 160),
                          LanPasswordEdit->height());
  ShowPasswordBox->move(LanPasswordEdit->x() + LanPasswordEdit->width() + kEdge, ShowPasswordBox->y());
  LanPasswordWarning->resize(std::min(459, panel - LanPasswordWarning->x() - kEdge), LanPasswordWarning->height());
  // The peer box takes the row up to Connect, so that a fingerprint shows whole.
  ConnectBtn->move(std::min(431, panel - ConnectBtn->width() - kEdge), ConnectBtn->y());
  // The peer box fills its row from its left edge to 6 pixels before Connect. At the design panel
  // width of 500, Connect sits at 431, so the box is 431 − 6 − 22 = 403 wide.
  CMBUSERS->resize(ConnectBtn->x() - 6 - CMBUSERS->x(), CMBUSERS->height());
}

// One popup menu serves both the Favorites and History grids; ConnectHandlers opens it on either
// grid's context-menu request.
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
  // CreateTracksMenu creates TracksMenu, so it must run before the menu is added here.
  CreateTracksMenu();
  PopupMenu1->addMenu(TracksMenu);
  PopupMenu1->addSeparator();
  mnuHelp = PopupMenu1->addAction(QStringLiteral("Help"));
}

// This uses the controls made in CreateControls, so it can only run after them. Most handlers go
// through Guarded rather than being connected bare.
void TMain1::ConnectHandlers() {
  connect(OpnBtn1, &QPushButton::clicked, this, Guarded(this, &TMain1::OpnBtn1DblClick));
  connect(InternetBtn1, &QPushButton::clicked, this, Guarded(this, &TMain1::InternetBtn1Click));
  connect(PlayBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::PlayBtnClick));
  connect(StopBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::StopBtnClick));
  connect(StepFrwdBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::StepFrwdBtnClick));
  connect(SaveBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::SaveBtnClick));
  connect(SendBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::SendBtnClick));
  connect(MenuBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::MenuBtn2Click));
  connect(HelpBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::HelpBtnClick));
  // The Close button is reached through the Open page's accessor, as are its two track bars.
  connect(OpenPage->CloseBtn(), &QPushButton::clicked, this, Guarded(this, &TMain1::CloseBtnClick));
  connect(ConnectBtn, &QPushButton::clicked, this, Guarded(this, &TMain1::ConnectBtnClick));

  // Change on the position bar seeks, and TrackBar1Change skips it while Tag is set by the timer
  // or SetPositionMax. sliderMoved only updates the time display during a drag.
  connect(OpenPage->TrackBar1(), &TTrackBar::Change, this, Guarded(this, &TMain1::TrackBar1Change));
  connect(OpenPage->TrackBar2(), &TTrackBar::Change, this, Guarded(this, &TMain1::TrackBar2Change));
  connect(OpenPage->TrackBar1(), &QSlider::sliderMoved, this, Guarded(this, &TMain1::UpdateTimeDisplay));
  OnDoubleClick(VelloranControl1, [this] { ToggleFullScreen(); });
  InstallShortcuts(*this);
  connect(Timer1, &QTimer::timeout, this, Guarded(this, &TMain1::Timer1Timer));
  connect(Timer2, &QTimer::timeout, this, Guarded(this, &TMain1::Timer2Timer));
  connect(TabControl1, &QTabWidget::currentChanged, this, Guarded(this, &TMain1::TabControl1Change));

  for (QTableView* grid : {Favorites->Grid(), History->Grid()}) {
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

  connect(ListBox1, &QListWidget::itemClicked, this, Guarded(this, &TMain1::ListBox1ItemClick));
  // The double-click hook sits on the list's viewport, where clicks on its items arrive.
  OnDoubleClick(ListBox1->viewport(), [this] { ListBox1DblClick(); });
  connect(CMBGRIDCLR, &QComboBox::currentIndexChanged, this, Guarded(this, &TMain1::CMBGRIDCLRChange));
  OnDoubleClick(Edit2, [this] { Edit2DblClick(); });
}

}  // namespace velloran
