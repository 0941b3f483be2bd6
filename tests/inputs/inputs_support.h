#pragma once
// Helpers shared by the inputs tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "player.h"
#include "sourceinputs.h"
#include "testview.h"

namespace velloran::testing {

// Installs the inputs and registers the media libraries (once per process).
void UseEngineInputs();

// Writes the frame-index barcode into the top band of a BGRA picture (grey levels).
void DrawBarcodeBGRA(uint8_t* bgra, int stride, int width, int height, int index);

// A device opened on a format context of its own, as the player does it.
struct TOpenedDevice {
  explicit TOpenedDevice(const std::string& name);
  ~TOpenedDevice();
  TOpenedDevice(const TOpenedDevice&) = delete;
  TOpenedDevice& operator=(const TOpenedDevice&) = delete;
  int ReadHeader(const std::string& movie) { return Device->ReadHeader(Ic, movie); }
  int ReadPacket(AVPacket* pkt) { return Device->ReadPacket(Ic, pkt); }
  AVStream* Stream() const { return Ic->nb_streams > 0 ? Ic->streams[0] : nullptr; }

  std::unique_ptr<IInputDevice> Device;
  AVFormatContext* Ic = nullptr;
};

// Owns an AVPacket.
struct TPacket {
  TPacket() : Pkt(av_packet_alloc()) {}
  ~TPacket() { av_packet_free(&Pkt); }
  TPacket(const TPacket&) = delete;
  TPacket& operator=(const TPacket&) = delete;
  AVPacket* operator->() const { return Pkt; }
  AVPacket* Pkt;
};

// A real player on a manual host loop with a recording view.
class InputsPlayerTest : public ::testing::Test {
 protected:
  InputsPlayerTest();
  ~InputsPlayerTest() override;
  bool RunUntil(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    return loop.RunUntil(pred, timeout);
  }
  // What a failing blocking open raised, empty when it opened.
  std::string OpenError(const std::string& movie);

  TManualHostLoop loop;
  TTestView view;
  std::unique_ptr<TAVPlayer> owned;
  TAVPlayer& player;
  int finished = 0;
};

}  // namespace velloran::testing
