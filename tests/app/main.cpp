// The application tests run against the real application object, headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "apptest.h"
#include "avlib.h"
#include "errorreport.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("VELLORAN_LAN_SCOPE", "loopback", 0);
  int code = 0;
  {
    velloran::TVelloranApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], velloran::testing::kChildSwitch) == 0)
      return velloran::testing::RunChildAction(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    testing::InitGoogleTest(&argc, argv);
    code = RUN_ALL_TESTS();
  }
  velloran::UnloadAudioLibraries();
  return code;
}
