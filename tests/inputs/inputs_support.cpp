/*
 * Shared test plumbing: a once-per-process install of the engine inputs and media libraries, a
 * painter that turns the YUV barcode into black and white BGRA pixels, a device wrapper that owns
 * its own format context, and a player fixture run on a manual host loop whose view records each
 * shown picture. The fixture constructor installs the inputs before it builds the player, and
 * OpenError turns a thrown EAVError into its message and closes the movie so the same fixture can
 * open again.
 */
#include "inputs_support.h"

#include <vector>

#include "averror.h"
#include "avlib.h"
#include "barcode.h"
#include "install.h"

namespace velloran::testing {

void UseEngineInputs() {
  // A function-local static is initialised once even under concurrent calls, so later calls do
  // nothing.
  static const bool installed = [] {
    InstallEngineInputs();
    LoadMediaLibraries();
    return true;
  }();
  (void)installed;
}

void DrawBarcodeBGRA(uint8_t* bgra, int stride, int width, int height, int index) {
  const int w = barcode::kBandWidth, h = barcode::kBandHeight;
  ASSERT_GE(width, w);
  ASSERT_GE(height, h);
  std::vector<uint8_t> y(static_cast<size_t>(w * h)), u(static_cast<size_t>(w * h / 4)), v(u.size());
  barcode::DrawIndexYUV420(y.data(), w, u.data(), w / 2, v.data(), w / 2, w, h, index);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = bgra + static_cast<ptrdiff_t>(row) * stride + x * 4;
      // Thresholding the luma at 128 keeps only black and white, so the barcode reads back after
      // the BGRA-to-YUV round trip.
      const uint8_t level = y[static_cast<size_t>(row * w + x)] > 128 ? 255 : 0;
      px[0] = px[1] = px[2] = level;
      px[3] = 255;
    }
}

TOpenedDevice::TOpenedDevice(const std::string& name) : Device(CreateInputDevice(name)), Ic(avformat_alloc_context()) {
  if (!Device) ADD_FAILURE() << "no device " << name;
}

TOpenedDevice::~TOpenedDevice() { avformat_free_context(Ic); }

// The comma operator runs UseEngineInputs before the player is built, since owned is initialised
// ahead of the player reference.
InputsPlayerTest::InputsPlayerTest() : owned((UseEngineInputs(), std::make_unique<TAVPlayer>(loop))), player(*owned) {
  player.RegisterView(&view);
  player.OnPlaybackFinished = [this](TAVPlayer*) { ++finished; };
}

InputsPlayerTest::~InputsPlayerTest() {
  player.CloseMovie();
  player.UnRegisterView(&view);
}

// Closing after a failed open lets the same fixture open another movie, as the screen capture
// cases do in a loop.
std::string InputsPlayerTest::OpenError(const std::string& movie) {
  try {
    player.OpenMovie(movie);
  } catch (const EAVError& error) {
    player.CloseMovie();
    return error.what();
  }
  return {};
}

}  // namespace velloran::testing
