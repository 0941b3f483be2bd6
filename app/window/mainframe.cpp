// TMain1: creation, show, close, resize, page change, menu and help.
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <stdexcept>

#include "appstrings.h"
#include "avview.h"
#include "controls.h"
#include "dialogs.h"
#include "errorreport.h"
#include "helpwin.h"
#include "install.h"
#include "listpage.h"
#include "mainmedia.h"
#include "mprisservice.h"
#include "openpage.h"
#include "optionspage.h"
#include "sharingpage.h"
#include "styles.h"
#include "table.h"
#include "tablemodel.h"

namespace velloran {

namespace {

constexpr uint32_t kOpaqueLime = 0xFF00FF00u;

void CreateFolder(const QString& path) {
  // mkpath also succeeds when the folder exists; a failure throws, and from FormCreate that leaves
  // the constructor.
  if (!QDir().mkpath(path)) throw std::runtime_error("Unable to create directory \"" + path.toStdString() + "\"");
}

// The last argument wins; none gives an empty start file.
QString StartFile(const QStringList& arguments) { return arguments.isEmpty() ? QString() : arguments.last(); }

}  // namespace

TMain1::TMain1(IDialogs& dialogs, QStringList arguments, QWidget* parent)
    : QWidget(parent), FDialogs(dialogs), FArguments(std::move(arguments)) {
  Velloran1.SetVolume(1);
  Velloran1.SetLogLevel(TAVLogLevel::llError);
  Velloran1.SetClockType(TAVClock::clAudio);
  Velloran1.SetDisableVideo(false);
  Velloran1.SetDisableAudio(false);
  Velloran1.SetDisableSubtitle(false);
  // Before the start file: a network start file opens on the open thread, which reads it.
  Velloran1.SetInputFormat(std::string());
  // The end of playback hands control to the play queue, which decides what plays next.
  Velloran1.OnPlaybackFinished = [this](TAVPlayer*) { PlayQueue.SourceEnded(); };
  // The engine's own addresses ("stream:", "buffer:") and capture devices.
  InstallEngineInputs();
  CreateControls();
  setAcceptDrops(true);
  ConnectHandlers();
  ConnectSourceStatus();
  ConnectSharing();
  FormCreate();
  ConnectDesktop();
  // Started last, once every control and connection their handlers use exists.
  Timer1->start();
  Timer2->start();
}

TMain1::~TMain1() {
  // Timers stop and the finish callback is cleared first, so nothing calls into the window while
  // it is taken apart; the view then lets go of the player.
  Timer1->stop();
  Timer2->stop();
  Velloran1.OnPlaybackFinished = nullptr;
  DisconnectSourceStatus();
  VelloranControl1->SetPlayer(nullptr);
  DisconnectSharing();
}

int32_t TMain1::InStrRev(const QString& WrkString, const QString& WrkChar) const {
  return velloran::InStrRev(WrkString, WrkChar);
}

void TMain1::FormCreate() {
  // Both play-queue counters start at zero before any file is opened.
  PlayQueue.MEDIA_CTN = 0;
  PlayQueue.MPLAY_CTN = 0;
  FILE_DELIM = QDir::separator();
  FILE_DELIM2 = QDir::separator();
  const QString d = QDir::toNativeSeparators(QDir::currentPath());
  // Every data folder is under the current working directory: with working directory D, data goes
  // to D/DataFiles and received files to D/Downloads/.
  ROOTPATH = d + FILE_DELIM + QStringLiteral("DataFiles");
  SENDFILE_PAth = d + FILE_DELIM + QStringLiteral("Downloads") + FILE_DELIM;
  HELPPATH = d;
  STYLE_PATH = HELPPATH + FILE_DELIM + QStringLiteral("Styles") + FILE_DELIM;
  CreateFolder(ROOTPATH);
  CreateFolder(SENDFILE_PAth);
  PARM_FILE = StartFile(FArguments);
  GRIDGRAD_COLOR = kOpaqueLime;
  STYLE_NAME = QStringLiteral("Air.Style");
  OpenResumeStore();  // before the start file, which may resume
  OpenFavorites();
  // The start file plays whatever Favorites holds.
  if (!PARM_FILE.isEmpty()) PlayStartFile();
  OpenHistory();
  OptionsPage->Edit2()->setText(SENDFILE_PAth);
  LoadOptions();
  LoadLanPassword();
  try {
    // Styles are written and applied only without a start file; with one the default look stays.
    if (PARM_FILE.isEmpty()) {
      if (!QFileInfo::exists(STYLE_PATH)) {
        CreateFolder(STYLE_PATH);
        WriteStyleFiles(STYLE_PATH);
      }
      if (QFileInfo::exists(STYLE_PATH + STYLE_NAME)) ApplyStyleFile(STYLE_PATH + STYLE_NAME);
    }
  } catch (...) {
    // A missing style leaves the default look.
  }
  TabControl1->setCurrentWidget(TabItem1);
}

void TMain1::FormShow() {
  // Read again from the arguments at each show.
  PARM_FILE = StartFile(FArguments);
  // A number from 0 to 149, with the user's name before it when one is set: name pc1 and number 42
  // give the text Velloran1:pc1 42.
  QString identity = QString::number(QRandomGenerator::global()->bounded(150));
  if (!LOCAL_USER.trimmed().isEmpty()) identity = LOCAL_USER + QLatin1Char(' ') + identity;
  TetheringAppProfile1.SetText(QStringLiteral("Velloran1:") + identity);
  TetheringAppProfile1.SetReceiveFolder(SENDFILE_PAth);
  TethMangr1.SetUserName(LOCAL_USER.trimmed());
  // In the status line: nothing to answer before the window shows.
  QString lanProblem;
  // A data folder that fails only puts the problem in the status line; sharing is still enabled
  // below.
  if (!TethMangr1.SetDataFolder(ROOTPATH, &lanProblem)) Label1->setText(QStringLiteral("LAN sharing: ") + lanProblem);
  TethMangr1.SetEnabled(true);
  TetheringAppProfile1.SetEnabled(true);
  SharingPage->DiscoverPeers();
  if (PARM_FILE.isEmpty()) {
    // Unguarded: a missing style file is reported and ends the show step here.
    for (QWidget* page : {TabItem2, TabItem3, TabItem5}) {
      TabControl1->setCurrentWidget(page);
      ApplyStyleFile(STYLE_PATH + STYLE_NAME);
    }
    ApplyGridFontColors();
    SetGridColumnWidths();
  }
  TabControl1->setCurrentWidget(TabItem1);
}

void TMain1::FormClose() {
  WINLEFT = x();
  WINTOP = y();
  WINHEIGHT = height();
  WINWIDTH = width();
  // Options are saved only when their file already exists.
  if (QFileInfo::exists(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds"))) SaveOptions();
  // The position is remembered before playback is paused.
  RememberPlayingPosition();
  if (Velloran1.Playing()) Velloran1.Pause();
}

void TMain1::FormResize() { OpenPage->FitWindow(width(), TabControl1->height()); }

void TMain1::TabControl1Change() {
  QWidget* page = TabControl1->currentWidget();
  // Going back to the Open page during playback refreshes the position bar's maximum from the
  // duration.
  if (page == TabItem1 && Velloran1.Playing()) SetPositionMax(Velloran1.Duration());
  // Only without a start file, as in FormShow; with one, switching pages leaves the grids' look
  // alone.
  if (PARM_FILE.isEmpty() && (page == TabItem2 || page == TabItem3)) {
    if (QFileInfo::exists(STYLE_PATH + STYLE_NAME)) ApplyStyleFile(STYLE_PATH + STYLE_NAME);
    Favorites->Grid()->viewport()->update();
    History->Grid()->viewport()->update();
  }
}

// At a fixed offset of 150 by 200 pixels from the window's corner, not at the button.
void TMain1::MenuBtn2Click() { PopupMenu1->popup(QPoint(x() + 150, y() + 200)); }

void TMain1::HelpBtnClick() {
  // With no help window set, Help does nothing.
  if (FHelpWin == nullptr) return;
  FHelpWin->show();
  FHelpWin->raise();
}

void TMain1::CloseBtnClick() { close(); }

QString TMain1::ActivePageText() const { return TabControl1->tabText(TabControl1->currentIndex()); }

void TMain1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only show() calls run FormShow; spontaneous show events from the window system, such as a
  // restore, do not.
  if (!event->spontaneous()) RunGuarded([this] { FormShow(); });
}

void TMain1::closeEvent(QCloseEvent* event) {
  // Guarded, so an error while saving still lets the window close and Closed be emitted.
  RunGuarded([this] { FormClose(); });
  event->accept();
  emit Closed();
}

void TMain1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RunGuarded([this] { FormResize(); });
}

}  // namespace velloran
