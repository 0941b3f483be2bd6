#pragma once
// Adds the engine's extra inputs to every registration of the media libraries:
// the "stream" and "buffer" protocols, then the "bmpcap", "bmpcap2", "air" and "gdi2"
// devices. Call once at start, before or after LoadMediaLibraries; calling again is harmless.
namespace velloran {

void InstallEngineInputs();

}  // namespace velloran
