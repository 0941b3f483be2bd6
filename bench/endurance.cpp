// endurance: opens, briefly plays and closes one short clip many times in one process and
// samples the resident memory after each cycle, to show that nothing accumulates.
//   endurance [CYCLES] [MEDIA]   defaults: 1000 cycles of clip_h264_aac.mp4 from the fixtures
// Prints the RSS after the first cycle, after the warm-up, at the end, and the growth after
// the warm-up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "averror.h"
#include "avlib.h"
#include "hostloop.h"
#include "player.h"

namespace {

using namespace std::chrono_literals;

struct TCountingView : velloran::IAVView {
  int Pictures = 0;
  void ShowFrame(AVFrame*) override { ++Pictures; }
  void SetVideoSize(int, int) override {}
  void Clear(uint32_t) override {}
};

// Resident set size of this process in KiB, from /proc.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::string media = argc > 2 ? argv[2] : std::string(VELLORAN_BENCH_FIXTURE_DIR) + "/clip_h264_aac.mp4";
  const int warmUp = std::min(cycles, std::max(1, cycles / 20));

  velloran::TManualHostLoop loop;
  TCountingView view;
  velloran::TAVPlayer player(loop);
  player.SetLogLevel(velloran::TAVLogLevel::llPanic);
  player.RegisterView(&view);

  std::vector<long> rss;
  rss.reserve(static_cast<size_t>(cycles));
  int failedOpens = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    try {
      player.OpenMovie(media);
      const int before = view.Pictures;
      loop.RunUntil([&] { return view.Pictures >= before + 2; }, 500ms);
    } catch (const velloran::EAVError&) {
      ++failedOpens;
    }
    player.CloseMovie();
    rss.push_back(ResidentKiB());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  player.UnRegisterView(&view);

  const long first = rss.front(), afterWarmUp = rss[static_cast<size_t>(warmUp - 1)], last = rss.back();
  const long peak = *std::max_element(rss.begin(), rss.end());
  std::printf("endurance: %d open/play/close cycles of %s in %.0f s, %d failed opens, %d pictures\n", cycles,
              media.c_str(), seconds, failedOpens, view.Pictures);
  std::printf(
      "  RSS after cycle 1: %.1f MiB; after the %d-cycle warm-up: %.1f MiB; after cycle %d: %.1f MiB; "
      "peak %.1f MiB\n",
      MiB(first), warmUp, MiB(afterWarmUp), cycles, MiB(last), MiB(peak));
  std::printf("  growth after the warm-up: %.2f MiB (first to last: %.2f MiB)\n", MiB(last - afterWarmUp),
              MiB(last - first));
  std::printf("  RSS every tenth of the run (MiB):");
  for (int tenth = 1; tenth <= 10; ++tenth)
    std::printf(" %.1f", MiB(rss[static_cast<size_t>(std::max(1, cycles * tenth / 10)) - 1]));
  std::printf("\n");
  velloran::UnloadAudioLibraries();
  return failedOpens == 0 ? 0 : 1;
}
