/*
 * Turns the process arguments into one action (run, help, version or an unknown option), prints
 * the answer and exit code for the non-run actions, and prepares the arguments that reach the main
 * window. ParseCommandLine runs first. RunCommandLineAction matters only when Action is not Run,
 * and StartArguments takes the OptionsEnded flag from that same parse.
 */
#include "commandline.h"

#include <QDir>
#include <QUrl>
#include <ostream>

#ifndef VELLORAN_VERSION
#error "VELLORAN_VERSION is set by the build from the project's version"
#endif

namespace velloran {

namespace {

constexpr const char* kProgram = "velloran";

// A lone "-" is too short to be an option, so it counts as a file.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument.front() == '-'; }

TCommandAction OptionAction(const std::string& option) {
  if (option == "-h" || option == "--help") return TCommandAction::Help;
  if (option == "-v" || option == "--version") return TCommandAction::Version;
  return TCommandAction::UnknownOption;
}

}  // namespace

// Scanning stops at the first option or "--": "a.mkv --help" gives Help, while "-- --help" gives
// Run with OptionsEnded set; options after the first are never checked.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine command;
  for (const std::string& argument : arguments) {
    if (argument == "--") {
      command.OptionsEnded = true;
      return command;
    }
    if (!IsOption(argument)) continue;
    command.Action = OptionAction(argument);
    // Option is filled only for UnknownOption, to be named in the error message.
    if (command.Action == TCommandAction::UnknownOption) command.Option = argument;
    return command;
  }
  return command;
}

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // Index 0 is the program name and is skipped.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ParseCommandLine(arguments);
}

std::string UsageText() {
  return "Usage: velloran [OPTION]... [FILE|URL]...\n"
         "Plays video, audio and picture files and network streams.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "  -v, --version  show the version and exit\n"
         "  --             end of options: every argument after it is a FILE or URL\n"
         "\n"
         "FILE is a local path (or a file:// URL); URL is a network address such as\n"
         "http://, https://, rtsp:// or rtmp://. Of the FILE and URL arguments the last\n"
         "one plays at start; several files chosen in the Open dialog or dropped onto\n"
         "the window play one after another as a queue.\n"
         "\n"
         "Data: the player keeps its data below the folder it is started in:\n"
         "  DataFiles/  Favorites, History, Options and resume positions (SQLite files),\n"
         "              the last snapshot (a.bmp) and a changed sharing password\n"
         "              (LanPassword, readable by its owner only)\n"
         "  Styles/     the style sheets, written there when the folder is missing\n"
         "  Downloads/  the default folder for files received from other copies\n"
         "\n"
         "Environment:\n"
         "  VELLORAN_LAN_PASSWORD  password that copies on the LAN pair with, over the one\n"
         "                         on the Options page (default 7717)\n"
         "  VELLORAN_LAN_PORT      first of the 8 UDP discovery ports (default 47717)\n"
         "  VELLORAN_LAN_SCOPE     \"loopback\" keeps every LAN send on 127.0.0.1\n";
}

std::string VersionText() { return std::string(kProgram) + " " + VELLORAN_VERSION + "\n"; }

int RunCommandLineAction(const TCommandLine& command, std::ostream& out, std::ostream& err) {
  switch (command.Action) {
    case TCommandAction::Help: out << UsageText() << std::flush; break;
    case TCommandAction::Version: out << VersionText() << std::flush; break;
    case TCommandAction::UnknownOption:
      err << kProgram << ": unknown option '" << command.Option << "'\n"
          << "Try 'velloran --help' for more information.\n"
          << std::flush;
      // Exit code 2 for an unknown option, whatever the state of err.
      return 2;
    case TCommandAction::Run: break;
  }
  // For Run nothing is printed, so this is 0 unless out was already failed; for Help and Version a
  // failed write makes it 1.
  return out ? 0 : 1;
}

QStringList StartArguments(QStringList arguments, bool optionsEnded) {
  // removeOne drops only the first "--", so a later "--" stays in the list as a file name.
  if (optionsEnded) arguments.removeOne(QStringLiteral("--"));
  for (QString& argument : arguments) {
    if (!argument.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) continue;
    const QUrl url(argument);
    if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
      argument = QDir::toNativeSeparators(url.toLocalFile());
  }
  return arguments;
}

}  // namespace velloran
