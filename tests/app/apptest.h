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

namespace velloran::testing {

// Records every call to RecordHistory with the path it records.
class TRecordingMain : public TMain1 {
 public:
  using TMain1::TMain1;
  void RecordHistory() override { Recorded << CURRENT_PATH; }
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

  QTemporaryDir FDir;
  TScriptedDialogs FDialogs;
  std::unique_ptr<TRecordingMain> FMain;
  std::unique_ptr<THelpWin1> FHelp;

 private:
  QString FOldDir;
};

// Pumps the event loop until pred holds or timeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);
// Pumps the event loop for ms.
void Pump(int ms);

}  // namespace velloran::testing
