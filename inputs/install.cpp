/*
 * Bundles the five input registrations into one step named "inputs", with the protocols before the
 * devices.
 */
#include "install.h"

#include "airaudio.h"
#include "avlib.h"
#include "bitmapcap.h"
#include "bufferprotocol.h"
#include "screencap_x11.h"
#include "streamprotocol.h"

namespace velloran {

void InstallEngineInputs() {
  AddRegistrationStep("inputs", [] {
    RegisterStreamProtocol();
    RegisterBufferProtocol();
    RegisterBitmapCaptureDevices();
    RegisterAirAudioDevice();
    RegisterScreenCaptureDevice();
  });
}

}  // namespace velloran
