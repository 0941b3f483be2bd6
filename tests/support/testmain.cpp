// Test entry point that releases the media and audio libraries at the end, as the program does.
#include <gtest/gtest.h>

#include "avlib.h"

namespace {
class TMediaLibrariesEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { velloran::UnloadAudioLibraries(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TMediaLibrariesEnvironment);
  return RUN_ALL_TESTS();
}
