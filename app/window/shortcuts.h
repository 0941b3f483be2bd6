#pragma once
// The window's keyboard shortcuts: one table of keys, what they do, and the line the help
// window shows for them.
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAction;
class QWidget;

namespace velloran {

class TMain1;

struct TShortcut {
  const char* Name;  // the action's object name
  QList<QKeySequence> Keys;
  const char* Help;  // what the keys do, for the help window
  std::function<void(TMain1&)> Run;
};

// Every shortcut of the main window.
const std::vector<TShortcut>& MainShortcuts();
// Adds the shortcuts to the window as actions that work whatever child has the focus; a text
// field keeps the keys it types with, and a list or grid its navigation keys.
std::vector<QAction*> InstallShortcuts(TMain1& main);
// "Space: Play or pause" lines, for the help window.
QStringList ShortcutHelpLines();

}  // namespace velloran
