/*
 * Help window showing slices of one fixed text. HelpText builds the lines once, kTopics maps each
 * topic to a main window page name and a line range, and ShowTopic copies one range into the
 * read-only Memo1. Each show picks the topic of the main window's active page, places the window
 * beside the main window and opens any http or https MakerPages. The contents list, Previous and
 * Next move through topics by list row, where row r is topic r + 1.
 */
#include "helpwin.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "controls.h"
#include "errorreport.h"
#include "mainmedia.h"
#include "shortcuts.h"

namespace velloran {

namespace {

// First and Last are inclusive indices into HelpText; a negative Last means through the text's
// last line. Row is the topic's text in the contents list.
struct TTopic {
  const char* Row;
  const char* Page;  // the main window's page that opens this topic
  int First;
  int Last;
};

// Order matters: entry i is topic i + 1 and list row i. Page must equal the tab text exactly,
// trailing spaces included, or that page opens no topic.
constexpr std::array<TTopic, THelpWin1::kTopicCount> kTopics{{
    {"Media Player", "Open  ", 0, 14},
    {"Favorites", "Favorites  ", 15, 23},
    {"History", "History  ", 24, 30},
    {"Capture/Share", "Capture / Sent", 31, 39},
    {"Options", "Options", 40, 46},
    {"Keyboard", "", 48, -1},  // the last line is the text's last
}};

}  // namespace

// Built once, at the first call; the ranges in kTopics index this combined list, so adding or
// removing a fixed line shifts every range after it.
const QStringList& HelpText() {
  // Short lines: the window is 303 pixels wide.
  static const QStringList text = {
      // 0-14: Media Player
      QStringLiteral("Quillmere Media Player"),
      QString(),
      QStringLiteral("Quillmere Media Player plays videos"),
      QStringLiteral("and music, and keeps your favorites and"),
      QStringLiteral("a history of everything you played."),
      QStringLiteral("It plays MP3, MP4, WMA, WMV, WAV, MID"),
      QStringLiteral("and AVI files. Open chooses one file or"),
      QStringLiteral("several; several play one after another."),
      QStringLiteral("Stop pauses the file; Play carries on."),
      QStringLiteral("For the Internet, press Internet, type or"),
      QStringLiteral("paste the address and press Enter."),
      QStringLiteral("Save keeps the playing file in Favorites;"),
      QStringLiteral("every new file you play goes to History."),
      QStringLiteral("Slower and Faster change the speed."),
      QString(),
      // 15-23: Favorites
      QStringLiteral("Favorites"),
      QString(),
      QStringLiteral("Favorites keeps the files you play often."),
      QStringLiteral("Press Save while a file plays to add it."),
      QStringLiteral("The list is on the Favorites page."),
      QStringLiteral("Double-click a row to play it again."),
      QStringLiteral("Right-click the list to delete one file"),
      QStringLiteral("or all, or to sort by name or date added."),
      QString(),
      // 24-30: History
      QStringLiteral("History"),
      QString(),
      QStringLiteral("History lists every file you played."),
      QStringLiteral("Double-click a row to play it again."),
      QStringLiteral("Right-click the list to delete one file"),
      QStringLiteral("or all, or to sort by name or date added."),
      QString(),
      // 31-39: Capture/Share
      QStringLiteral("Capture/Share"),
      QString(),
      QStringLiteral("Capture takes a picture of the video;"),
      QStringLiteral("Save writes it to disk and Send sends it"),
      QStringLiteral("to a user on the LAN running this program."),
      QStringLiteral("Choose users on the Options page; they"),
      QStringLiteral("must be on the same network. Send on the"),
      QStringLiteral("top toolbar sends the whole media file."),
      QString(),
      // 40-46: Options
      QStringLiteral("Options"),
      QString(),
      QStringLiteral("Pick a style (theme), the users on the LAN"),
      QStringLiteral("to send media, photos or snapshots to,"),
      QStringLiteral("the folder for received files (Downloads"),
      QStringLiteral("in the program's folder) and grid colour."),
      QString(),
      // 47
      QString(),
  };
  // The keyboard lines are appended right after the 48 fixed lines (0 to 47), which is why the
  // Keyboard topic starts at 48 and runs to the end.
  static const QStringList withKeys = [] {
    // 48-: Keyboard, from the window's table of keys.
    QStringList lines = text;
    lines << QStringLiteral("Keyboard") << QString() << ShortcutHelpLines()
          << QStringLiteral("Double-click the picture: full screen.")
          << QStringLiteral("Mouse wheel on the picture: volume.") << QString();
    return lines;
  }();
  return withKeys;
}

THelpWin1::THelpWin1(TMain1& main) : FMain(main) {
  setWindowTitle(QStringLiteral("Quillmere Media Player Help"));
  resize(303, 400);
  // Replaceable, so that FormShow's page opening can be redirected; by default it goes to the
  // desktop's URL handler.
  OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  ToolBar1 = new QWidget(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setFixedHeight(40);
  PreviousBtn = new TButton(ToolBar1, QStringLiteral("Previous"), QString(), {6, 10, 80, 22});
  NextBtn = new TButton(ToolBar1, QStringLiteral("Next"), QString(), {112, 10, 80, 22});
  ContentBtn = new TButton(ToolBar1, QStringLiteral("Contents"), QString(), {214, 10, 80, 22});
  PreviousBtn->setObjectName(QStringLiteral("PreviousBtn"));
  NextBtn->setObjectName(QStringLiteral("NextBtn"));
  ContentBtn->setObjectName(QStringLiteral("ContentBtn"));
  root->addWidget(ToolBar1);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  root->addWidget(Memo1, 1);

  // A child of Memo1, the contents panel floats over the text instead of taking layout space;
  // Contents toggles it.
  Panel1 = new QFrame(Memo1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setGeometry(8, 250, 132, 112);  // every topic's row without scrolling
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  ListBox1 = new QListWidget(Panel1);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  for (const TTopic& topic : kTopics) ListBox1->addItem(QString::fromLatin1(topic.Row));
  panelLayout->addWidget(ListBox1);
  Panel1->hide();

  // A copy of the whole text; ShowTopic reads only from Memo2.
  Memo2 = HelpText();

  connect(PreviousBtn, &QPushButton::clicked, this, Guarded(this, &THelpWin1::PreviousBtnClick));
  connect(NextBtn, &QPushButton::clicked, this, Guarded(this, &THelpWin1::NextBtnClick));
  connect(ContentBtn, &QPushButton::clicked, this, Guarded(this, &THelpWin1::ContentBtnClick));
  // The list and the editor receive their mouse events on their viewports, so the double-clicks
  // are watched there.
  OnDoubleClick(ListBox1->viewport(), [this] { ListBox1DblClick(); });
  OnDoubleClick(Memo1->viewport(), [this] { Memo1DblClick(); });

  // Places the window 10 pixels right of and 10 above the main window's corner; KeepOnScreen
  // corrects this on show.
  FormCreate();
}

void THelpWin1::FormCreate() { move(FMain.x() + 10, FMain.y() - 10); }

void THelpWin1::FormShow() {
  KeepOnScreen();
  // Again once shown: the windowing system may place a window that is being mapped itself.
  QTimer::singleShot(0, this, [this] { RunGuarded([this] { KeepOnScreen(); }); });
  // The list starts at row 0 on every show whatever topic is picked below, and Previous and Next
  // step from that row.
  ListBox1->setCurrentRow(0);
  const QString page = FMain.ActivePageText();
  int topic = 0;
  for (int i = 0; i < kTopicCount; ++i) {
    if (page == QLatin1String(kTopics[static_cast<size_t>(i)].Page)) topic = i + 1;
  }
  ShowTopic(topic);
  for (const QString& address : MakerPages) {
    const QUrl url(address);
    // Other schemes, and text that does not parse as a URL, are skipped silently.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) continue;
    try {
      // Each page is opened on its own, so one that throws does not stop the others or the show.
      if (OpenUrl) OpenUrl(url);
    } catch (...) {
      // A page that cannot be opened is of no concern to the help.
    }
  }
}

// Beside the main window (right of it, else left of it) where it fits, so that it covers
// neither the tool bar nor the picture; never partly off the screen.
void THelpWin1::KeepOnScreen() {
  const QScreen* screen = FMain.screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect main = FMain.frameGeometry();
  const QRect frame = frameGeometry();
  // The window stays where it is horizontally unless a side fits. Example: area right 1919, main
  // right 1200, help width 303: 1503 fits, so x becomes 1201.
  int x = frame.x();
  if (main.right() + frame.width() <= area.right())
    x = main.right() + 1;
  else if (main.left() - frame.width() >= area.left())
    x = main.left() - frame.width();
  // The max keeps the clamp's upper bound at least the lower one, so a window wider than the
  // screen is pinned to its left edge.
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() - frame.width() + 1));
  // The top lines up with the main window's top, pulled back inside the screen when it would run
  // off the bottom.
  const int y = std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1));
  // Moves by the difference from the frame's corner, so the frame lands at (x, y); when it already
  // does, nothing moves.
  if (x != frame.x() || y != frame.y()) move(pos() + QPoint(x - frame.x(), y - frame.y()));
}

