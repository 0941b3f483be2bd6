// TMain1: the Tracks menu (in the window's menu and on a right-click of the picture) and the
// status texts of the track keys; the choices and switching are the tracks controller's.
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

#include "avview.h"
#include "errorreport.h"
#include "mainmedia.h"

namespace velloran {

namespace {

// A menu shows "&" as a mnemonic; labels come from the media and keep theirs.
QString MenuText(const QString& label) {
  // Doubling each '&' makes the menu draw it literally. Without this, "Rock & Roll" would lose the
  // ampersand and underline the next letter.
  QString text = label;
  return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void AddHeading(QMenu& menu, const QString& text) {
  QAction* heading = menu.addAction(text);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  // Disabled so that it reads as a heading and can not be picked.
  heading->setEnabled(false);
}

void AddNone(QMenu& menu) { menu.addAction(QStringLiteral("(none)"))->setEnabled(false); }

// A checkable entry of group that runs choose when picked.
QAction* AddChoice(QMenu& menu, QActionGroup& group, const QString& label, bool checked, bool enabled,
                   std::function<void()> choose) {
  QAction* action = menu.addAction(MenuText(label));
  action->setCheckable(true);
  action->setChecked(checked);
  action->setEnabled(enabled);
  // A QActionGroup is exclusive by default, so only one entry of the group stays checked.
  group.addAction(action);
  // The menu is the context object, so the connection ends when the menu is destroyed. Each pick
  // runs choose through RunGuarded.
  QObject::connect(action, &QAction::triggered, &menu, [choose = std::move(choose)] { RunGuarded(choose); });
  return action;
}

}  // namespace

void TMain1::CreateTracksMenu() {
  TracksMenu = new QMenu(QStringLiteral("Tracks"), this);
  TracksMenu->setObjectName(QStringLiteral("TracksMenu"));
  // The menu is refilled just before each showing, so it lists the player's tracks at that moment.
  connect(TracksMenu, &QMenu::aboutToShow, this, Guarded(this, &TMain1::FillTracksMenu));
  VelloranControl1->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right-click on the picture pops up the same menu at the click, mapped to screen coordinates.
  connect(VelloranControl1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TracksMenu->popup(VelloranControl1->mapToGlobal(at)); });
}

void TMain1::FillTracksMenu() {
  TracksMenu->clear();
  // clear() removes the actions but not the action groups parented to the menu, so the previous
  // fill's groups are deleted here before new ones are made.
  qDeleteAll(TracksMenu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));

  AddHeading(*TracksMenu, QStringLiteral("Audio"));
  const QStringList audio = Tracks.AudioLabels();
  if (audio.isEmpty()) AddNone(*TracksMenu);
  auto* audioGroup = new QActionGroup(TracksMenu);
  for (int i = 0; i < audio.size(); ++i) {
    // Entries are disabled while no audio plays and for tracks that can not be played.
    AddChoice(*TracksMenu, *audioGroup, audio.at(i), i == Tracks.CurrentAudio(),
              Tracks.CanSwitchAudio() && Tracks.AudioPlayable(i),
              [this, i] { ShowTrackStatus(Tracks.SelectAudio(i)); });
  }

  TracksMenu->addSeparator();
  AddHeading(*TracksMenu, QStringLiteral("Subtitles"));
  const QStringList embedded = Tracks.EmbeddedSubtitleLabels();
  const QStringList external = Tracks.ExternalSubtitleLabels();
  if (embedded.isEmpty() && external.isEmpty()) {
    AddNone(*TracksMenu);
    // With no subtitles at all, no Off entry is offered either.
    return;
  }
  const TSubtitleChoice shown = Tracks.CurrentSubtitle();
  auto* subtitleGroup = new QActionGroup(TracksMenu);
  // The by-reference capture is used only during this fill; each handler keeps its own copy of
  // this and of choice.
  const auto addSubtitle = [&](const QString& label, TSubtitleChoice choice, bool enabled) {
    AddChoice(*TracksMenu, *subtitleGroup, label, choice == shown, enabled,
              [this, choice] { ShowTrackStatus(Tracks.SelectSubtitle(choice)); });
  };
  // Off is the default TSubtitleChoice, and it is always enabled.
  addSubtitle(QStringLiteral("Off"), {}, true);
  for (int i = 0; i < embedded.size(); ++i)
    addSubtitle(embedded.at(i), {TSubtitleChoice::Embedded, i},
                Tracks.CanSwitchEmbeddedSubtitles() && Tracks.EmbeddedSubtitlePlayable(i));
  // External files are always enabled; SelectSubtitle checks their index when one is picked.
  for (int i = 0; i < external.size(); ++i) addSubtitle(external.at(i), {TSubtitleChoice::External, i}, true);
}

void TMain1::ShowTrackStatus(const QString& text) { Label1->setText(text); }

}  // namespace velloran
