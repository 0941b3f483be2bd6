// display_bench: plays a clip at normal speed into a real TAVView in a shown window on Qt's
// event loop (offscreen platform, no sound device) and prints one JSON line: media seconds,
// pictures shown and dropped, paints, CPU per media second against the decode-to-BGRA floor,
// peak memory and the time from the open to the first picture.
//   display_bench [--window=WxH] [--xserver-pid=PID] [MEDIA]
//     MEDIA: a local file; default bench_2160p30.mp4 in the build's fixture folder (a missing
//     generated clip is written by velloran-fixtures first). --window: default 1920x1080.
//     --xserver-pid: paint through the X server on $DISPLAY (platform xcb) and add the CPU that
//     server spent meanwhile (see display_bench_x11.sh).
#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "avlib.h"
#include "avview.h"
#include "ensureclip.h"
#include "floor.h"
#include "player.h"
#include "qthostloop.h"

namespace velloran::bench {
namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

class TPaintCountingView : public TAVView {
 public:
  using TAVView::TAVView;
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    ++Paints;
    TAVView::paintEvent(event);
  }
};

struct TOptions {
  std::string Path = std::string(VELLORAN_BENCH_FIXTURE_DIR) + "/bench_2160p30.mp4";
  int Width = 1920;
  int Height = 1080;
  int XServerPid = 0;  // 0: the offscreen platform
};

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--window=")) {
      if (std::sscanf(arg.c_str() + 9, "%dx%d", &options.Width, &options.Height) != 2 || options.Width <= 0 ||
          options.Height <= 0)
        throw std::runtime_error("bad window size: " + arg);
    } else if (arg.starts_with("--xserver-pid=")) {
      options.XServerPid = std::atoi(arg.c_str() + 14);
      if (options.XServerPid <= 0) throw std::runtime_error("bad X server pid: " + arg);
    } else if (arg.starts_with("-")) {
      throw std::runtime_error("usage: display_bench [--window=WxH] [--xserver-pid=PID] [MEDIA]");
    } else {
      options.Path = arg;
    }
  }
  return options;
}

int Run(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  EnsureClip(options.Path);
  setenv("QT_QPA_PLATFORM", options.XServerPid > 0 ? "xcb" : "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("VELLORAN_LAN_SCOPE", "loopback", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  LoadMediaLibraries();
  const TClipInfo clip = SurveyClip(options.Path);

  TQtHostLoop loop;
  TAVPlayer player(loop);
  QWidget window;
  window.resize(options.Width, options.Height);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new TPaintCountingView(&window);
  layout->addWidget(view);
  window.show();
  QApplication::processEvents();
  view->SetPlayer(&player);

  bool finished = false;
  Clock::time_point firstPicture{};
  QSize pictureSize;
  player.OnPlaybackFinished = [&](TAVPlayer*) { finished = true; };
  player.OnVideoDisplay = [&](TAVPlayer*, AVFrame* frame) {
    if (firstPicture == Clock::time_point{}) firstPicture = Clock::now();
    pictureSize = QSize(frame->width, frame->height);
  };

  const double cpuStart = ProcessCpuSeconds();
  const double serverStart = options.XServerPid > 0 ? OtherProcessCpuSeconds(options.XServerPid) : 0;
  const Clock::time_point opening = Clock::now();
  player.OpenMovie(options.Path, false, true);
  player.Play();
  const auto limitMs = static_cast<int>((clip.Seconds + 10) * 1000);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool done = finished && player.ShownPictures() + player.DroppedPictures() >= clip.Frames;
    if (done || MsBetween(opening, Clock::now()) > limitMs) QApplication::quit();
  });
  poll.start(20);
  QApplication::exec();
  poll.stop();
  const bool completed = finished;
  const double cpuSeconds = ProcessCpuSeconds() - cpuStart;
  const double serverSeconds = options.XServerPid > 0 ? OtherProcessCpuSeconds(options.XServerPid) - serverStart : 0;
  const double mediaSeconds = completed ? clip.Seconds : MsBetween(opening, Clock::now()) / 1000.0;
  const int shown = player.ShownPictures();
  const int dropped = player.DroppedPictures();
  player.CloseMovie();
  const QSize viewSize = view->size() * view->devicePixelRatioF();
  const double peakRss = PeakRssMb();  // before the floor, so it is the player's

  const TFloorResult floor = MeasureDecodeFloor(options.Path);
  const double cpuPerSecond = cpuSeconds / std::max(mediaSeconds, 0.001);
  const double floorPerSecond = floor.CpuSeconds / clip.Seconds;
  const double serverPerSecond = serverSeconds / std::max(mediaSeconds, 0.001);
  const double firstMs = firstPicture == Clock::time_point{} ? -1 : MsBetween(opening, firstPicture);
  std::printf(
      "{\"file\":\"%s\", \"view\":\"%dx%d\", \"picture_shown\":\"%dx%d\", \"media_seconds\":%.3f, "
      "\"pictures_shown\":%d, \"pictures_dropped\":%d, \"pictures_expected\":%d, \"paints\":%d, "
      "\"cpu_seconds_per_media_second\":%.3f, \"floor_cpu_seconds_per_media_second\":%.3f, "
      "\"cpu_ratio_to_floor\":%.2f, \"xserver_cpu_seconds_per_media_second\":%.3f, "
      "\"cpu_ratio_to_floor_with_xserver\":%.2f, \"peak_rss_mb\":%.1f, \"open_to_first_picture_ms\":%.1f}\n",
      options.Path.c_str(), viewSize.width(), viewSize.height(), pictureSize.width(), pictureSize.height(),
      mediaSeconds, shown, dropped, clip.Frames, view->Paints, cpuPerSecond, floorPerSecond,
      floorPerSecond > 0 ? cpuPerSecond / floorPerSecond : 0.0, serverPerSecond,
      floorPerSecond > 0 ? (cpuPerSecond + serverPerSecond) / floorPerSecond : 0.0, peakRss, firstMs);
  return completed ? 0 : 1;
}

}  // namespace
}  // namespace velloran::bench

int main(int argc, char** argv) {
  try {
    return velloran::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "display_bench: %s\n", e.what());
    return 1;
  }
}
