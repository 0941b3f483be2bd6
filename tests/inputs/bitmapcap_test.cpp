// "bmpcap" and "bmpcap2": host bitmaps captured as raw BGRA frames.
#include "bitmapcap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

extern "C" {
#include <libavutil/time.h>
}

#include "inputs_support.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::TOpenedDevice;
using testing::TPacket;

// A bitmap whose pixel (x, y) holds x, y, the bitmap's tag and 255; rows padded past the width.
std::shared_ptr<TAVMemoryBitmap> TaggedBitmap(int width, int height, uint8_t tag) {
  // Pixel bytes are x, y, tag and 255, truncated to 8 bits, so x = 300 stores 44. Rows are read
  // through Row because each row is padded past width * 4 bytes.
  auto bitmap = std::make_shared<TAVMemoryBitmap>(width, height, 12);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = bitmap->Row(y) + x * 4;
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(y);
      px[2] = tag;
      px[3] = 255;
    }
  return bitmap;
}

// Draws `index` as a barcode over the whole bitmap; the test view reads it back as a shown
// picture's index.
void DrawIndex(TAVMemoryBitmap& bitmap, int index) {
  testing::DrawBarcodeBGRA(bitmap.Row(0), bitmap.Pitch(), bitmap.Width(), bitmap.Height(), index);
}

// Keeps an object in a host registry for the scope of a test. Its key, as text, is the movie name
// the devices open.
template <class T>
struct TRegistered {
  TRegistered(THostRegistry<T>& registry, std::shared_ptr<T> object)
      : Registry(registry), Key(registry.Add(std::move(object))) {}
  ~TRegistered() { Registry.Remove(Key); }
  std::string Movie() const { return std::to_string(Key); }
  THostRegistry<T>& Registry;
  int Key;
};

class BitmapCapture : public ::testing::Test {
 protected:
  BitmapCapture() { testing::UseEngineInputs(); }
};

// A packet holds 320 * 240 * 4 = 307200 bytes with no row padding, so its rows are compared
// against the padded bitmap row by row. Its pts lies between two av_gettime readings: wall-clock
// microseconds.
TEST_F(BitmapCapture, BmpcapPacketsAreTimestampedPackedCopiesOfTheBitmap) {
  auto bitmap = TaggedBitmap(320, 240, 9);
  TRegistered<IAVBitmap> registered(CaptureBitmaps(), bitmap);
  TOpenedDevice device("bmpcap");
  ASSERT_EQ(device.ReadHeader(registered.Movie()), 0);
  ASSERT_EQ(device.Ic->nb_streams, 1u);
  const AVStream* st = device.Stream();
  EXPECT_EQ(st->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_RAWVIDEO);
  EXPECT_EQ(st->codecpar->bits_per_coded_sample, 32);
  EXPECT_EQ(st->codecpar->codec_tag, 0u);
  EXPECT_EQ(st->codecpar->width, 320);
  EXPECT_EQ(st->codecpar->height, 240);
  EXPECT_EQ(av_cmp_q(st->time_base, AVRational{1, 1000000}), 0);
  EXPECT_EQ(av_cmp_q(st->avg_frame_rate, AVRational{30000, 1001}), 0);
  EXPECT_EQ(device.Ic->duration, AV_NOPTS_VALUE) << "a live source";

  TPacket first, second;
  const int64_t before = av_gettime();
  ASSERT_EQ(device.ReadPacket(first.Pkt), 307200);
  ASSERT_EQ(device.ReadPacket(second.Pkt), 307200);
  const int64_t after = av_gettime();
  EXPECT_GE(first->pts, before);
  EXPECT_LE(first->pts, second->pts);
  EXPECT_LE(second->pts, after);
  EXPECT_EQ(first->stream_index, 0);
  for (int y : {0, 1, 239})
    EXPECT_EQ(std::memcmp(first->data + y * 320 * 4, bitmap->Row(y), 320 * 4), 0) << "row " << y;
}

