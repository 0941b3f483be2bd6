// The application tests run against the real application object, headless.
#include <gtest/gtest.h>

#include <cstdlib>

#include "avlib.h"
#include "errorreport.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("VELLORAN_LAN_SCOPE", "loopback", 0);
  int code = 0;
  {
    velloran::TVelloranApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    code = RUN_ALL_TESTS();
  }
  velloran::UnloadAudioLibraries();
  return code;
}
