// "gdi2": an area of the X11 screen. Skipped where no display can be opened.
#include "screencap_x11.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "inputs_support.h"

#ifdef VELLORAN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace velloran {
namespace {

#ifdef VELLORAN_HAVE_X11
// The gdi2 input format makes each OpenMovie text a host key naming a registered capture area.
class ScreenCapture : public testing::InputsPlayerTest {
 protected:
  ScreenCapture() {
    player.SetInputFormat("gdi2");
    // The display is opened in the constructor but the skip happens in SetUp, since GTEST_SKIP
    // only works inside a test or SetUp.
    display = XOpenDisplay(nullptr);
  }
  ~ScreenCapture() override {
    // Each area registered through Area is removed when the test ends, so keys do not outlive it
    // in the process-wide registry.
    for (int key : keys) ScreenCaptureAreas().Remove(key);
    if (display != nullptr) XCloseDisplay(display);
  }
  void SetUp() override {
    if (display == nullptr) GTEST_SKIP() << "no X11 display";
    screenWidth = DisplayWidth(display, DefaultScreen(display));
    screenHeight = DisplayHeight(display, DefaultScreen(display));
  }
  std::string Area(int left, int top, int width, int height) {
    // The area's key, written in decimal, is the movie text that the device parses.
    keys.push_back(ScreenCaptureAreas().Add(std::make_shared<TScreenCaptureArea>(left, top, width, height)));
    return std::to_string(keys.back());
  }
  // Paints a BGRA picture onto the root window at (left, top).
  void Paint(const std::vector<uint8_t>& bgra, int left, int top, int width, int height) {
    const int screen = DefaultScreen(display);
    ASSERT_EQ(DefaultDepth(display, screen), 24) << "the test paints 24-bit pixels";
    // The pixel buffer comes from malloc because XDestroyImage releases it along with the image.
    auto* data = static_cast<char*>(std::malloc(bgra.size()));
    std::memcpy(data, bgra.data(), bgra.size());
    // 32-bit pixel padding with width*4 bytes per line matches the BGRA layout of the picture.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, data,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    ASSERT_NE(image, nullptr);
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XPutImage(display, root, gc, image, 0, 0, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XSync makes sure the pixels are on the screen before the capture reads them back.
    XSync(display, False);
    XFreeGC(display, gc);
    XDestroyImage(image);  // frees data
  }

  Display* display = nullptr;
  int screenWidth = 0, screenHeight = 0;
  std::vector<int> keys;
};

TEST_F(ScreenCapture, CapturesTheAreaRightSideUp) {
  const int width = 320, height = 240, left = 40, top = 30;
  // A mid-grey fill of 40 everywhere outside the barcode band.
  std::vector<uint8_t> picture(static_cast<size_t>(width * height * 4), 40);
  testing::DrawBarcodeBGRA(picture.data(), width * 4, width, height, 4321);
  Paint(picture, left, top, width, height);

  player.OpenMovie(Area(left, top, width, height));
  ASSERT_TRUE(RunUntil([&] { return !view.Shown.empty(); }));
  EXPECT_EQ(view.Shown.front().index, 4321) << "the band at the top reads only when rows are in order";
  EXPECT_EQ(view.Shown.front().width, width);
  EXPECT_EQ(view.Shown.front().height, height);
}

// The cases are built in the test body after SetUp, so the screen size they use is already known.
TEST_F(ScreenCapture, AreasBeyondTheScreenFailWithTheDesktopSizeMessage) {
  struct Case {
    const char* what;
    int left, top, width, height;
    bool fits;
  } cases[] = {
      {"touching the right and bottom edges", screenWidth - 320, screenHeight - 240, 320, 240, true},
      {"one pixel too far right", screenWidth - 319, 0, 320, 240, false},
      {"one pixel too far down", 0, screenHeight - 239, 320, 240, false},
      {"wider than the screen", 0, 0, screenWidth + 1, 16, false},
  };
  for (const auto& c : cases) {
    const std::string error = OpenError(Area(c.left, c.top, c.width, c.height));
    if (c.fits) {
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_NE(error.find(kDesktopSizeError), std::string::npos) << c.what << ": " << error;
    }
    player.CloseMovie();
  }
}
#endif

// No display is opened here: each area has a negative origin or a zero size and must fail in
// ReadHeader without adding a stream.
TEST(ScreenCaptureArea, NegativeOrEmptyAreasFailBeforeTouchingTheScreen) {
  testing::UseEngineInputs();
  for (const auto& area : {TScreenCaptureArea(-1, 0, 8, 8), TScreenCaptureArea(0, -1, 8, 8),
                           TScreenCaptureArea(0, 0, 0, 8), TScreenCaptureArea(0, 0, 8, 0)}) {
    // make_shared copies the area from the list into a registry-owned object.
    const int key = ScreenCaptureAreas().Add(std::make_shared<TScreenCaptureArea>(area));
    testing::TOpenedDevice device("gdi2");
    EXPECT_LT(device.ReadHeader(std::to_string(key)), 0);
    EXPECT_EQ(device.Ic->nb_streams, 0u);
    ScreenCaptureAreas().Remove(key);
  }
}

}  // namespace
}  // namespace velloran
