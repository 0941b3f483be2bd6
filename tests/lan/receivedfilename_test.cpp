/*
 * Checks that SafeReceivedFileName reduces a name given by a sender to a plain file name, and that
 * ReceivedFilePath places it directly inside the receive folder. The parameterized suite runs each
 * TNameCase pair through SafeReceivedFileName: path parts with either separator, drive prefixes
 * and UNC prefixes are dropped, control and bidi characters are removed, and surrounding spaces
 * and trailing dots are trimmed. Names that reduce to nothing, or to dot names, come out empty.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <string_view>

#include "receivedfilename.h"

namespace velloran {
namespace {

struct TNameCase {
  std::u16string_view Given;
  std::u16string_view Expected;
};

// Prints only the given name, so a failing parameter is labelled by its input.
void PrintTo(const TNameCase& name, std::ostream* out) {
  *out << '"' << QStringView(name.Given).toString().toStdString() << '"';
}

class SafeReceivedFileNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(SafeReceivedFileNameTest, KeepsOnlyAPlainFileName) {
  const QString given = QStringView(GetParam().Given).toString();
  EXPECT_EQ(SafeReceivedFileName(given), QStringView(GetParam().Expected).toString()) << given.toStdString();
}

// The embedded-NUL case passes an explicit length of 11, so U+0000 stays inside the view rather
// than ending it. In "x\n/../y" the newline cannot hide the path part.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeReceivedFileNameTest,
    testing::Values(TNameCase{u"clip.mp4", u"clip.mp4"}, TNameCase{u"clip.mp4 - Mary", u"clip.mp4 - Mary"},
                    TNameCase{u"../../x", u"x"}, TNameCase{u"..\\..\\x", u"x"}, TNameCase{u"/etc/passwd", u"passwd"},
                    TNameCase{u"C:\\x", u"x"}, TNameCase{u"C:x", u"x"}, TNameCase{u"C:", u""}, TNameCase{u"a/b", u"b"},
                    TNameCase{u"a\\b", u"b"}, TNameCase{u".", u""}, TNameCase{u"..", u""}, TNameCase{u"", u""},
                    TNameCase{u"   ", u""}, TNameCase{u"dir/", u""}, TNameCase{u"dir/..", u""},
                    TNameCase{u"\\\\server\\share\\f.png", u"f.png"}, TNameCase{u"  spaced.mp3  ", u"spaced.mp3"},
                    TNameCase{std::u16string_view(u"a\u0000b\u0007c\u001f\u007f.mp4", 11), u"abc.mp4"},
                    TNameCase{u"x\n/../y", u"y"}, TNameCase{u"evil\u202Egnp.exe", u"evilgnp.exe"},
                    TNameCase{u".\u0001.", u""}, TNameCase{u"...", u""}, TNameCase{u"clip.mp4. ", u"clip.mp4"},
                    TNameCase{u"caf\u00e9 \u00e0.mkv", u"caf\u00e9 \u00e0.mkv"}));

TEST(ReceivedFilePathTest, StaysDirectlyInsideTheReceiveFolder) {
  QTemporaryDir folder;
  // The expected path is built from the absolute form of the folder, so ReceivedFilePath must
  // return absolute paths.
  const QString base = QDir(folder.path()).absolutePath();
  for (const QString& hostile : {QStringLiteral("../../x"), QStringLiteral("..\\..\\x"), QStringLiteral("/etc/x"),
                                 QStringLiteral("C:\\x"), QStringLiteral("C:x")}) {
    // Every name with a path part or drive prefix ends up as x directly under the folder.
    EXPECT_EQ(ReceivedFilePath(folder.path(), hostile), base + QStringLiteral("/x")) << hostile.toStdString();
  }
  // An empty result comes back when the name reduces to nothing or no folder is given.
  EXPECT_EQ(ReceivedFilePath(folder.path(), QStringLiteral("..")), QString());
  EXPECT_EQ(ReceivedFilePath(folder.path(), QString()), QString());
  EXPECT_EQ(ReceivedFilePath(QString(), QStringLiteral("x")), QString());
}

}  // namespace
}  // namespace velloran
