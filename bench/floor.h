#pragma once
// Helpers of playback_bench: process CPU time, a demux-only survey of a clip and
// the CPU floor of decoding it to BGRA flat out.
#include <string>
#include <vector>

namespace velloran::bench {

// User plus system CPU seconds of the whole process (every thread, ended ones too).
double ProcessCpuSeconds();
// User plus system CPU seconds of the calling thread.
double ThreadCpuSeconds();
// User plus system CPU seconds of another process (an X server), -1 when it can not be read.
double OtherProcessCpuSeconds(int pid);
// Peak resident set size of the process in MiB.
double PeakRssMb();

struct TClipInfo {
  double Seconds = 0;          // container duration
  double Fps = 0;              // guessed frame rate of the video stream
  int Frames = 0;              // video packets, one picture each
  std::vector<int> KeyFrames;  // display-order indexes of the key frames, ascending
};

// Reads every packet of the best video stream without decoding. Throws std::runtime_error.
TClipInfo SurveyClip(const std::string& path);

struct TFloorResult {
  int Frames = 0;
  double CpuSeconds = 0;
};

// Decodes the best video stream as fast as it goes and converts every picture to BGRA
// through the graph the engine builds (buffer -> [pad/crop to the aligned width] ->
// crop to multiples of 16 -> buffersink BGRA, scaler inserted by the graph with the
// default swscale flags), on a decoder opened with threads=auto. Audio is not decoded.
// Throws std::runtime_error.
TFloorResult MeasureDecodeFloor(const std::string& path);

}  // namespace velloran::bench
