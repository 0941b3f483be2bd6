/*
 * Table-driven checks of the string helpers: last-character search, file-name and extension
 * splitting, stream-title extraction from metadata, and the display names for peers.
 */
#include "appstrings.h"

#include <gtest/gtest.h>

namespace velloran {
namespace {

TEST(InStrRevTest, LastMatchingCharacterOneBased) {
  const struct {
    QString text;
    QString what;
    int32_t expected;
  } cases[] = {
      {"C:\\Music\\song.mp3", "\\", 9},
      {"a.b.c", ".", 4},
      {"x", "x", 1},
      {"abc", "x", -1},
      {"", ".", -1},
      {"a..b", "..", -1},  // more than one character never matches
      {"abc", "", -1},
  };
  // Positions are one-based, and not found is -1: in C:\Music\song.mp3 the last backslash is the
  // ninth character.
  for (const auto& c : cases) EXPECT_EQ(InStrRev(c.text, c.what), c.expected) << c.text.toStdString();
}

TEST(PathPartsTest, NameAndTypeParts) {
  const struct {
    QString path;
    QString delimiter;
    QString name;
    QString type;
  } cases[] = {
      {"C:\\Music\\song.mp3", "\\", "song.mp3", "mp3"},
      {"/home/ann/clip.final.mp4", "/", "clip.final.mp4", "mp4"},
      {"http://127.0.0.1:8000/radio", "\\", "http://127.0.0.1:8000/radio", "1:8000/radio"},
      {"noext", "/", "noext", "noext"},
      {"/music/", "/", "", "/music/"},
      {"", "/", "", ""},
  };
  // The type is whatever follows the last dot, so a URL with dots in its host yields
  // "1:8000/radio", and a path without a dot is returned whole.
  for (const auto& c : cases) {
    EXPECT_EQ(NamePart(c.path, c.delimiter), c.name) << c.path.toStdString();
    EXPECT_EQ(TypePart(c.path), c.type) << c.path.toStdString();
  }
}

TEST(AppStrings, StreamTitleTakesUtf8WhenValidElseLatin1) {
  const struct {
    std::string metadata;
    QString title;
  } cases[] = {
      {"StreamTitle='Tone One';StreamUrl='';", "Tone One"},
      {"StreamTitle='Caf\xc3\xa9';", QString::fromUtf8("Caf\xc3\xa9")},
      {"StreamTitle='Caf\xe9';", QString::fromUtf8("Caf\xc3\xa9")},
      {"StreamTitle='Rock 'n' Roll';", "Rock 'n' Roll"},
      {"StreamTitle='';", ""},
      {"StreamUrl='x';", ""},
      {"", ""},
  };
  // Valid UTF-8 bytes and the single-byte Latin-1 form decode to the same title, and inner quotes
  // stay part of it.
  for (const auto& c : cases) EXPECT_EQ(StreamTitle(c.metadata), c.title) << c.metadata;
}

}  // namespace
}  // namespace velloran

#include "peernames.h"

namespace velloran::testing {
namespace {

TEST(PeerNamesTest, ShowsUserNamesAndNumbersOnlyToTellTwinsApart) {
  // Numbers appear only for the two Ann entries, which share a name; an entry with no name shows
  // as "user 90". The sender is whatever follows " - ", even when the file name holds a hyphen.
  EXPECT_EQ(PeerDisplayNames(
                {"Velloran1:Ann 42", "Velloran1:Ray 7", "Velloran1:Ann 113", "Velloran1:90", "Velloran1:Mary Ann 5"}),
            QStringList({"Ann (42)", "Ray", "Ann (113)", "user 90", "Mary Ann"}));
  EXPECT_EQ(SenderOfDescription("Fileclip.mp4 - Ann"), "Ann");
  EXPECT_EQ(SenderOfDescription("Filea-b.mp4 - Ray Smith"), "Ray Smith");
  EXPECT_EQ(SenderOfDescription("Fileclip.mp4 - "), "an unnamed user");
}

}  // namespace
}  // namespace velloran::testing
