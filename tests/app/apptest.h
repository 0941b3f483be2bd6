#pragma once
// A main window in a fresh working folder, with scripted dialogs that also receive
// the error report.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "dialogs.h"
#include "helpwin.h"
#include "mainmedia.h"
#include "mainprobe.h"
#include "table.h"

namespace velloran::testing {

// Notes every call to RecordHistory with the path it records; the History table
// gets the row as well.
class TRecordingMain : public TMain1 {
 public:
  using TMain1::TMain1;
  void RecordHistory() override {
    Recorded << Probe(*this).CURRENT_PATH();
    TMain1::RecordHistory();
  }
  QStringList Recorded;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the main window (its creation step runs) with the given command line.
  TRecordingMain& Create(const QStringList& arguments = {});
  // Creates and shows it.
  TRecordingMain& Show(const QStringList& arguments = {});
  THelpWin1& Help();

  // A path in the working folder.
  QString Path(const QString& name) const { return FDir.filePath(name); }
  // Copies a generated fixture into the working folder under name.
  QString CopyFixture(const std::string& fixture, const QString& name) const;
  // Writes a silent 8 kHz mono WAV file of the given length.
  QString WriteWav(const QString& name, int seconds) const;
  // Opens "DataFiles/<name>.cds" of the working folder on a connection of its own:
  // what another process would read from the file now.
  std::unique_ptr<TTable> ReadTable(const QString& name) const;
  // The column of a table read from its file, in the table's order.
  QStringList Column(const QString& table, const QString& field) const;

  QTemporaryDir FDir;
  TScriptedDialogs FDialogs;
  std::unique_ptr<TRecordingMain> FMain;
  std::unique_ptr<THelpWin1> FHelp;

 private:
  QString FOldDir;
};

// Child mode of the test program: "<program> --table-child <folder> <action>" makes a
// main window in folder, runs one change, reports it on stdout and waits to be killed.
inline constexpr const char* kChildSwitch = "--table-child";
int RunChildAction(const QString& folder, const QString& action);

// Pumps the event loop until pred holds or timeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);
// Pumps the event loop for ms.
void Pump(int ms);

}  // namespace velloran::testing