// While the test holds the capture lock the read cannot copy. Once the lock is released, it
// returns 64 * 64 * 4 = 16384 bytes.
TEST_F(BitmapCapture, BmpcapCopiesUnderTheModuleLock) {
  TRegistered<IAVBitmap> registered(CaptureBitmaps(), TaggedBitmap(64, 64, 1));
  TOpenedDevice device("bmpcap");
  ASSERT_EQ(device.ReadHeader(registered.Movie()), 0);
  TPacket pkt;
  std::unique_lock lock(BitmapCaptureLock());
  auto read = std::async(std::launch::async, [&] { return device.ReadPacket(pkt.Pkt); });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout) << "a host drawing holds the copy off";
  lock.unlock();
  EXPECT_EQ(read.get(), 64 * 64 * 4);
}

// The callback may hand over a bitmap of another size: the copy stays within both.
TEST_F(BitmapCapture, Bmpcap2CopyIsBoundedByFrameAndBitmap) {
  // A smaller, a larger and a shorter bitmap. 160x120 copies 76800 bytes and leaves the rest
  // black. 640x480 fills all 307200 bytes with 120 of its 2560-byte rows. 320x100 copies 128000
  // bytes.
  struct Case {
    int width, height;
  } cases[] = {{160, 120}, {640, 480}, {320, 100}};
  for (const auto& c : cases) {
    auto handed = TaggedBitmap(c.width, c.height, 5);
    auto descriptor = std::make_shared<TBitmapCapture2Descriptor>();
    descriptor->Bitmap = TaggedBitmap(320, 240, 1);
    descriptor->OnFrameRequest = [&](std::shared_ptr<IAVBitmap>& bitmap, bool& done) {
      bitmap = handed;
      done = true;
    };
    TRegistered<TBitmapCapture2Descriptor> registered(CaptureDescriptors(), descriptor);
    TOpenedDevice device("bmpcap2");
    ASSERT_EQ(device.ReadHeader(registered.Movie()), 0);
    TPacket pkt;
    ASSERT_EQ(device.ReadPacket(pkt.Pkt), 307200) << c.width << 'x' << c.height;
    // The handed bitmap's rows, packed, then black where it ends.
    const size_t rowBytes = static_cast<size_t>(c.width) * 4;
    const size_t copied = std::min<size_t>(rowBytes * static_cast<size_t>(c.height), 307200);
    // The handed rows lie packed at a stride of rowBytes; the last compare may cover only part of
    // a row.
    for (size_t at = 0; at < copied; at += rowBytes) {
      const size_t n = std::min(rowBytes, copied - at);
      EXPECT_EQ(std::memcmp(pkt->data + at, handed->Row(static_cast<int>(at / rowBytes)), n), 0)
          << c.width << " at " << at;
    }
    for (size_t at = copied; at < 307200; ++at) ASSERT_EQ(pkt->data[at], 0) << c.width << " at " << at;
  }
}

// The callback sets done only once ready is set and on its third call, so a single read has to
// keep asking until that third call.
TEST_F(BitmapCapture, Bmpcap2AsksUntilTheCallbackHasAFrameOrThePlayerStops) {
  int calls = 0;
  std::atomic<bool> ready{false};
  auto descriptor = std::make_shared<TBitmapCapture2Descriptor>();
  descriptor->Bitmap = TaggedBitmap(32, 32, 1);
  descriptor->OnFrameRequest = [&](std::shared_ptr<IAVBitmap>&, bool& done) {
    ++calls;
    done = ready && calls >= 3;
  };
  TRegistered<TBitmapCapture2Descriptor> registered(CaptureDescriptors(), descriptor);
  TOpenedDevice device("bmpcap2");
  ASSERT_EQ(device.ReadHeader(registered.Movie()), 0);
  ready = true;
  TPacket pkt;
  EXPECT_EQ(device.ReadPacket(pkt.Pkt), 32 * 32 * 4);
  EXPECT_EQ(calls, 3);

  // A callback with no frame never keeps a stopping player waiting.
  ready = false;
  // Static, because a lambda without captures is needed to convert to the C callback pointer.
  static std::atomic<bool> stop{false};
  device.Ic->interrupt_callback = {[](void*) { return stop ? 1 : 0; }, nullptr};
  auto read = std::async(std::launch::async, [&] { return device.ReadPacket(pkt.Pkt); });
  EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
  stop = true;
  // The interrupt ends the read with AVERROR_EXIT and an empty packet.
  EXPECT_EQ(read.get(), AVERROR_EXIT);
  EXPECT_EQ(pkt->size, 0);
}

