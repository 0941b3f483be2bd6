/*
 * Builds one table of main-window shortcuts and turns it into actions, help lines and a key filter
 * for lists, grids and combo boxes. AllShortcuts fills the table in help order, with the speed
 * rows' keys between the seek keys and the rest, and MainShortcuts caches it in a function-local
 * static. InstallShortcuts makes one window-wide QAction per row that calls the row's Run on the
 * main window. It also installs TNavigationKeysFirst on views and combo boxes so their own keys
 * win over those actions. ShortcutHelpLines reads the same table, so the help text follows the
 * keys.
 */
#include "shortcuts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>

#include "errorreport.h"
#include "mainmedia.h"
#include "speeds.h"

namespace velloran {

namespace {

// Seek steps are in seconds, as the help texts "Back 5 seconds", "Back 1 second" and "Back 1
// minute" show.
constexpr double kSmallSeek = 5;
constexpr double kFineSeek = 1;
constexpr double kLargeSeek = 60;
constexpr double kVolumeStep = 0.05;
// In seconds: the help text calls a step of 0.1 "100 ms".
constexpr double kSubtitleDelayStep = 0.1;

QList<QKeySequence> Keys(std::initializer_list<const char*> texts) {
  QList<QKeySequence> keys;
  // Each text is parsed in QKeySequence's portable format, so names such as "Esc", "Shift+Left" or
  // "Ctrl+O" work.
  for (const char* text : texts) keys << QKeySequence(QLatin1String(text));
  return keys;
}

// Typing into a cell that can be edited starts its editor.
bool TypesIntoEditableCell(QObject* watched, const QKeyEvent& key) {
  auto* view = qobject_cast<QAbstractItemView*>(watched);
  // Only a printable character counts. Space, for example, gives " ", so in an editable cell Space
  // starts the editor instead of playing or pausing.
  if (view == nullptr || key.text().isEmpty() || !key.text().at(0).isPrint()) return false;
  // Shift alone is allowed so capitals and shifted symbols still type; Ctrl or Alt leave the key
  // to the shortcuts.
  if ((key.modifiers() & ~Qt::ShiftModifier) != Qt::NoModifier) return false;
  const QModelIndex current = view->currentIndex();
  return current.isValid() && (current.flags() & Qt::ItemIsEditable) != 0 &&
         view->editTriggers().testFlag(QAbstractItemView::AnyKeyPressed);
}

// Lists, grids and combo boxes keep their navigation keys: a shortcut on them would take
// the arrows from the user moving through rows. A grid cell that can be edited keeps the
// keys typed into it.
class TNavigationKeysFirst : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A ShortcutOverride comes before a key is matched to a shortcut; accepting it makes Qt send
    // the key to the watched widget as an ordinary key press instead of triggering the action.
    if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (TypesIntoEditableCell(watched, *key)) {
      event->accept();
      return true;
    }
    // Any modifier lets the shortcut through, so Shift+Left still seeks one second while a list
    // has the focus.
    if (key->modifiers() != Qt::NoModifier) return false;
    switch (key->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_PageUp:
      // Space, letters and the other shortcut keys are not listed here, so from a list they still
      // reach the window's actions.
      case Qt::Key_PageDown: event->accept(); return true;
      default: return false;
    }
  }
};

// One key per speed row that has one.
std::vector<TShortcut> SpeedShortcuts() {
  std::vector<TShortcut> keys;
  for (const TSpeed& speed : Speeds()) {
    if (speed.Key == nullptr) continue;
    // Rows with no key are left out; the rest take the speed row's action name and help text.
    keys.push_back({speed.Action, Keys({speed.Key}), speed.Help, [&speed](TMain1& m) { m.SpeedBtnClick(speed); }});
  }
  return keys;
}

