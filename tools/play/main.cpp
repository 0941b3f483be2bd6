// velloran-play: plays one file or URL in a window.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "install.h"
#include "player.h"
#include "playwindow.h"
#include "qthostloop.h"

namespace {

// Taken during static initialisation, before main.
const auto kProcessStart = std::chrono::steady_clock::now();

// Printed on stderr after the error line whenever ParseOptions fails.
const char kUsage[] =
    "usage: velloran-play [--quit-at-end] [--start=SECONDS] [--frames=N] [--stats] FILE|URL\n"
    "keys: space pause/play, Right/Left seek +-10 s, Up/Down +-60 s, . next picture, Esc/q quit\n";

// Filled by ParseOptions; Source is the single argument that does not start with "--".
struct TOptions {
  std::string Source;
  bool QuitAtEnd = false;
  std::optional<double> Start;
  int Frames = 0;  // 0: no limit
  bool Stats = false;
};

// strtod runs on a NUL-terminated copy because a string_view need not end in one; the text counts
// as a number only if non-empty and consumed to its end, so "1.5x" and "" both fail.
bool ParseNumber(std::string_view text, double& value) {
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return !copy.empty() && end != nullptr && *end == '\0';
}

// Returns an error text, empty on success.
std::string ParseOptions(int argc, char** argv, TOptions& options) {
  // Arguments are read in order, so a repeated --start or --frames keeps its last value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    double number = 0;
    if (arg == "--quit-at-end") {
      options.QuitAtEnd = true;
    } else if (arg == "--stats") {
      options.Stats = true;
    } else if (arg.starts_with("--start=")) {
      // substr(8) drops the eight characters of "--start="; negative start times are refused.
      if (!ParseNumber(arg.substr(8), number) || number < 0) return "bad --start value";
      options.Start = number;
    } else if (arg.starts_with("--frames=")) {
      // A count must be whole and at least 1: "2.5" fails because 2.5 differs from its int cast 2.
      if (!ParseNumber(arg.substr(9), number) || number < 1 || number != static_cast<int>(number))
        return "bad --frames value";
      options.Frames = static_cast<int>(number);
    } else if (arg.starts_with("--")) {
      return "unknown option " + std::string(arg);
    } else if (options.Source.empty()) {
      options.Source = arg;
    } else {
      return "more than one source";
    }
  }
  // An empty string means success, so a missing source is the last error found.
  return options.Source.empty() ? "no source given" : "";
}

// Quits once the event loop runs, also when asked before it started.
void QueueQuit() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }

// Counted from kProcessStart, so first_frame_s includes Qt start-up and opening the source.
double SecondsSinceStart() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kProcessStart).count();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TOptions options;
  if (const std::string error = ParseOptions(argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "velloran-play: %s\n%s", error.c_str(), kUsage);
    // Exit code 2 marks bad arguments; 1 is kept for playback failures.
    return 2;
  }

  velloran::InstallEngineInputs();
  velloran::TQtHostLoop loop;
  velloran::TAVPlayer player(loop);
  velloran::TPlayWindow window(player);
  window.setWindowTitle(QString::fromStdString("velloran-play - " + options.Source));
  window.resize(845, 672);

  int shown = 0;
  double firstFrameSeconds = -1;
  // With Frames at 0 the count never equals it after the increment, so no limit applies; with
  // Frames 3 the third picture queues the quit.
  player.OnVideoDisplay = [&](velloran::TAVPlayer*, AVFrame*) {
    if (++shown == 1) firstFrameSeconds = SecondsSinceStart();
    if (shown == options.Frames) QueueQuit();
  };
  if (options.QuitAtEnd) player.OnPlaybackFinished = [](velloran::TAVPlayer*) { QueueQuit(); };
  // A source lost while it plays ends the run with an error once what arrived has played.
  bool sourceLost = false;
  // Only records the loss; the event loop goes on so pictures already received still play, and the
  // exit code is changed at the end.
  player.OnConnectionError = [&](velloran::TAVPlayer*, const std::string& text) {
    std::fprintf(stderr, "velloran-play: %s\n", text.c_str());
    sourceLost = true;
  };
  auto printStats = [&] {
    if (options.Stats)
      std::printf("PERFSTATS shown=%d dropped_vo=%d first_frame_s=%.3f\n", shown, player.DroppedPictures(),
                  firstFrameSeconds);
  };

  window.show();
  try {
    player.OpenMovie(options.Source, false, true);
    // The seek comes before Play, so playback starts at the requested time.
    if (options.Start) player.Seek(*options.Start, velloran::TAVSeekMode::smExact);
    player.Play();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velloran-play: %s\n", e.what());
    printStats();
    return 1;
  }
  int code = app.exec();
  // A loop that quit normally still reports failure if the source was lost.
  if (sourceLost && code == 0) code = 1;
  player.CloseMovie();
  printStats();
  return code;
}