class BmpcapPlayback : public testing::InputsPlayerTest {
 protected:
  BmpcapPlayback() { player.SetInputFormat("bmpcap"); }
};

TEST_F(BmpcapPlayback, ShowsWhatTheHostDrawsIntoTheBitmap) {
  auto bitmap = TaggedBitmap(320, 240, 0);
  DrawIndex(*bitmap, 7);
  TRegistered<IAVBitmap> registered(CaptureBitmaps(), bitmap);
  player.OpenMovie(registered.Movie());
  ASSERT_TRUE(RunUntil([&] { return view.Shown.size() >= 3; }));
  EXPECT_EQ(view.Shown.front().index, 7);
  EXPECT_EQ(view.Shown.front().width, 320);
  EXPECT_EQ(view.Shown.front().height, 240);
  EXPECT_EQ(player.VideoWidth(), 320);
  {
    // Drawing under the capture lock, as a host does, so no copy sees a half-drawn bitmap.
    std::lock_guard lock(BitmapCaptureLock());
    DrawIndex(*bitmap, 8);
  }
  ASSERT_TRUE(RunUntil([&] { return view.Shown.back().index == 8; }));
}

class Bmpcap2Playback : public testing::InputsPlayerTest {
 protected:
  Bmpcap2Playback() { player.SetInputFormat("bmpcap2"); }
};

TEST_F(Bmpcap2Playback, ShowsTheFramesTheCallbackHandsOver) {
  const std::thread::id testThread = std::this_thread::get_id();
  std::atomic<int> next{0};
  std::atomic<bool> onTestThread{false};
  auto frame = TaggedBitmap(320, 240, 0);
  auto descriptor = std::make_shared<TBitmapCapture2Descriptor>();
  descriptor->Bitmap = TaggedBitmap(320, 240, 0);
  descriptor->OnFrameRequest = [&](std::shared_ptr<IAVBitmap>& bitmap, bool& done) {
    if (std::this_thread::get_id() == testThread) onTestThread = true;
    DrawIndex(*frame, next++);
    bitmap = frame;
    done = true;
  };
  TRegistered<TBitmapCapture2Descriptor> registered(CaptureDescriptors(), descriptor);
  player.OpenMovie(registered.Movie());
  ASSERT_TRUE(RunUntil([&] { return view.Shown.size() >= 5; }));
  player.CloseMovie();
  // Indexes start at 0 and rise, and none reaches a frame the callback had not yet drawn.
  const std::vector<int> shown = view.Indexes();
  EXPECT_EQ(shown.front(), 0);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_GT(shown.back(), shown.front());
  EXPECT_LT(shown.back(), next.load());
  EXPECT_FALSE(onTestThread) << "asked on the demuxing thread";
}

TEST_F(Bmpcap2Playback, ClosesWhileTheCallbackHasNoFrame) {
  auto descriptor = std::make_shared<TBitmapCapture2Descriptor>();
  descriptor->Bitmap = TaggedBitmap(320, 240, 0);
  // Never sets done, so the read would wait for a frame forever if the player's stop did not end
  // it.
  descriptor->OnFrameRequest = [](std::shared_ptr<IAVBitmap>&, bool&) {};
  TRegistered<TBitmapCapture2Descriptor> registered(CaptureDescriptors(), descriptor);
  player.OpenMovie(registered.Movie());
  loop.RunFor(100ms);
  player.CloseMovie();  // returns: the read gives up when the player stops
  EXPECT_TRUE(view.Shown.empty());
}

}  // namespace
}  // namespace velloran
