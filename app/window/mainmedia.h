#pragma once
// TMain1: the main window. It owns the player, its view and the controls; its code
// is split by concern:
//   mainlayout.cpp  the controls, their texts and places
//   mainframe.cpp   creation, show, close, resize, page change, menu and help
//   playback.cpp    the playback controls, the play queue and the two timers
//   listpage.*      the Favorites and History pages; lists.cpp, the window's part
//   openpage.*      the "Open  " page
//   capturepage.*   the "Capture / Sent" page
//   optionspage.*   the "Options" page; options.cpp, options and styles
//   sharingpage.*   the peer row on the Options panel and the sends; sharing.cpp, the
//                   window's part of LAN sharing
//   tracksmenu.cpp  the Tracks menu and the track keys' status texts
//   desktop.cpp     screensaver inhibit and MPRIS over D-Bus
// Everything here runs on the UI thread.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "mpristarget.h"
#include "peerbox.h"
#include "playbackcontroller.h"
#include "player.h"
#include "playqueue.h"
#include "qthostloop.h"
#include "resumestore.h"
#include "screensaverinhibitor.h"
#include "sharingcontroller.h"
#include "tetheringappprofile.h"
#include "tetheringmanager.h"
#include "trackscontroller.h"

class QAction;
class QDBusConnection;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;

namespace velloran {

namespace testing {
class TMainProbe;
}

class IDialogs;
class TAVView;
class TMprisService;
class TButton;
class TCapturePage;
class TOpenPage;
class TOptionsPage;
class TSharingPage;
class TFavoritesPage;
class THistoryPage;
class THelpWin1;
class TTable;
class TTableModel;
class TTrackBar;

struct TFileFilter;
// The Open dialog's filters: "All media files" (every extension the libraries open), the
// program's own list, "All files".
std::vector<TFileFilter> OpenDialogFilters();

class TMain1 : public QWidget, public IMprisTarget {
  Q_OBJECT

 public:
  static constexpr int kQueueSize = TPlayQueue::kCapacity;

  // arguments: the command line without the program name. Throws when a data
  // folder cannot be created.
  TMain1(IDialogs& dialogs, QStringList arguments, QWidget* parent = nullptr);
  ~TMain1() override;
  TMain1(const TMain1&) = delete;
  TMain1& operator=(const TMain1&) = delete;

  void SetHelpWindow(THelpWin1* help) { FHelpWin = help; }
  IDialogs& Dialogs() { return FDialogs; }
  // The audio and subtitle choices, for the track keys.
  TTracksController& TrackChoices() { return Tracks; }

  int32_t InStrRev(const QString& WrkString, const QString& WrkChar) const;
  // The active page's tab text.
  QString ActivePageText() const;

 private:
  friend class testing::TMainProbe;  // hands the tests the handles they need

  // State.
  int32_t WINLEFT = 0, WINTOP = 0, WINHEIGHT = 0, WINWIDTH = 0;
  QString PARM_FILE;
  QString SENDFILE_PAth;
  TPlayQueue PlayQueue;  // MEDIA_ARR, MEDIA_CTN, MPLAY_CTN
  uint32_t GRIDGRAD_COLOR = 0;
  QString ROOTPATH;
  QString HELPPATH;
  QString STYLE_NAME;
  QString STYLE_PATH;
  QString CURRENT_PATH;
  QString FILE_DELIM;
  QString LOCAL_USER;
  // The sharing password of the Options page.
  QString LAN_PASSWORD;
  QChar FILE_DELIM2;

  // Components. Velloran1 lives on FHostLoop, so it comes after it.
  TAppHostLoop FHostLoop;

  TAVPlayer Velloran1{FHostLoop};
  TPlaybackController Playback{Velloran1};
  TTracksController Tracks{Velloran1};
  // The Options table.
  std::unique_ptr<TTable> ClientDataSet3;
  TTetheringManager TethMangr1{LanSettingsFromEnvironment()};
  TTetheringAppProfile TetheringAppProfile1{TethMangr1};
  // The peers behind the rows of CMBUSERS and the sends under way (sharing.cpp forwards to it).
  TSharingController Sharing{TethMangr1, TetheringAppProfile1};

