/*
 * Checks the registration lifecycle of the media libraries. Repeated loads register once and run
 * each registration step once, unloads clear both media and audio state, and a load after an
 * unload registers and runs the steps again. A second test checks that registration routes av_log
 * output to the logger bound to the calling thread.
 */
#include "avlib.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "logbridge.h"

namespace velloran {
namespace {

TEST(MediaLibraries, LoadIsIdempotentAndUnloadResetsTheRegistration) {
  int stepRuns = 0;
  // This step captures the local counter by reference, so the test re-adds "test-step" with an
  // empty lambda at its end. Later loads then never touch a dead reference.
  AddRegistrationStep("test-step", [&] { ++stepRuns; });

  LoadMediaLibraries();
  const int registrations = RegistrationCount();
  const int runs = stepRuns;
  LoadMediaLibraries();
  LoadAudioLibraries();
  EXPECT_TRUE(MediaLibrariesRegistered());
  EXPECT_TRUE(AudioLibrariesLoaded());
  EXPECT_EQ(RegistrationCount(), registrations) << "a second load registers nothing again";
  EXPECT_EQ(stepRuns, runs);

  UnloadAudioLibraries();
  UnloadAudioLibraries();  // nothing left to do
  UnloadMediaLibraries();
  EXPECT_FALSE(MediaLibrariesRegistered());
  EXPECT_FALSE(AudioLibrariesLoaded());

  LoadMediaLibraries();
  EXPECT_TRUE(MediaLibrariesRegistered());
  EXPECT_EQ(RegistrationCount(), registrations + 1) << "load after unload registers again";
  EXPECT_EQ(stepRuns, runs + 1);
  AddRegistrationStep("test-step", [] {});
}

TEST(MediaLibraries, RegistrationInstallsTheLogBridge) {
  UnloadMediaLibraries();
  LoadMediaLibraries();
  struct TCapture : IAVLogger {
    int Lines = 0;
    void Log(int, const std::string&) override { ++Lines; }
    // In LevelToFFmpeg's table 48 is the debug level, so an error line passes this logger's
    // filter.
    int GetLevel() override { return 48; }
  } capture;
  TThreadLoggerScope scope(&capture);
  av_log(nullptr, AV_LOG_ERROR, "through the bridge\n");
  EXPECT_EQ(capture.Lines, 1);
}

}  // namespace
}  // namespace velloran