std::vector<TShortcut> AllShortcuts() {
  std::vector<TShortcut> table = {
      {"KeyPlayPause", Keys({"Space"}), "Play or pause", [](TMain1& m) { m.KeyPlayPause(); }},
      {"KeySeekBack", Keys({"Left"}), "Back 5 seconds", [](TMain1& m) { m.KeySeekBy(-kSmallSeek); }},
      {"KeySeekForward", Keys({"Right"}), "Forward 5 seconds", [](TMain1& m) { m.KeySeekBy(kSmallSeek); }},
      {"KeySeekBackFine", Keys({"Shift+Left"}), "Back 1 second",
       [](TMain1& m) { m.KeySeekBy(-kFineSeek, TAVSeekMode::smExact); }},
      {"KeySeekForwardFine", Keys({"Shift+Right"}), "Forward 1 second",
       [](TMain1& m) { m.KeySeekBy(kFineSeek, TAVSeekMode::smExact); }},
      {"KeySeekBackLarge", Keys({"Down"}), "Back 1 minute", [](TMain1& m) { m.KeySeekBy(-kLargeSeek); }},
      {"KeySeekForwardLarge", Keys({"Up"}), "Forward 1 minute", [](TMain1& m) { m.KeySeekBy(kLargeSeek); }},
      {"KeyStart", Keys({"Home"}), "Back to the start", [](TMain1& m) { m.KeySeekTo(0); }},
  };
  // The speed keys go after the eight seek rows and before the rest, which is also where
  // ShortcutHelpLines lists them.
  for (TShortcut& key : SpeedShortcuts()) table.push_back(std::move(key));
  table.insert(table.end(),
               {
                   {"KeyStep", Keys({"."}), "One picture forward", [](TMain1& m) { m.StepFrwdBtnClick(); }},
                   {"KeyMute", Keys({"M"}), "Mute or unmute", [](TMain1& m) { m.KeyToggleMute(); }},
                   {"KeyVolumeDown", Keys({"9", "-"}), "Volume down", [](TMain1& m) { m.KeyStepVolume(-kVolumeStep); }},
                   {"KeyVolumeUp", Keys({"0", "+", "="}), "Volume up", [](TMain1& m) { m.KeyStepVolume(kVolumeStep); }},
                   {"KeyFullScreen", Keys({"F"}), "Full screen on or off", [](TMain1& m) { m.ToggleFullScreen(); }},
                   {"KeyLeaveFullScreen", Keys({"Esc"}), "Leave full screen", [](TMain1& m) { m.LeaveFullScreen(); }},
                   {"KeyOpen", Keys({"Ctrl+O"}), "Open files", [](TMain1& m) { m.OpnBtn1DblClick(); }},
                   {"KeyNext", Keys({"N"}), "Next entry of the queue", [](TMain1& m) { m.KeyQueueStep(1); }},
                   {"KeyPrevious", Keys({"P"}), "Previous entry of the queue", [](TMain1& m) { m.KeyQueueStep(-1); }},
                   {"KeyNextAudio", Keys({"#"}), "Next audio track",
                    [](TMain1& m) { m.ShowTrackStatus(m.TrackChoices().CycleAudio()); }},
                   {"KeyNextSubtitles", Keys({"J"}), "Next subtitles, or off",
                    [](TMain1& m) { m.ShowTrackStatus(m.TrackChoices().CycleSubtitles()); }},
                   {"KeyToggleSubtitles", Keys({"V"}), "Subtitles on or off",
                    [](TMain1& m) { m.ShowTrackStatus(m.TrackChoices().ToggleSubtitles()); }},
                   {"KeySubtitlesEarlier", Keys({"Z"}), "Subtitles 100 ms earlier",
                    [](TMain1& m) { m.ShowTrackStatus(m.TrackChoices().StepSubtitleDelay(-kSubtitleDelayStep)); }},
                   {"KeySubtitlesLater", Keys({"X"}), "Subtitles 100 ms later",
                    [](TMain1& m) { m.ShowTrackStatus(m.TrackChoices().StepSubtitleDelay(kSubtitleDelayStep)); }},
               });
  return table;
}

}  // namespace

const std::vector<TShortcut>& MainShortcuts() {
  // Built on the first call only; C++ runs this initialization once even when first calls are
  // concurrent.
  static const std::vector<TShortcut> table = AllShortcuts();
  return table;
}

std::vector<QAction*> InstallShortcuts(TMain1& main) {
  std::vector<QAction*> actions;
  for (const TShortcut& shortcut : MainShortcuts()) {
    auto* action = new QAction(QString::fromUtf8(shortcut.Help), &main);
    action->setObjectName(QLatin1String(shortcut.Name));
    action->setShortcuts(shortcut.Keys);
    // WindowShortcut lets the keys work while any widget of the main window has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    // The row's Run is copied into the lambda, and each call goes through RunGuarded.
    QObject::connect(action, &QAction::triggered, &main,
                     [&main, run = shortcut.Run] { RunGuarded([&] { run(main); }); });
    // The actions are children of main, and adding them to main is what activates their shortcuts.
    main.addAction(action);
    actions.push_back(action);
  }
  auto* navigation = new TNavigationKeysFirst(&main);
  // Only the views and combo boxes that exist at this call get the filter, so this must run after
  // the window's children are built.
  for (QAbstractItemView* view : main.findChildren<QAbstractItemView*>()) view->installEventFilter(navigation);
  for (QComboBox* box : main.findChildren<QComboBox*>()) box->installEventFilter(navigation);
  return actions;
}

QStringList ShortcutHelpLines() {
  QStringList lines;
  for (const TShortcut& shortcut : MainShortcuts()) {
    QStringList keys;
    // Example: the volume-down row gives "9 or -: Volume down"; NativeText writes each key the way
    // the platform names it.
    for (const QKeySequence& key : shortcut.Keys) keys << key.toString(QKeySequence::NativeText);
    lines << keys.join(QStringLiteral(" or ")) + QStringLiteral(": ") + QString::fromUtf8(shortcut.Help);
  }
  return lines;
}

}  // namespace velloran