  QWidget* ToolBar1 = nullptr;
  TButton* OpnBtn1 = nullptr;
  TButton* InternetBtn1 = nullptr;
  TButton* PlayBtn = nullptr;
  TButton* StopBtn = nullptr;
  TButton* StepFrwdBtn = nullptr;
  TButton* SlowBtn = nullptr;  // the speed rows' buttons, by name
  TButton* FastBtn = nullptr;
  TButton* SaveBtn = nullptr;
  TButton* SendBtn = nullptr;
  TButton* MenuBtn = nullptr;
  TButton* HelpBtn = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* Layout1 = nullptr;
  TAVView* VelloranControl1 = nullptr;
  QLabel* Image2 = nullptr;
  QTabWidget* TabControl1 = nullptr;
  QWidget* TabItem1 = nullptr;
  QWidget* TabItem2 = nullptr;
  QWidget* TabItem3 = nullptr;
  QWidget* TabItem4 = nullptr;
  QWidget* TabItem5 = nullptr;
  TOpenPage* OpenPage = nullptr;        // "Open  "
  TFavoritesPage* Favorites = nullptr;  // "Favorites  "
  THistoryPage* History = nullptr;      // "History  "
  TCapturePage* CapturePage = nullptr;  // "Capture / Sent"
  TSharingPage* SharingPage = nullptr;  // the peer row, on the Options panel
  TOptionsPage* OptionsPage = nullptr;  // "Options"

  QStatusBar* StatusBar1 = nullptr;
  QLabel* Label1 = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* mnuEditDesc = nullptr;
  QAction* MnuDelete = nullptr;
  QAction* mnuDelAll = nullptr;
  QAction* MenuItem2 = nullptr;  // "Sort by Name"
  QAction* MenuItem3 = nullptr;  // "Sort by Date"
  QAction* mnuHelp = nullptr;
  QMenu* TracksMenu = nullptr;  // in PopupMenu1, and on a right-click of the picture

 public:
  // Window events (mainframe.cpp).
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormResize();
  void TabControl1Change();
  void MenuBtn2Click();
  void HelpBtnClick();
  void CloseBtnClick();

  // Playback (playback.cpp).
  void OpnBtn1DblClick();
  // Open's work after the dialog: the files replace the queue and the first one plays.
  void OpenFileList(const QStringList& files);
  // Dropped files and addresses replace the queue and play, as Open's files do.
  void OpenDropped(const QList<QUrl>& urls);
  void InternetBtn1Click();
  void PlayBtnClick();
  void StopBtnClick();
  void StepFrwdBtnClick();
  // A speed button, a speed key or MPRIS's rate: the speed from the bar's length on.
  void SpeedBtnClick(const TSpeed& speed);
  void TrackBar1Change();
  void TrackBar2Change();
  void Timer1Timer();
  void Timer2Timer();
  // Closes the source when one was opened.
  void CloseCurrentSource();
  // The elapsed / total display, following the bar (and the thumb while it is dragged).
  void UpdateTimeDisplay();

  // Keyboard (the table is in shortcuts.cpp; playback.cpp and fullscreen.cpp).
  void KeyPlayPause();
  // Key-frame seeks unless asked otherwise: the arrows move fast, by whole picture groups.
  void KeySeekBy(double seconds, TAVSeekMode mode = TAVSeekMode::smKeyFrame);
  void KeySeekTo(double seconds);
  void KeyToggleMute();
  void KeyStepVolume(double delta);
  void KeyQueueStep(int step);
  void ToggleFullScreen();
  void LeaveFullScreen();
  bool FullScreen() const { return FFullScreen; }
  QWidget* FullScreenOverlay() const { return FOverlay; }
  // Opens and plays PARM_FILE at start; a network address opens without blocking.
  void PlayStartFile();

