#pragma once
// The playback speed a filter chain implies, and the way back from the timestamps it writes
// to the media's own seconds, so that clocks, Position and seeks stay in media seconds.
#include <cmath>
#include <string>

namespace velloran {

// Factor by which the chain's "setpts=F*PTS" filters (also "PTS*F", "PTS/D", "PTS") stretch
// picture timestamps; 1 when the chain has none or one this cannot read.
double VideoPtsScale(const std::string& filters);

// Product of the chain's "atempo=T" factors: media seconds per second of output; 1 without.
double AudioTempo(const std::string& filters);

// Media seconds of a picture stamped `filtered` by a chain of the given scale.
double VideoMediaTime(double filtered, double ptsScale);

// Media time of the sound a chain puts out. Tempo filters stamp their output by counting
// output samples (from zero or from their first input, depending on the library's version),
// so the time is counted here instead, from the chain's first input.
class TTempoTimeline {
 public:
  // A new chain of the given tempo.
  void Restart(double tempo);
  // An input frame at `media` seconds (NaN when unknown); the first known one is the start.
  void NoteInput(double media);
  // Media seconds at which the next `seconds` of output begin; moves past them.
  double TakeOutput(double seconds);
  double Tempo() const { return FTempo; }

 private:
  double FTempo = 1;
  double FStart = NAN;  // media seconds of the chain's first input
  double FOutput = 0;   // seconds of output since then
};

}  // namespace velloran
