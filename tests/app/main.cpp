// The application tests run against the real application object, headless.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apptest.h"
#include "avlib.h"
#include "errorreport.h"
#include "sharingtest.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("VELLORAN_LAN_SCOPE", "loopback", 0);
  // The windows tested stay off the desktop's session bus; the desktop tests start their own.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velloran-tests-use-a-private-bus", 1);
  // Discovery ports of this test process (children inherit them), clear of a running
  // program and of other test processes.
  const std::string port = std::to_string(40000 + (getpid() % 2000) * 10);
  setenv("VELLORAN_LAN_PORT", port.c_str(), 0);
  int code = 0;
  {
    velloran::TVelloranApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], velloran::testing::kChildSwitch) == 0)
      return velloran::testing::RunChildAction(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], velloran::testing::kSharingChildSwitch) == 0)
      return velloran::testing::RunSharingChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    testing::InitGoogleTest(&argc, argv);
    code = RUN_ALL_TESTS();
  }
  velloran::UnloadAudioLibraries();
  return code;
}