  // Resume (resume.cpp): where files were left.
  void OpenResumeStore();
  // Keeps where the source playing was left (or forgets it near either end).
  void RememberPlayingPosition();
  // Starts the source just opened where it was left last, and says so.
  void ResumeIfLeft();
  TResumeStore* ResumeStore() const { return Playback.ResumeStore(); }

  // Tracks (tracksmenu.cpp): the menu is filled each time it opens.
  void FillTracksMenu();
  // A track key's or menu choice's outcome, in the status line.
  void ShowTrackStatus(const QString& text);

  // Source status (sourcestatus.cpp).
  void OpenStartAddress();
  // A non-blocking open failed (a notice), or the open source was lost (the status line).
  void SourceConnectionError(const QString& text);
  // Every 200 ms: "Buffering…" while the source stalls, and the stream's title.
  void SourceStatusTick();

  // Lists (lists.cpp).
  void OpenFavorites();
  void OpenHistory();
  // Records CURRENT_PATH in History; every start of a media goes through here.
  virtual void RecordHistory();
  void SetGridColumnWidths();
  void SaveBtnClick();
  void mnuEditDescClick();
  void MnuDeleteClick();
  void mnuDelAllClick();
  void MenuItem2Click();
  void MenuItem3Click();

  // Options and styles (options.cpp).
  void LoadOptions();
  void SaveOptions();
  void ApplyGridFontColors();

  // LAN sharing (sharing.cpp).
  // The service's settings: the defaults, with the pairing password taken from
  // VELLORAN_LAN_PASSWORD and the first discovery port from VELLORAN_LAN_PORT when set.
  static TLanSettings LanSettingsFromEnvironment();
  void TethMangr1RequestManagerPassword(const QString& ARemoteIdentifier, QString& Password);
  // The sharing password (sharingpassword.cpp): kept in DataFiles/LanPassword, shown
  // masked on the Options page; VELLORAN_LAN_PASSWORD wins over it while set.
  QString LanPasswordPath() const;
  void LoadLanPassword();
  // False (and the old password kept) when the field's password was refused or not saved.
  bool SaveLanPassword();
  void ApplyLanPassword();
  void TetheringAppProfile1ResourceReceived(const std::shared_ptr<TRemoteResource>& Resource);

  // Desktop (desktop.cpp): the screensaver inhibit and the MPRIS service on bus, replacing
  // those on the bus before; a bus not connected turns both off.
  void AttachDesktopBus(const QDBusConnection& bus);
  TScreenSaverInhibitor* ScreenSaverInhibitor() const { return FInhibitor.get(); }
  TMprisService* Mpris() const { return FMpris.get(); }
  TMprisStatus MprisStatus() const override;
  TCoverPicture MprisCover() const override;
  void MprisPlay() override;
  void MprisPause() override;
  void MprisStop() override;
  void MprisNext() override;
  void MprisPrevious() override;
  void MprisSeekTo(double seconds) override;
  void MprisSetVolume(double volume) override;
  void MprisSetRate(double rate) override;
  void MprisOpenUri(const QUrl& uri) override;
  void MprisRaise() override;
  void MprisQuit() override;

