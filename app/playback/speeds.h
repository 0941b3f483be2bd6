#pragma once
// The playback speeds: one row each, read by the tool bar's speed buttons, the speed keys,
// MPRIS's rate and the playback controller's filter chains. A new speed is a new row.
#include <span>

namespace velloran {

struct TSpeed {
  double Rate;               // media seconds per second of playback
  const char* VideoFilters;  // the chain that stretches the picture timestamps
  const char* AudioFilters;  // the chain that keeps the sound with them
  bool VideoClock;           // the video clock becomes the master for the rest of the run
  // The tool bar button: object name (null: no button), caption, hint, design place.
  const char* Button;
  const char* Caption;
  const char* Hint;
  int Left, Width;
  // The key: action name, key, the help window's line.
  const char* Action;
  const char* Key;
  const char* Help;
};

// Every speed, in the order of their buttons and keys.
std::span<const TSpeed> Speeds();
// The speed of rate 1: the one Play and a new run start at.
const TSpeed& NormalSpeed();
// The speed nearest to rate on a logarithmic scale.
const TSpeed& NearestSpeed(double rate);
double SlowestRate();
double FastestRate();

}  // namespace velloran
