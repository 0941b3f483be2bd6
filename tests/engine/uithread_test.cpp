// The face's operations and property writes check their thread in every build: called from
// another thread they name themselves and abort, before they touch any state.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "hostloop.h"
#include "player.h"

namespace velloran {
namespace {

struct TOffThreadCase {
  const char* Name;
  std::function<void(TAVPlayer&)> Call;
};

TEST(UIThreadCheckTest, OperationsAbortOffTheUIThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TOffThreadCase cases[] = {
      {"Play", [](TAVPlayer& p) { p.Play(); }},
      {"OpenMovie", [](TAVPlayer& p) { p.OpenMovie("missing.mkv"); }},
      {"SetPosition", [](TAVPlayer& p) { p.SetPosition(1); }},
      {"SetVolume", [](TAVPlayer& p) { p.SetVolume(0.5); }},
      {"SetAudioStreamIndex", [](TAVPlayer& p) { p.SetAudioStreamIndex(0); }},
      {"CloseMovie", [](TAVPlayer& p) { p.CloseMovie(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_DEATH(
        {
          TManualHostLoop loop;
          TAVPlayer player(loop);
          std::thread([&] { c.Call(player); }).join();
        },
        std::string(c.Name) + " called off the UI thread");
  }
}

}  // namespace
}  // namespace velloran