 signals:
  // The window was closed; the program ends.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();  // mainlayout.cpp
  void CreateToolBar();
  void LayoutToolBar();
  void CreatePages();  // the tabs, then one builder per page
  void CreateMenu();
  void CreateTracksMenu();  // tracksmenu.cpp
  void ConnectHandlers();
  // Writes the bar's maximum without the write being taken for a user seek.
  void SetPositionMax(double value);
  // Return in the address field: opens typed, asking for stream titles on "http://".
  void OpenTypedAddress(const QString& typed);
  // A blocking open of path that starts playing; a new source has not ended yet.
  void OpenMedia(const QString& path);
  // Plays a queue entry as the queue advance does (address field, History, caption).
  void PlayQueueEntry(const QString& entry);
  // The position and volume bars, shown and set for the source opened.
  void ShowPlaybackBars();
  // "Quillmere Media Player - " and the path playing.
  void ShowPlayingCaption();
  // Moves the volume bar, which sets the player's volume.
  void SetVolumeBar(double volume);
  void EnterFullScreen();
  void CreateFullScreenOverlay();  // fullscreen.cpp
  void PictureMouseMoved();
  void UpdateOverlay();  // the overlay's bar follows the position
  void HideFullScreenCursor();
  void ConnectSourceStatus();  // sourcestatus.cpp
  void DisconnectSourceStatus();
  void ShowBuffering(bool buffering);
  // Shows title in the status line and the caption; an empty title takes it away.
  void ShowStreamTitle(const QString& title);
  void ConnectSharing();  // sharing.cpp
  void DisconnectSharing();
  // The sharing page's hold on the player and the other pages.
  void ConnectSharingPage();
  void ConnectDesktop();  // desktop.cpp
  // Every 250 ms: the inhibit follows the video, and MPRIS announces what changed.
  void DesktopTick();
  // A moving picture plays: open, not paused, not at its end, and no still cover.
  bool VideoMoving() const;
  // The path or address of the source open; empty when none.
  QString PlayingSource() const;
  void SendFinished(qint64 sendId, bool ok, const QString& error);
  void SendProgress(qint64 sendId, qint64 done, qint64 total);
  void ReceivePicture(TRemoteResource& resource);
  // A received file, saved: it plays.
  void PlayReceived(const QString& path);
  // Lists (lists.cpp): the table of the active page: Favorites, History, or none.
  TTable* PageTable() const;
  // Plays a list row's path (double-click on a row).
  void PlayListRow(const QString& path, bool favorites);
  // Options (options.cpp): Save on the "Options" page.
  void SaveOptionsPage();
  // Creates the Options table object and opens it; a damaged file is reported.
  void OpenOptionsTable();
  // The Options page's hold on the styles and the grids.
  void ConnectOptionsPage();
  // A grid colour picked on the Options page (ARGB): both grids take it.
  void SetGridColour(uint32_t argb);
  // Both grids' fill colour (ARGB).
  void SetGridFill(uint32_t argb);
  // The style row's text applied when its file exists; errors are ignored.
  void ApplyStyleGuarded(const QString& name);

  IDialogs& FDialogs;
  std::vector<TButton*> FSpeedButtons;       // one per speed row with a button, in the rows' order
  std::map<QWidget*, QRect> FToolBarDesign;  // the tool bar buttons' places at the design width
  QString FPlayingPath;                      // the path OpenMedia opened last
  QTimer* FResumeTimer = nullptr;            // keeps the position now and then while playing
  // Full screen (fullscreen.cpp): the picture only, the cursor hidden after a still moment,
  // and an overlay with the position bar and time that shows on movement.
  bool FFullScreen = false;
  bool FWasMaximized = false;
  QRect FNormalGeometry;  // the window's place before full screen
  QWidget* FOverlay = nullptr;
  TTrackBar* FOverlayBar = nullptr;
  QLabel* FOverlayTime = nullptr;
  QTimer* FCursorTimer = nullptr;
  QStringList FArguments;
  THelpWin1* FHelpWin = nullptr;
  // Source status (sourcestatus.cpp).
  QTimer* FStatusTimer = nullptr;
  bool FAwaitingStart = false;  // a non-blocking open has not reported yet
  bool FShowingBuffering = false;
  QString FStatusBeforeBuffering;  // the status line's text that "Buffering…" covers
  QString FStreamTitle;            // the title shown, empty when none
  QString FCaptionBase;            // the caption without the title
  // Desktop (desktop.cpp); destroyed first, while the window and the player still exist.
  QTimer* FDesktopTimer = nullptr;
  bool FMprisStopped = false;  // MPRIS Stop paused the source at its start
  std::unique_ptr<TScreenSaverInhibitor> FInhibitor;
  std::unique_ptr<TMprisService> FMpris;
};

}  // namespace velloran
