#pragma once
// A program window of its own working folder, for the LAN sharing tests, and the
// child mode that runs one in a separate process.
#include <QString>
#include <memory>

#include "apptest.h"

namespace velloran::testing {

inline constexpr char kSharingChildSwitch[] = "--sharing-child";

struct TPeerWindow {
  // Creates and shows a window whose data folders live in folder, for user.
  TPeerWindow(const QString& folder, const QString& user);
  ~TPeerWindow();
  TPeerWindow(const TPeerWindow&) = delete;
  TPeerWindow& operator=(const TPeerWindow&) = delete;

  QString Downloads() const;
  // Opens path as the current media and plays it; true when it opened.
  bool Play(const QString& path);

  QString Folder;
  TScriptedDialogs Dialogs;
  std::unique_ptr<TRecordingMain> Main;
};

// Runs the child side of the two-process test; the exit code tells the outcome.
int RunSharingChild(const QString& folder, const QString& action);

}  // namespace velloran::testing
