// The screensaver inhibit against a fake org.freedesktop.ScreenSaver on a private bus.
#include "screensaverinhibitor.h"

#include <gtest/gtest.h>

#include "apptest.h"
#include "dbustest.h"

namespace velloran::testing {
namespace {

// The fake service and the inhibitor use separate named connections, so the inhibitor's calls
// really cross the private bus.
const QString kServiceConnection = QStringLiteral("velloran-test-screensaver");
const QString kAppConnection = QStringLiteral("velloran-test-inhibitor");

// One private bus serves the whole suite; each test skips when the daemon gave no address, and
// TearDown drops both named connections so the next test connects afresh.
class ScreenSaverInhibitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FBus = std::make_unique<TPrivateBus>(); }
  static void TearDownTestSuite() { FBus.reset(); }

  void SetUp() override {
    if (FBus->Address().isEmpty()) GTEST_SKIP() << "dbus-daemon did not start";
  }
  void TearDown() override {
    TPrivateBus::Disconnect(kAppConnection);
    TPrivateBus::Disconnect(kServiceConnection);
  }
  // Connects under the app's name on each call; the connection lasts until TearDown disconnects
  // it.
  QDBusConnection AppBus() const { return FBus->Connect(kAppConnection); }
  // Registers the fake at the given object path and fails the test, without stopping it, if
  // registration did not succeed.
  std::unique_ptr<TFakeScreenSaver> Service(const QString& path) const {
    auto service = std::make_unique<TFakeScreenSaver>(FBus->Connect(kServiceConnection), path);
    EXPECT_TRUE(service->Registered());
    return service;
  }

  static std::unique_ptr<TPrivateBus> FBus;
};

// Out-of-class definition of the static suite member, set in SetUpTestSuite.
std::unique_ptr<TPrivateBus> ScreenSaverInhibitorTest::FBus;

// Desktops serve the interface at one of two paths; either works.
TEST_F(ScreenSaverInhibitorTest, TakesTheCookieAndGivesItBackAtEitherPath) {
  // Each pass builds a new service and inhibitor, and both are destroyed at the end of the pass.
  for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
    SCOPED_TRACE(path);
    auto service = Service(path);
    TScreenSaverInhibitor inhibitor(AppBus(), "Velloran");
    inhibitor.SetActive(true);
    inhibitor.SetActive(true);  // the same wish again asks nothing more
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.Inhibited(); }, 5000));
    // Two SetActive(true) calls produced a single Inhibit call.
    ASSERT_EQ(service->Inhibits().size(), 1);
    EXPECT_EQ(service->Inhibits()[0].Application, "Velloran");

    inhibitor.SetActive(false);
    // Inhibited drops at once on SetActive(false), while the UnInhibit call reaches the service
    // asynchronously, hence the wait below.
    EXPECT_FALSE(inhibitor.Inhibited());
    ASSERT_TRUE(WaitUntil([&] { return service->UnInhibits().size() == 1; }, 5000));
    // The cookie returned is the one the service granted.
    EXPECT_EQ(service->UnInhibits()[0], service->Inhibits()[0].Cookie);
  }
}

// The wish ends before the Inhibit answer arrives; the cookie that comes later is handed straight
// back, leaving nothing inhibited.
TEST_F(ScreenSaverInhibitorTest, ACookieGrantedAfterTheWishEndedGoesBack) {
  auto service = Service("/org/freedesktop/ScreenSaver");
  TScreenSaverInhibitor inhibitor(AppBus(), "Velloran");
  inhibitor.SetActive(true);
  inhibitor.SetActive(false);  // before the answer
  ASSERT_TRUE(WaitUntil([&] { return service->UnInhibits().size() == 1; }, 5000));
  EXPECT_EQ(service->Inhibits().size(), 1);
  EXPECT_EQ(service->UnInhibits()[0], service->Inhibits()[0].Cookie);
  EXPECT_FALSE(inhibitor.Inhibited());
}

// The program ends with the inhibitor: the cookie is back before the destructor returns, also
// when the answer to the Inhibit call had not come yet.
TEST_F(ScreenSaverInhibitorTest, DestructionGivesTheCookieBack) {
  auto service = Service("/org/freedesktop/ScreenSaver");
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    // The service lives across both passes, so the count before each pass lets the check below
    // ignore earlier UnInhibit calls.
    const qsizetype before = service->UnInhibits().size();
    {
      TScreenSaverInhibitor inhibitor(AppBus(), "Velloran");
      inhibitor.SetActive(true);
      if (answered) {
        ASSERT_TRUE(WaitUntil([&] { return inhibitor.Inhibited(); }, 5000));
      }
    }
    // No wait here: the cookie must already be back when the scope closes.
    ASSERT_EQ(service->UnInhibits().size(), before + 1);
    EXPECT_EQ(service->UnInhibits().back(), service->Inhibits().back().Cookie);
  }
}

// onBus has a bus but no service registered; offBus names a connection never opened, so it is not
// connected. Either way the wish is kept but no cookie comes.
TEST_F(ScreenSaverInhibitorTest, WithoutTheServiceOrABusNothingHappens) {
  TScreenSaverInhibitor onBus(AppBus(), "Velloran");
  TScreenSaverInhibitor offBus(QDBusConnection(QStringLiteral("velloran-test-no-such-connection")), "Velloran");
  for (TScreenSaverInhibitor* inhibitor : {&onBus, &offBus}) {
    inhibitor->SetActive(true);
    // Gives any reply or error time to arrive before checking that nothing was inhibited.
    Pump(300);
    EXPECT_TRUE(inhibitor->Active());
    EXPECT_FALSE(inhibitor->Inhibited());
    inhibitor->SetActive(false);
  }
}

}  // namespace
}  // namespace velloran::testing
