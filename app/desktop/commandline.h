#pragma once
// The program's command line: the options that answer and exit before any window exists,
// and the start files handed to the main window.
#include <QStringList>
#include <iosfwd>
#include <string>
#include <vector>

namespace velloran {

enum class TCommandAction { Run, Help, Version, UnknownOption };

struct TCommandLine {
  TCommandAction Action = TCommandAction::Run;
  // The offending argument of UnknownOption.
  std::string Option;
  // A "--" ended the options: the arguments after it are files, whatever they begin with.
  bool OptionsEnded = false;
};

// Reads the arguments without the program name. The first option decides; a lone "-" and
// anything not beginning with "-" are files, left to the main window.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
TCommandLine ParseCommandLine(int argc, const char* const* argv);

std::string UsageText();
std::string VersionText();

// Prints what a Help, Version or UnknownOption command line asks for and returns the exit
// code: 0, 2 for an unknown option, 1 when the output could not be written.
int RunCommandLineAction(const TCommandLine& command, std::ostream& out, std::ostream& err);

// The main window's start files from the application's arguments (program name removed):
// drops the "--" that ended the options and turns file: URLs, which desktop launchers may
// pass, into local paths.
QStringList StartArguments(QStringList arguments, bool optionsEnded);

}  // namespace velloran
