/*
 * Keeps one process-wide record of whether the media libraries are registered and whether the
 * audio side is loaded, plus two named step lists that higher layers fill in. Loading runs the
 * registration step only while unregistered, and unloading clears the flag so the next load
 * registers again. Audio loading always registers media first. Audio unloading always unregisters
 * media first, then runs the audio shutdown steps.
 */
#include "avlib.h"

#include <utility>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "logbridge.h"

namespace velloran {
namespace {

struct TNamedStep {
  std::string Name;
  std::function<void()> Step;
};

struct TBindingState {
  bool Registered = false;
  bool AudioLoaded = false;
  int Registrations = 0;
  std::vector<TNamedStep> RegistrationSteps;
  std::vector<TNamedStep> AudioShutdownSteps;
};

TBindingState& State() {
  static TBindingState state;
  return state;
}

// A step whose name is already present is replaced where it stands, so it keeps its original place
// in the run order and never runs twice per pass.
void AddUnique(std::vector<TNamedStep>& steps, const std::string& name, std::function<void()> step) {
  for (auto& existing : steps)
    if (existing.Name == name) {
      existing.Step = std::move(step);
      return;
    }
  steps.push_back({name, std::move(step)});
}

void RunRegistrationStep() {
  auto& state = State();
  av_log_set_flags(AV_LOG_SKIP_REPEATED);
  avformat_network_init();
  avdevice_register_all();
  // Added steps run after the built-in device registration and before the log callback is
  // installed.
  for (auto& step : state.RegistrationSteps) step.Step();
  av_log_set_callback(LogCallback);
  state.Registered = true;
  // Never reset by unloading, so it counts every registration pass in the process.
  ++state.Registrations;
}

}  // namespace

void LoadMediaLibraries() {
  if (!State().Registered) RunRegistrationStep();
}

void LoadAudioLibraries() {
  LoadMediaLibraries();
  State().AudioLoaded = true;
}

void UnloadMediaLibraries() {
  auto& state = State();
  if (state.Registered) {
    av_log_set_callback(av_log_default_callback);
    avformat_network_deinit();
  }
  // Cleared even when not registered, so repeated unloads do nothing further.
  state.Registered = false;
}

void UnloadAudioLibraries() {
  UnloadMediaLibraries();
  auto& state = State();
  // Shutdown steps run only after a matching audio load, so a second unload skips them.
  if (!state.AudioLoaded) return;
  for (auto& step : state.AudioShutdownSteps) step.Step();
  state.AudioLoaded = false;
}

bool MediaLibrariesRegistered() { return State().Registered; }
bool AudioLibrariesLoaded() { return State().AudioLoaded; }
int RegistrationCount() { return State().Registrations; }

void AddRegistrationStep(const std::string& name, std::function<void()> step) {
  auto& state = State();
  // A step added after registration would otherwise wait for the next load, so it runs now and is
  // also stored for later passes.
  if (state.Registered) step();
  AddUnique(state.RegistrationSteps, name, std::move(step));
}

void AddAudioShutdownStep(const std::string& name, std::function<void()> step) {
  AddUnique(State().AudioShutdownSteps, name, std::move(step));
}

}  // namespace velloran
