/*
 * The help window: a read-only text pane shows one topic at a time, taken from a fixed table of
 * help lines, with Previous and Next stepping through topics and a Contents list floating over the
 * pane. Each topic is an inclusive range of indexes into HelpText. ShowTopic takes a 1-based topic
 * number, so list row r belongs to topic r+1. When the program shows the window, it picks the
 * topic from the main window's active page text and passes each http or https address in
 * MakerPages to OpenUrl. Button handlers are wrapped by Guarded, and event handlers by RunGuarded.
 */
#include "helpwin.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "controls.h"
#include "errorreport.h"
#include "mainmedia.h"

namespace velloran {

namespace {

struct TTopic {
  const char* Row;
  const char* Page;  // the main window's page that opens this topic
  int First;
  int Last;
};

// The order of these entries fixes the topic numbers: entry i is topic i+1 and list row i. Page
// must equal the main window's ActivePageText exactly, trailing spaces included, such as "Open  "
// with two spaces. A page that matches no entry leaves topic 0, which shows an empty pane.
constexpr std::array<TTopic, THelpWin1::kTopicCount> kTopics{{
    {"Media Player", "Open  ", 0, 14},
    {"Favorites", "Favorites  ", 15, 23},
    {"History", "History  ", 24, 30},
    {"Capture/Share", "Capture / Sent", 31, 39},
    {"Options", "Options", 40, 46},
}};

}  // namespace

const QStringList& HelpText() {
  static const QStringList text = {
      // 0-14: Media Player
      QStringLiteral("Quillmere Media Player"),
      QString(),
      QStringLiteral("Quillmere Media Player plays videos and music, and keeps a list of"),
      QStringLiteral("your favorites and a history of everything you played."),
      QStringLiteral("It plays MP3, MP4, WMA, WMV, WAV, MID and AVI files."),
      QStringLiteral("Press Open to choose a file, or several files at once:"),
      QStringLiteral("they then play one after the other."),
      QStringLiteral("Stop pauses the file that is playing; Play carries on."),
      QStringLiteral("To play from the Internet, press Internet, type or paste the"),
      QStringLiteral("address into the address field and press Enter."),
      QStringLiteral("Press Save to keep the playing file in Favorites."),
      QStringLiteral("Every new file you play is recorded in History."),
      QStringLiteral("Step Next shows the next picture; Slower and Faster change"),
      QStringLiteral("the speed, and the bar on the left sets the volume."),
      QString(),
      // 15-23: Favorites
      QStringLiteral("Favorites"),
      QString(),
      QStringLiteral("Favorites keeps the files you play often."),
      QStringLiteral("Press Save while a file plays to add it to the list."),
      QStringLiteral("The list is on the Favorites page below the video."),
      QStringLiteral("Double-click a row to play that file again."),
      QStringLiteral("Right-click the list to delete one file or all of them,"),
      QStringLiteral("or to sort it by name or by the date it was added."),
      QString(),
      // 24-30: History
      QStringLiteral("History"),
      QString(),
      QStringLiteral("History lists every file you have played."),
      QStringLiteral("Double-click a row to play that file again."),
      QStringLiteral("Right-click the list to delete one file or all of them,"),
      QStringLiteral("or to sort it by name or by the date it was added."),
      QString(),
      // 31-39: Capture/Share
      QStringLiteral("Capture/Share"),
      QString(),
      QStringLiteral("Capture takes a picture of the video on the Capture / Sent page."),
      QStringLiteral("Save writes that picture to disk; Send sends it to another"),
      QStringLiteral("user on the LAN who runs this program."),
      QStringLiteral("Choose the user on the Options page; both computers must be"),
      QStringLiteral("on the same network."),
      QStringLiteral("Send on the top toolbar sends the whole media file."),
      QString(),
      // 40-46: Options
      QStringLiteral("Options"),
      QString(),
      QStringLiteral("Pick a style (theme) for the program from the list."),
      QStringLiteral("Choose users on the LAN to send media files, photos or snapshots to."),
      QStringLiteral("Received files go to the folder you choose; by default that is"),
      QStringLiteral("the Downloads folder in the program's folder. Grid Color sets the lists' colour."),
      QString(),
      // 47
      QString(),
  };
  return text;
}

// The reference to the main window is kept, so the main window must outlive this one. OpenUrl
// defaults to the desktop's opener and can be replaced before the window is shown.
THelpWin1::THelpWin1(TMain1& main) : FMain(main) {
  setWindowTitle(QStringLiteral("Quillmere Media Player Help"));
  resize(303, 400);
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

  // Panel1 is a child of Memo1 and is not in the layout. It floats at a fixed place over the text
  // and stays hidden until Contents shows it.
  Panel1 = new QFrame(Memo1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setGeometry(8, 250, 132, 91);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  ListBox1 = new QListWidget(Panel1);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  // Rows are added in kTopics order, so a row index is one less than its topic number.
  for (const TTopic& topic : kTopics) ListBox1->addItem(QString::fromLatin1(topic.Row));
  panelLayout->addWidget(ListBox1);
  Panel1->hide();

  // ShowTopic reads its lines from this copy.
  Memo2 = HelpText();

  connect(PreviousBtn, &QPushButton::clicked, this, Guarded(this, &THelpWin1::PreviousBtnClick));
  connect(NextBtn, &QPushButton::clicked, this, Guarded(this, &THelpWin1::NextBtnClick));
  connect(ContentBtn, &QPushButton::clicked, this, Guarded(this, &THelpWin1::ContentBtnClick));
  OnDoubleClick(ListBox1->viewport(), [this] { ListBox1DblClick(); });
  OnDoubleClick(Memo1->viewport(), [this] { Memo1DblClick(); });

  // The window is placed once, at construction, so a later move of the main window is not
  // followed.
  FormCreate();
}

// The window goes 10 pixels right of and 10 pixels above the main window's top-left corner.
void THelpWin1::FormCreate() { move(FMain.x() + 10, FMain.y() - 10); }

// Row 0 is selected whatever topic the page picks. If the active page is "History  ", topic 3
// shows, but Next then moves from row 0 to row 1 and shows topic 2.
void THelpWin1::FormShow() {
  ListBox1->setCurrentRow(0);
  const QString page = FMain.ActivePageText();
  int topic = 0;
  // The loop does not stop at a match, so the last matching entry wins. With no match, topic stays
  // 0.
  for (int i = 0; i < kTopicCount; ++i) {
    if (page == QLatin1String(kTopics[static_cast<size_t>(i)].Page)) topic = i + 1;
  }
  ShowTopic(topic);
  // Only http and https addresses are opened. An exception from one address is swallowed so that
  // the remaining addresses are still tried.
  for (const QString& address : MakerPages) {
    const QUrl url(address);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) continue;
    try {
      if (OpenUrl) OpenUrl(url);
    } catch (...) {
      // A page that cannot be opened is of no concern to the help.
    }
  }
}

// The pane is cleared first, so k out of range (0 included) leaves it empty. Lines also stop at
// the end of Memo2, so a Last past the text is cut short.
void THelpWin1::ShowTopic(int k) {
  Memo1->clear();
  if (k < 1 || k > kTopicCount) return;
  const TTopic& topic = kTopics[static_cast<size_t>(k - 1)];
  for (int line = topic.First; line <= topic.Last && line < Memo2.size(); ++line) Memo1->appendPlainText(Memo2[line]);
}

// Contents is kept 30 px from the right edge, and Next is centred and then shifted 10 px left. At
// a width of 303 with an 80 px button, Next goes to x = 151 - 40 - 10 = 101.
void THelpWin1::FormResize() {
  ContentBtn->move(width() - ContentBtn->width() - 30, ContentBtn->y());
  NextBtn->move(width() / 2 - NextBtn->width() / 2 - 10, NextBtn->y());
}

// currentRow is -1 when nothing is selected; nothing is shown then.
void THelpWin1::ListBox1DblClick() {
  const int row = ListBox1->currentRow();
  if (row >= 0) ShowTopic(row + 1);
}

// Nothing happens on the last row or with no selection. Topic row+2 belongs to the newly selected
// row row+1.
void THelpWin1::NextBtnClick() {
  const int row = ListBox1->currentRow();
  if (row < 0 || row >= ListBox1->count() - 1) return;
  ListBox1->setCurrentRow(row + 1);
  ShowTopic(row + 2);
}

// The topic of row row-1 is number row.
void THelpWin1::PreviousBtnClick() {
  const int row = ListBox1->currentRow();
  if (row <= 0) return;
  ListBox1->setCurrentRow(row - 1);
  ShowTopic(row);
}

// While the list is visible, the caption reads "Contents Off".
void THelpWin1::ContentBtnClick() {
  if (!Panel1->isHidden()) {
    Panel1->hide();
    ContentBtn->setText(QStringLiteral("Contents"));
  } else {
    ContentBtn->setText(QStringLiteral("Contents Off"));
    Panel1->show();
  }
}

// Each double-click makes the text one point larger. A font sized in pixels reports a point size
// of -1, so its pixel size grows instead.
void THelpWin1::Memo1DblClick() {
  QFont font = Memo1->font();
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() + 1);
  } else {
    font.setPixelSize(font.pixelSize() + 1);
  }
  Memo1->setFont(font);
}

// Shows that the window system makes on its own, such as restoring from minimised, do not rerun
// FormShow. The topic is chosen and the pages opened only when the program shows the window.
void THelpWin1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) RunGuarded([this] { FormShow(); });
}

// The buttons are repositioned on every resize, the first one included.
void THelpWin1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RunGuarded([this] { FormResize(); });
}

void THelpWin1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

}  // namespace velloran
