// Keys of host objects, and what every device does with a key that names nothing.
#include "hostregistry.h"

#include <gtest/gtest.h>

#include "inputs_support.h"

namespace velloran {
namespace {

using testing::TOpenedDevice;

// Accepted keys are positive and fit in an int: 2147483647 passes, while 2147483648, the
// nine-digit hex 0x7FFFFFFFF, 0, negatives, bare prefixes, trailing letters and inner spaces all
// fail.
TEST(HostKey, ParsesDecimalAndHexFormsAndRejectsTheRest) {
  struct Case {
    std::string text;
    std::optional<int> key;
  } cases[] = {
      {"12", 12},         {" 12 ", 12}, {"$1F", 31},         {"0x1f", 31}, {"0X10", 16}, {"2147483647", 2147483647},
      {"2147483648", {}}, {"0", {}},    {"-5", {}},          {"", {}},     {"$", {}},    {"0x", {}},
      {"12abc", {}},      {"1 2", {}},  {"0x7FFFFFFFF", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHostKey(c.text), c.key) << '"' << c.text << '"';
}

TEST(HostKey, MovieKeyStopsAtTheFirstZeroByteAndAfter1024Bytes) {
  // The explicit length of 10 keeps the zero byte and what follows inside the string, so only the
  // stop at the zero yields 42.
  EXPECT_EQ(MovieHostKey(std::string("42\0garbage", 10)), 42);
  // 1023 spaces put the 7 at byte 1024, the last one read; one more space pushes it out.
  EXPECT_EQ(MovieHostKey(std::string(1023, ' ') + "7"), 7);
  EXPECT_EQ(MovieHostKey(std::string(1024, ' ') + "7"), std::nullopt) << "the key lies past the first 1024 bytes";
}

TEST(HostRegistry, KeysNameTheirObjectUntilRemovedAndHoldersKeepIt) {
  THostRegistry<int> registry;
  const int a = registry.Add(std::make_shared<int>(1));
  const int b = registry.Add(std::make_shared<int>(2));
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  // Adding nullptr gives 0, which ParseHostKey also rejects, so a null object never gets a usable
  // key.
  EXPECT_EQ(registry.Add(nullptr), 0);
  std::shared_ptr<int> held = registry.Find(a);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, 1);
  EXPECT_TRUE(registry.Remove(a));
  EXPECT_FALSE(registry.Remove(a));
  EXPECT_EQ(registry.Find(a), nullptr);
  EXPECT_EQ(*held, 1) << "a holder keeps the object after removal";
  EXPECT_EQ(*registry.Find(b), 2);
}

// Every device refuses a movie whose key is malformed or names no live object, and adds no stream.
TEST(DeviceKeys, UnknownOrMalformedKeysFailTheHeaderWithoutAStream) {
  testing::UseEngineInputs();
  const std::string unknown = "987654";
  // The air movie text carries numeric fields before its key, so the cases append either junk or
  // an unknown key after the same fields.
  const std::string air = "96 352 0 16 40 10 14 2 255 0 0 44100 ";
  struct Case {
    std::string device, movie;
  } cases[] = {
      {"bmpcap", ""},   {"bmpcap", "abc"},    {"bmpcap", "12abc"},    {"bmpcap", unknown},
      {"bmpcap2", "x"}, {"bmpcap2", unknown}, {"gdi2", "-1"},         {"gdi2", unknown},
      {"air", unknown}, {"air", air + "zz"},  {"air", air + unknown},
  };
  for (const auto& c : cases) {
    // A fresh device and format context per case keeps a stream added by one case from hiding a
    // failure in the next.
    TOpenedDevice device(c.device);
    EXPECT_LT(device.ReadHeader(c.movie), 0) << c.device << " \"" << c.movie << '"';
    EXPECT_EQ(device.Ic->nb_streams, 0u) << c.device << " \"" << c.movie << '"';
  }
}

}  // namespace
}  // namespace velloran
