#pragma once
// Registration of the media and audio libraries with the process.
//
// FFmpeg, SDL2 and SDL2_mixer are linked directly; "loading" is the one-time
// registration step (log flags, network init, devices, the engine's own
// protocols and input devices, the log callback) and unloading undoes it.
// Loading and unloading run on one thread and never concurrently with media use.
#include <functional>
#include <string>

namespace velloran {

// Idempotent. Runs the registration step when it has not run since the last unload.
void LoadMediaLibraries();
// LoadMediaLibraries, then marks the audio libraries available. Idempotent.
void LoadAudioLibraries();
// Undoes the registration; safe to call any number of times.
void UnloadMediaLibraries();
// UnloadMediaLibraries, then releases the audio side. Safe to call any number of times.
void UnloadAudioLibraries();

bool MediaLibrariesRegistered();
bool AudioLibrariesLoaded();
// How many registration steps have run in this process (for diagnostics and tests).
int RegistrationCount();

// Extra registration work of higher layers (the engine's protocols and input
// devices). Steps run, in the order added, inside every registration step; a
// step added while registered runs at once.
void AddRegistrationStep(const std::string& name, std::function<void()> step);

// Work to run when the audio libraries are released (mixer close, SDL quit).
void AddAudioShutdownStep(const std::string& name, std::function<void()> step);

}  // namespace velloran
