// Mutation soak: plays damaged copies of the fixtures through the real engine, each case in a
// child process of its own, so that a crash, a sanitizer report, a leak or a hang of one case is
// counted (and its input kept) instead of ending the run. Prints the figures at the end.
//
//   velloran-mutate --fixtures DIR [--cases N] [--jobs J] [--timeout-ms T] [--seed S] [--keep DIR]
//                   [--max-seconds S]     starts no case after S seconds and reports what ran
//   velloran-mutate --replay FILE...      plays the files as they are (a regression corpus)
//
// Exit status 0 when no case crashed, hung or leaked.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VELLORAN_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLORAN_LEAK_CHECK 1
#endif
#endif
#ifdef VELLORAN_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "avlib.h"
#include "mutate.h"
#include "playbytes.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace velloran::fuzz;

namespace {

constexpr int kLeakExit = 23;
constexpr int kOpenedExit = 0;
constexpr int kRefusedExit = 1;  // the engine refused the source: a clean outcome

struct TSource {
  std::string Name;
  std::string Extension;
  std::vector<uint8_t> Bytes;
};

struct TCase {
  size_t Index = 0;
  const TSource* Source = nullptr;
  bool AsStored = false;  // a replay: the file as it is
  uint64_t Seed = 0;      // otherwise the mutation's seed
};

// Made when needed (in the child, and again for a failed case), so that the cases of a long
// run never sit in memory together.
TMutation InputOf(const TCase& c) {
  return c.AsStored ? TMutation{c.Source->Bytes, "as stored"} : Mutate(c.Source->Bytes, c.Seed);
}

struct TOptions {
  std::string FixtureDir;
  std::vector<std::string> Replay;
  size_t Cases = 10000;
  int Jobs = 2;
  int TimeoutMs = 2000;
  uint64_t Seed = 1;
  std::string Keep;       // folder for the inputs of failed cases
  double MaxSeconds = 0;  // 0: no limit
};

enum class TVerdict { Opened, Refused, Crash, Hang, Leak };

struct TFigures {
  size_t Cases = 0, Opened = 0, Refused = 0, Crashes = 0, Hangs = 0, Leaks = 0, SlowButDone = 0;
  long PeakRssKb = 0;
};

std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint64_t CaseSeed(uint64_t seed, size_t index) {
  uint64_t z = seed * 0x9E3779B97F4A7C15ull + index + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The child's whole life: play the case, release the libraries, check for leaks, exit.
[[noreturn]] void RunChild(const TCase& c) {
  const TPlayOutcome outcome = PlayBytes(InputOf(c).Bytes, c.Source->Extension, TPlayLimits{});
  velloran::UnloadAudioLibraries();
  int code = outcome.opened ? kOpenedExit : kRefusedExit;
#ifdef VELLORAN_LEAK_CHECK
  if (__lsan_do_recoverable_leak_check() != 0) code = kLeakExit;
#endif
  std::fflush(nullptr);
  _exit(code);
}

struct TRunning {
  pid_t Pid;
  Clock::time_point Started;
  const TCase* Case;
  int TimeoutMs;
};

TVerdict VerdictOf(int status) {
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case kOpenedExit: return TVerdict::Opened;
      case kRefusedExit: return TVerdict::Refused;
      case kLeakExit: return TVerdict::Leak;
      default: return TVerdict::Crash;
    }
  }
  return TVerdict::Crash;
}

const char* VerdictName(TVerdict v) {
  switch (v) {
    case TVerdict::Opened: return "opened";
    case TVerdict::Refused: return "refused";
    case TVerdict::Crash: return "CRASH";
    case TVerdict::Hang: return "HANG";
    case TVerdict::Leak: return "LEAK";
  }
  return "?";
}

class TSoak {
 public:
  explicit TSoak(const TOptions& options) : FOptions(options) {}

  // Runs the cases, at most Jobs at a time; each child is killed once past its time bound.
  void Run(const std::vector<TCase>& cases) {
    std::vector<TRunning> running;
    size_t next = 0;
    const auto started = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    while (next < cases.size() || !running.empty()) {
      if (FOptions.MaxSeconds > 0 && elapsed() > FOptions.MaxSeconds && next < cases.size()) {
        std::printf("  time limit: %zu of %zu cases started\n", next, cases.size());
        next = cases.size();
      }
      while (next < cases.size() && static_cast<int>(running.size()) < FOptions.Jobs)
        running.push_back(Spawn(cases[next++], FOptions.TimeoutMs));
      Reap(running);
      if (FFigures.Cases > 0 && FFigures.Cases % 500 == 0 && FFigures.Cases != FLastReport) {
        FLastReport = FFigures.Cases;
        std::printf("  %zu/%zu cases, %zu crashes, %zu hangs, %zu leaks, peak RSS %.1f MiB, %.0f s\n", FFigures.Cases,
                    cases.size(), FFigures.Crashes, FFigures.Hangs, FFigures.Leaks,
                    static_cast<double>(FFigures.PeakRssKb) / 1024.0, elapsed());
        std::fflush(stdout);
      }
    }
    FSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  }

  void Print() const {
    const TFigures& f = FFigures;
    std::printf("mutation soak: %zu cases (%zu opened and played, %zu refused), %zu crashes, %zu hangs, %zu leaks\n",
                f.Cases, f.Opened, f.Refused, f.Crashes, f.Hangs, f.Leaks);
    std::printf(
        "  peak RSS of a case: %.1f MiB; %zu cases passed their time bound but ended when given longer; "
        "%.0f s wall time, %d jobs\n",
        static_cast<double>(f.PeakRssKb) / 1024.0, f.SlowButDone, FSeconds, FOptions.Jobs);
  }

