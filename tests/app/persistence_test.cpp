// Every change to a list or the options reaches its file at once: a child process
// (this test program in its child mode) makes one change and is killed right after
// it with SIGKILL; the files must hold the change.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "apptest.h"
#include "errorreport.h"
#include "tablemodel.h"

namespace velloran::testing {

namespace {

// Printed by the child once its change is done; the parent kills the child as soon as it sees it.
const char* const kChanged = "changed";

const std::map<QString, std::function<void(TMain1&, TScriptedDialogs&)>>& ChildActions() {
  // Built once on first use. Each action performs a single change on a window the child has just
  // shown; the dialogs argument lets an action answer questions in advance.
  static const std::map<QString, std::function<void(TMain1&, TScriptedDialogs&)>> actions = {
      {"history",
       [](TMain1& main, TScriptedDialogs&) {
         Probe(main).CURRENT_PATH() = "/m/song.mp3";
         main.RecordHistory();
       }},
      {"favorite",
       [](TMain1& main, TScriptedDialogs&) {
         Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
         Probe(main).CURRENT_PATH() = "/m/fav.mp3";
         main.SaveBtnClick();
       }},
      {"describe",
       [](TMain1& main, TScriptedDialogs&) {
         Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
         // Relies on the favourite left in the shared folder by the earlier "favorite" step: row
         // 0, column 2 is its description cell.
         const QModelIndex cell = Probe(main).StringGrid1()->model()->index(0, 2);
         Probe(main).StringGrid1()->setCurrentIndex(cell);
         // The click handler runs before the edit, as it would for a user selecting the cell
         // first.
         Probe(main).Favorites().StringGrid1Click();
         Probe(main).StringGrid1()->model()->setData(cell, "Mine");
       }},
      {"options",
       [](TMain1& main, TScriptedDialogs&) {
         Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
         Probe(main).Edit6()->setText("Ann");
         main.SaveBtnClick();
       }},
      {"close",
       [](TMain1& main, TScriptedDialogs&) {
         main.resize(700, 500);
         main.close();
       }},
      {"delete",
       [](TMain1& main, TScriptedDialogs&) {
         Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem2());
         // Row 0 is the only favourite, so deleting it leaves the Path column empty.
         Probe(main).StringGrid1()->selectRow(0);
         Probe(main).Favorites().StringGrid1KeyDown(Qt::Key_Delete);
       }},
      {"resume",
       [](TMain1& main, TScriptedDialogs&) {
         // The parent wrote long.wav (90 s) into the folder.
         main.OpenFileList({QDir::current().filePath("long.wav")});
         // Waits up to 10 s for the position to settle within 0.5 s of 40 before keeping it.
         main.KeySeekTo(40);
         WaitUntil([&] { return std::abs(Probe(main).Velloran1().Position() - 40) < 0.5; }, 10000);
         main.RememberPlayingPosition();
       }},
      {"deleteall",
       [](TMain1& main, TScriptedDialogs& dialogs) {
         Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem3());
         // The confirmation is answered yes before the menu command asks for it.
         dialogs.YesNoAnswers = {true};
         main.mnuDelAllClick();
       }},
  };
  return actions;
}

}  // namespace

// Returns 2 for an unknown action or a folder it cannot enter, and 3 if the action led to any
// notice; on success it prints the marker and never returns.
int RunChildAction(const QString& folder, const QString& action) {
  const auto found = ChildActions().find(action);
  if (found == ChildActions().end() || !QDir::setCurrent(folder)) return 2;
  TScriptedDialogs dialogs;
  SetErrorReportDialogs(&dialogs);
  // No arguments, so no start file changes what the window loads.
  TMain1 main(dialogs, {});
  main.show();
  // RunGuarded reports an exception through the dialogs, so a failing action shows up as a notice
  // and the exit code 3.
  RunGuarded([&] { found->second(main, dialogs); });
  if (!dialogs.Notices.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(dialogs.Notices.join('\n')));
    return 3;
  }
  std::printf("%s\n", kChanged);
  // Flushed because stdout to a pipe is buffered, and the parent must see the marker before the
  // kill.
  std::fflush(stdout);
  // qWait keeps the event loop running while the child waits to be killed.
  for (;;) QTest::qWait(1000);  // until killed
}

namespace {

class PersistenceTest : public AppTest {
 protected:
  // Runs action in a child process over the working folder and kills it as soon as
  // it reports the change.
  void ChangeAndKill(const QString& action) {
    QProcess child;
    // Runs this same test program in its child mode over the test's folder.
    child.start(QCoreApplication::applicationFilePath(), {kChildSwitch, FDir.path(), action});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    while (!output.contains(kChanged) && child.waitForReadyRead(30000)) output += child.readAllStandardOutput();
    const bool changed = output.contains(kChanged);
    // The kill ends the child without any exit handling, so only what was already on disk is left.
    child.kill();
    child.waitForFinished();
    ASSERT_TRUE(changed) << action.toStdString() << ": " << child.readAllStandardError().toStdString();
    // A crash exit shows that the kill, not a normal exit, ended the child.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  }
};

TEST_F(PersistenceTest, EveryChangeSurvivesAKillRightAfterIt) {
  const struct {
    QString action;
    QString table;
    QString field;
    QStringList values;
  } steps[] = {
      {"history", "History", "Path", {"/m/song.mp3"}},
      {"favorite", "Favorites", "Path", {"/m/fav.mp3"}},
      {"describe", "Favorites", "Description", {"Mine"}},
      {"options", "Options", "UserNameDisp", {"Ann"}},
      {"close", "Options", "Width", {"700"}},
      {"delete", "Favorites", "Path", {}},
      {"deleteall", "History", "Path", {}},
  };
  // The steps share one folder and run in order: "describe" edits the favourite "favorite" made,
  // "delete" removes it, and "deleteall" empties History.
  for (const auto& step : steps) {
    ChangeAndKill(step.action);
    EXPECT_EQ(Column(step.table, step.field), step.values) << step.action.toStdString();
  }
  // The user name saved in the "options" step is still there after "close" stored the placement in
  // the same record.
  EXPECT_EQ(Column("Options", "UserNameDisp"), QStringList({"Ann"}));
}

TEST_F(PersistenceTest, AKeptPositionSurvivesAKillRightAfterIt) {
  const QString file = WriteWav("long.wav", 90);
  ChangeAndKill("resume");
  // Reads the positions file directly, keyed by the clip's absolute path, without starting a
  // window.
  TResumeStore store(Path("DataFiles/Positions.cds"));
  store.Open();
  EXPECT_NEAR(store.StartPosition(QFileInfo(file).absoluteFilePath()), 40, 0.5);
}

}  // namespace
}  // namespace velloran::testing