void THelpWin1::ShowTopic(int k) {
  Memo1->clear();
  // k from 1 to kTopicCount picks an entry; anything else leaves the memo cleared.
  if (k < 1 || k > kTopicCount) return;
  const TTopic& topic = kTopics[static_cast<size_t>(k - 1)];
  const int last = topic.Last < 0 ? static_cast<int>(Memo2.size()) - 1 : topic.Last;
  // Bounded by Memo2's size too, so a range reaching past the end stops at the last line.
  for (int line = topic.First; line <= last && line < Memo2.size(); ++line) Memo1->appendPlainText(Memo2[line]);
}

void THelpWin1::FormResize() {
  // Contents keeps 30 pixels from the right edge; Next sits 10 pixels left of centre. At width 303
  // with 80-pixel buttons, Contents goes to 193 and Next to 101.
  ContentBtn->move(width() - ContentBtn->width() - 30, ContentBtn->y());
  NextBtn->move(width() / 2 - NextBtn->width() / 2 - 10, NextBtn->y());
}

void THelpWin1::ListBox1DblClick() {
  const int row = ListBox1->currentRow();
  if (row >= 0) ShowTopic(row + 1);
}

void THelpWin1::NextBtnClick() {
  const int row = ListBox1->currentRow();
  // Nothing happens on the last row or with no row; row r shows topic r + 1, so the next row shows
  // topic r + 2.
  if (row < 0 || row >= ListBox1->count() - 1) return;
  ListBox1->setCurrentRow(row + 1);
  ShowTopic(row + 2);
}

