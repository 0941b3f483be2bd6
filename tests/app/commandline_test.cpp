// The command line: which arguments are options, what the answering options print and the
// exit codes, and the start files handed to the main window.
#include "commandline.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace velloran::testing {
namespace {

// One argument list with the expected action, the offending option and whether "--" was seen.
struct TParseCase {
  std::vector<std::string> Arguments;
  TCommandAction Action;
  std::string Option;
  bool OptionsEnded;
};

// The first option decides and later options are ignored; "-" is a file. Bundled flags and
// "--help=all" are unknown, and after "--" everything is a file.
TEST(CommandLineTest, TheFirstOptionDecidesAndEverythingElseIsAFile) {
  using A = TCommandAction;
  const TParseCase cases[] = {
      {{}, A::Run, "", false},
      {{"movie.mp4", "rtsp://127.0.0.1/live", "-"}, A::Run, "", false},
      {{"-h"}, A::Help, "", false},
      {{"movie.mp4", "--help"}, A::Help, "", false},
      {{"-v"}, A::Version, "", false},
      {{"-", "--version", "--help"}, A::Version, "", false},
      {{"--frob"}, A::UnknownOption, "--frob", false},
      {{"-x", "--help"}, A::UnknownOption, "-x", false},
      {{"-hv"}, A::UnknownOption, "-hv", false},
      {{"--help=all"}, A::UnknownOption, "--help=all", false},
      {{"--"}, A::Run, "", true},
      {{"a.mp4", "--", "--help", "-x"}, A::Run, "", true},
  };
  for (const TParseCase& c : cases) {
    std::string joined;
    for (const std::string& argument : c.Arguments) joined += argument + " ";
    // The joined arguments label any failure in a case.
    SCOPED_TRACE(joined);
    const TCommandLine command = ParseCommandLine(c.Arguments);
    EXPECT_EQ(command.Action, c.Action);
    EXPECT_EQ(command.Option, c.Option);
    EXPECT_EQ(command.OptionsEnded, c.OptionsEnded);
  }
}

// The count-and-array form skips its first element as the program name, so a lone "--help" leaves
// no arguments and the action is Run.
TEST(CommandLineTest, TheProgramNameIsNoArgument) {
  const char* const bare[] = {"--help"};
  EXPECT_EQ(ParseCommandLine(1, bare).Action, TCommandAction::Run);
  const char* const help[] = {"velloran", "movie.mp4", "-h"};
  EXPECT_EQ(ParseCommandLine(3, help).Action, TCommandAction::Help);
}

struct TPrinted {
  int Code;
  std::string Out;
  std::string Err;
};

// Runs the parsed action against string streams and returns the exit code with both outputs.
TPrinted Answer(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunCommandLineAction(ParseCommandLine(arguments), out, err);
  return {code, out.str(), err.str()};
}

TEST(CommandLineTest, AnsweringOptionsPrintToStandardOutputAndSucceed) {
  const TPrinted help = Answer({"--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_EQ(help.Err, "");
  // rfind from position 0 tests that the help text starts with the usage line.
  EXPECT_EQ(help.Out.rfind("Usage: velloran [OPTION]... [FILE|URL]...\n", 0), 0u) << help.Out;
  for (const char* fact : {"--version", "DataFiles/", "Styles/", "Downloads/", "queue", "VELLORAN_LAN_PASSWORD",
                           "VELLORAN_LAN_PORT", "VELLORAN_LAN_SCOPE"})
    EXPECT_NE(help.Out.find(fact), std::string::npos) << fact;

  const TPrinted version = Answer({"-v"});
  EXPECT_EQ(version.Code, 0);
  EXPECT_EQ(version.Err, "");
  // The version line is three dotted numbers and a newline.
  EXPECT_TRUE(std::regex_match(version.Out, std::regex("velloran [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.Out;
}

TEST(CommandLineTest, AnUnknownOptionIsReportedOnStandardErrorWithCode2) {
  const TPrinted unknown = Answer({"movie.mp4", "--frob"});
  EXPECT_EQ(unknown.Code, 2);
  EXPECT_EQ(unknown.Out, "");
  // The unknown option is quoted, followed by a hint to run --help.
  EXPECT_EQ(unknown.Err, "velloran: unknown option '--frob'\nTry 'velloran --help' for more information.\n");
}

TEST(CommandLineTest, AnOutputThatCannotBeWrittenFails) {
  std::ostringstream out;
  std::ostringstream err;
  // badbit makes every write fail, which turns the action's result into exit code 1.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(RunCommandLineAction(ParseCommandLine({"--version"}), out, err), 1);
}

struct TStartCase {
  QStringList Arguments;
  bool OptionsEnded;
  QStringList Expected;
};

TEST(CommandLineTest, StartFilesLoseTheEndOfOptionsMarkAndFileUrlsBecomePaths) {
  const TStartCase cases[] = {
      {{"a.mp4", "b.mp4"}, false, {"a.mp4", "b.mp4"}},
      {{"a.mp4", "--", "-x.mp4", "--"}, true, {"a.mp4", "-x.mp4", "--"}},
      {{"file:///tmp/a%20b%23c.mp4"}, false, {"/tmp/a b#c.mp4"}},
      {{"FILE:///tmp/x.mp4"}, false, {"/tmp/x.mp4"}},
      {{"file://"}, false, {"file://"}},
      {{"http://127.0.0.1/a%20b.mp4", "rtsp://127.0.0.1/live"},
       false,
       {"http://127.0.0.1/a%20b.mp4", "rtsp://127.0.0.1/live"}},
      {{"/tmp/file:///x.mp4"}, false, {"/tmp/file:///x.mp4"}},
  };
  for (const TStartCase& c : cases) {
    SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(StartArguments(c.Arguments, c.OptionsEnded), c.Expected);
  }
}

}  // namespace
}  // namespace velloran::testing
