// Finding subtitle files beside the media, guessing their character set, and blending the
// masks libass renders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/frame.h>
}

#include "avhandles.h"
#include "fixtures.h"
#include "subtitlesources.h"
#include "textsubtitles.h"

namespace velloran {
namespace {

namespace fs = std::filesystem;

// An empty result leaves the bytes as they are: valid UTF-8, a UTF-8 byte order mark or a UTF-16
// one. Here the quote bytes 0x93 and 0x94 give CP1252, while 0xE9 and 0xE8, a sequence cut short
// and an overlong form give ISO-8859-1.
TEST(SubtitleFileCharset, Utf8IsKeptAndLegacyBytesFallBackTo8BitSets) {
  const struct {
    std::string bytes;
    std::string charset;
  } cases[] = {
      {"plain ascii", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""},  // 2, 3 and 4 byte sequences
      {"\xEF\xBB\xBFwith a byte order mark", ""},
      {std::string("\xFF\xFEh\0i\0", 6), ""},  // UTF-16: the demuxer converts it
      {"caf\xE9 cr\xE8me", "ISO-8859-1"},
      {"\x93quoted\x94", "CP1252"},
      {"cut short \xC3", "ISO-8859-1"},
      {"overlong \xC0\xAF", "ISO-8859-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(SubtitleFileCharset(c.bytes), c.charset) << c.bytes;
}

TEST(FindSubtitleFiles, SameBaseNameWithASubtitleExtensionBareNameFirst) {
  // The process id keeps concurrent runs apart, and remove_all clears what an earlier run left.
  const fs::path dir = fs::temp_directory_path() / ("velloran-subs-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "movie.d.srt");  // a folder, not a file
  for (const char* name : {"movie.mkv", "movie.srt", "movie.en.srt", "movie.ASS", "movie.fr.vtt", "movie2.srt",
                           "movie.txt", "other.srt", "movie.ssa"})
    std::ofstream(dir / name) << "x";
  // Left out: the media file, movie2.srt, movie.txt, other.srt and the folder movie.d.srt.
  // Extensions match in any case; bare names precede those with a language part, each group in
  // byte order, so movie.ASS comes first.
  const std::vector<std::string> found = FindSubtitleFiles((dir / "movie.mkv").string());
  const std::vector<std::string> expected = {(dir / "movie.ASS").string(), (dir / "movie.srt").string(),
                                             (dir / "movie.ssa").string(), (dir / "movie.en.srt").string(),
                                             (dir / "movie.fr.vtt").string()};
  EXPECT_EQ(found, expected);
  // A URL and a folder that does not exist both give an empty list.
  EXPECT_TRUE(FindSubtitleFiles("http://example.invalid/movie.mkv").empty());
  EXPECT_TRUE(FindSubtitleFiles((dir / "missing" / "movie.mkv").string()).empty());
  fs::remove_all(dir);
}

TEST(AttachedFonts, FontAttachmentsAreFoundWithTheirNames) {
  AVFormatContext* ic = nullptr;
  ASSERT_EQ(avformat_open_input(&ic, testing::FixturePath("text_ass.mkv").c_str(), nullptr, nullptr), 0);
  const PAVInput input(ic);
  const std::vector<TAttachedFont> fonts = AttachedFonts(input.get());
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].Name, "DejaVuSans.ttf");
  EXPECT_GT(fonts[0].Data.size(), 100000u);
  EXPECT_TRUE(AttachedFonts(nullptr).empty());
}

TEST(BlendAssImage, CoverageAndTransparencyMixTheColourAndClip) {
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_BGRA;
  picture->width = 4;
  picture->height = 2;
  ASSERT_EQ(av_frame_get_buffer(picture, 0), 0);
  // Only the first 16 bytes of each row, the four pixels, are cleared.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) picture->data[0][y * picture->linesize[0] + x] = 0;
  // A 3x1 mask: full, half and no coverage, placed at x = 2 so its last pixel falls outside.
  const uint8_t mask[3] = {255, 128, 255};
  // A 3x1 mask of stride 3 at (2, 1); the colour word is R, G, B and a transparency byte, here 0,
  // so full coverage gives red 255 and green 128.
  BlendAssImage(picture, 4, 2, mask, 3, 1, 3, 2, 1, 0xFF800000u);  // opaque R=255 G=128 B=0
  const uint8_t* row = picture->data[0] + picture->linesize[0];
  EXPECT_EQ(row[2 * 4 + 2], 255);  // red, full coverage
  EXPECT_EQ(row[2 * 4 + 1], 128);
  EXPECT_NEAR(row[3 * 4 + 2], 128, 1);  // half coverage
  EXPECT_EQ(picture->data[0][2 * 4 + 2], 0) << "the row above stays";
  // Transparency 0x80 halves the opacity.
  BlendAssImage(picture, 4, 2, mask, 1, 1, 1, 0, 0, 0x00FF0080u);
  // Transparency 0x80 on green 255 at full coverage: 255 × (255 − 128) / 255 is about 127.
  EXPECT_NEAR(picture->data[0][1], 127, 1);
  av_frame_free(&picture);
}

}  // namespace
}  // namespace velloran