void THelpWin1::PreviousBtnClick() {
  const int row = ListBox1->currentRow();
  // Nothing happens on the first row; the previous row, r - 1, is topic r.
  if (row <= 0) return;
  ListBox1->setCurrentRow(row - 1);
  ShowTopic(row);
}

void THelpWin1::ContentBtnClick() {
  // isHidden tells whether the panel itself was hidden, independent of whether the window is
  // visible.
  if (!Panel1->isHidden()) {
    Panel1->hide();
    ContentBtn->setText(QStringLiteral("Contents"));
  } else {
    ContentBtn->setText(QStringLiteral("Contents Off"));
    Panel1->show();
  }
  // Wide enough for its text, anchored to the right edge.
  ContentBtn->resize(std::max(80, ContentBtn->sizeHint().width()), ContentBtn->height());
  FormResize();
}

void THelpWin1::Memo1DblClick() {
  QFont font = Memo1->font();
  // A font set in pixels reports a point size of -1, so its pixel size grows instead; each
  // double-click adds one unit.
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() + 1);
  } else {
    font.setPixelSize(font.pixelSize() + 1);
  }
  Memo1->setFont(font);
}

void THelpWin1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events from the window system, such as a restore from minimized, are spontaneous; only
  // show() runs FormShow and so reopens MakerPages.
  if (!event->spontaneous()) RunGuarded([this] { FormShow(); });
}

void THelpWin1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RunGuarded([this] { FormResize(); });
}

void THelpWin1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

}  // namespace velloran
