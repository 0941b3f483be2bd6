#include "avhandles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velloran {
namespace {

// A call made through Address sees what the handle holds and leaves the handle owning its
// result: entries add up and a grown buffer replaces the old one.
// Leaks and double frees show under the sanitizers.
TEST(AVHandles, AddressLendsTheHeldObjectAndAdoptsTheResult) {
  PAVDictionary dict;
  ASSERT_GE(av_dict_set(Address(dict), "a", "1", 0), 0);
  ASSERT_GE(av_dict_set(Address(dict), "b", "2", 0), 0);
  EXPECT_EQ(av_dict_count(dict.get()), 2);
  ASSERT_GE(av_dict_set(Address(dict), "a", nullptr, 0), 0);
  EXPECT_EQ(av_dict_count(dict.get()), 1);

  PAVMemory<uint8_t> buffer;
  unsigned size = 0;
  av_fast_malloc(Address(buffer), &size, 16);
  ASSERT_NE(buffer, nullptr);
  std::memset(buffer.get(), 7, 16);
  av_fast_malloc(Address(buffer), &size, 4096);
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(size, 4096u);
}

TEST(AVHandles, SubtitleDataAndDictionaryArraysFreeWhatTheyHold) {
  TAVSubtitleData sub;
  sub->num_rects = 1;
  sub->rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
  ASSERT_NE(sub->rects, nullptr);
  sub->rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
  sub->rects[0]->ass = av_strdup("Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,hi");
  sub.Clear();
  EXPECT_EQ(sub->num_rects, 0u);
  EXPECT_EQ(sub->rects, nullptr);

  TAVDictionaryArray array(3);
  ASSERT_GE(av_dict_set(&array[1], "k", "v", 0), 0);
  EXPECT_EQ(av_dict_count(array.Data()[1]), 1);
  EXPECT_EQ(array.Data()[0], nullptr);
  TAVDictionaryArray moved(std::move(array));
  EXPECT_EQ(av_dict_count(moved.Data()[1]), 1);
}

}  // namespace
}  // namespace velloran