  bool Clean() const { return FFigures.Crashes == 0 && FFigures.Hangs == 0 && FFigures.Leaks == 0; }

 private:
  TRunning Spawn(const TCase& c, int timeoutMs) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      std::exit(2);
    }
    if (pid == 0) RunChild(c);
    return {pid, Clock::now(), &c, timeoutMs};
  }

  // Collects finished children and kills the ones past their bound.
  void Reap(std::vector<TRunning>& running) {
    bool any = false;
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      rusage usage{};
      const pid_t done = wait4(it->Pid, &status, WNOHANG, &usage);
      if (done == it->Pid) {
        FFigures.PeakRssKb = std::max(FFigures.PeakRssKb, usage.ru_maxrss);
        Count(*it->Case, VerdictOf(status));
        it = running.erase(it);
        any = true;
      } else if (Clock::now() - it->Started > std::chrono::milliseconds(it->TimeoutMs)) {
        kill(it->Pid, SIGKILL);
        waitpid(it->Pid, &status, 0);
        const TCase* c = it->Case;
        it = running.erase(it);
        any = true;
        ConfirmHang(*c);
      } else {
        ++it;
      }
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // A case past its bound runs again alone with four times the bound, so that a loaded machine
  // is not taken for a hang; only a second overrun counts.
  void ConfirmHang(const TCase& c) {
    TRunning again = Spawn(c, FOptions.TimeoutMs * 4);
    int status = 0;
    rusage usage{};
    for (;;) {
      const pid_t done = wait4(again.Pid, &status, WNOHANG, &usage);
      if (done == again.Pid) {
        ++FFigures.SlowButDone;
        FFigures.PeakRssKb = std::max(FFigures.PeakRssKb, usage.ru_maxrss);
        Count(c, VerdictOf(status));
        return;
      }
      if (Clock::now() - again.Started > std::chrono::milliseconds(again.TimeoutMs)) {
        kill(again.Pid, SIGKILL);
        waitpid(again.Pid, &status, 0);
        Count(c, TVerdict::Hang);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void Count(const TCase& c, TVerdict verdict) {
    ++FFigures.Cases;
    switch (verdict) {
      case TVerdict::Opened: ++FFigures.Opened; return;
      case TVerdict::Refused: ++FFigures.Refused; return;
      case TVerdict::Crash: ++FFigures.Crashes; break;
      case TVerdict::Hang: ++FFigures.Hangs; break;
      case TVerdict::Leak: ++FFigures.Leaks; break;
    }
    const TMutation input = InputOf(c);
    std::printf("%s: case %zu, %s: %s\n", VerdictName(verdict), c.Index, c.Source->Name.c_str(),
                input.Description.c_str());
    Keep(c, input, verdict);
  }

  void Keep(const TCase& c, const TMutation& input, TVerdict verdict) const {
    if (FOptions.Keep.empty()) return;
    fs::create_directories(FOptions.Keep);
    const fs::path path =
        fs::path(FOptions.Keep) / (std::string(VerdictName(verdict)) + "-" + std::to_string(c.Index) + "-" +
                                   fs::path(c.Source->Name).stem().string() + c.Source->Extension);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.Bytes.data()), static_cast<std::streamsize>(input.Bytes.size()));
    std::printf("  kept as %s\n", path.c_str());
  }

  const TOptions& FOptions;
  TFigures FFigures;
  size_t FLastReport = 0;
  double FSeconds = 0;
};

std::optional<TOptions> ParseOptions(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--fixtures")
      o.FixtureDir = value();
    else if (arg == "--cases")
      o.Cases = std::strtoull(value().c_str(), nullptr, 10);
    else if (arg == "--jobs")
      o.Jobs = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--timeout-ms")
      o.TimeoutMs = std::max(100, std::atoi(value().c_str()));
    else if (arg == "--seed")
      o.Seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (arg == "--keep")
      o.Keep = value();
    else if (arg == "--max-seconds")
      o.MaxSeconds = std::atof(value().c_str());
    else if (arg == "--replay") {
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) o.Replay.emplace_back(argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  if (o.FixtureDir.empty() == o.Replay.empty()) return std::nullopt;
  return o;
}

// Every regular file of the folder (the generator's stamps, dot files, are left out), by name.
std::vector<TSource> LoadSources(const std::vector<std::string>& paths) {
  std::vector<TSource> sources;
  for (const auto& path : paths) {
    auto bytes = ReadFile(path);
    if (!bytes) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(2);
    }
    sources.push_back({fs::path(path).filename().string(), fs::path(path).extension().string(), std::move(*bytes)});
  }
  return sources;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s --fixtures DIR [--cases N] [--jobs J] [--timeout-ms T] [--seed S] [--keep DIR]\n"
                 "       %s --replay FILE... [--jobs J] [--timeout-ms T]\n",
                 argv[0], argv[0]);
    return 2;
  }
  std::vector<std::string> replay;
  for (const auto& path : options->Replay) {
    if (fs::is_directory(path)) {
      for (auto& file : FilesIn(path)) replay.push_back(file);
    } else {
      replay.push_back(path);
    }
  }
  const std::vector<TSource> sources = LoadSources(replay.empty() ? FilesIn(options->FixtureDir) : replay);
  if (sources.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 2;
  }
  // The children are forked from this thread before the process has loaded anything, so
  // each starts from the same clean state.
  std::vector<TCase> cases;
  const size_t count = replay.empty() ? options->Cases : sources.size();
  cases.reserve(count);
  for (size_t i = 0; i < count; ++i)
    cases.push_back({i, &sources[i % sources.size()], !replay.empty(), CaseSeed(options->Seed, i)});
  TSoak soak(*options);
  soak.Run(cases);
  soak.Print();
  return soak.Clean() ? 0 : 1;
}
