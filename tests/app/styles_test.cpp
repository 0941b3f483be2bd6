/*
 * Checks the styles that styles.h provides. The name list is fixed. Each sheet must be non-empty,
 * distinct, and polish a sample widget tree with no Qt warnings. WriteStyleFiles must add only the
 * missing files. ApplyStyleFile must set the application sheet, or throw for a missing file while
 * leaving the current sheet in place. PolishWarnings gets its results by swapping in a message
 * handler that gathers warnings into a global list for one polish, then restoring the previous
 * handler.
 */
#include "styles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <stdexcept>

namespace velloran {
namespace {

// Filled by CollectWarnings only while PolishWarnings has its handler installed. It is cleared at
// the start of each call.
QStringList gWarnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Only warnings count; debug, info and other messages are dropped.
  if (type == QtWarningMsg) gWarnings << message;
}

// Polishes a small widget tree under sheet and returns the warnings Qt gave.
QStringList PolishWarnings(const QString& sheet) {
  gWarnings.clear();
  // The previous handler is kept so that it can be put back after the widget tree is gone.
  const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
  {
    // The scope ends the widget tree before the handler is restored, so warnings raised while the
    // widgets are destroyed are also collected.
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    layout->addWidget(new QPushButton(QStringLiteral("Open")));
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QComboBox);
    layout->addWidget(new QTabWidget);
    root.setStyleSheet(sheet);
    root.ensurePolished();
    // Polishing each child applies the sheet's rules to the button, line edit, combo box and tab
    // widget, where bad selectors or properties would produce warnings.
    for (QWidget* child : root.findChildren<QWidget*>()) child->ensurePolished();
  }
  qInstallMessageHandler(previous);
  return gWarnings;
}

TEST(StylesTest, ShipsTheTwentySixStylesAsValidDistinctSheets) {
  const QStringList expected = {"Air.Style",
                                "Amakrits.Style",
                                "AquaGraphite.style",
                                "Blend.Style",
                                "Dark.style",
                                "FMX.Platform.iOS.style",
                                "FMX.Platform.Mac.style",
                                "FMX.Platform.Win.style",
                                "GoldenGraphite.style",
                                "iOS.Style",
                                "iOSNative.Style",
                                "Light.Style",
                                "Mac.Style",
                                "MacBlue.Style",
                                "MacGraphite.Style",
                                "RubyGraphite.style",
                                "Windows7.Style",
                                "CoralCrystal.Style",
                                "CoralDark.Style",
                                "EmeraldCrystal.Style",
                                "EmeraldDark.Style",
                                "Diamond.Style",
                                "Jet.Style",
                                "Radiant.Style",
                                "Sterling.Style",
                                "Vapor.Style"};
  // The order of the list is checked as well as its contents.
  EXPECT_EQ(StyleNames(), expected);

  // The warning check itself sees a broken sheet.
  ASSERT_FALSE(PolishWarnings(QStringLiteral("QPushButton { color: ")).isEmpty());
  QSet<QString> sheets;
  for (const QString& name : StyleNames()) {
    const QString sheet = StyleSheetText(name);
    EXPECT_FALSE(sheet.isEmpty()) << name.toStdString();
    EXPECT_EQ(PolishWarnings(sheet), QStringList()) << name.toStdString();
    sheets.insert(sheet);
  }
  // Equal counts mean that no two style names share the same sheet text.
  EXPECT_EQ(sheets.size(), StyleNames().size());
  EXPECT_TRUE(StyleSheetText(QStringLiteral("air.style")).isEmpty());  // names match exactly
}

TEST(StylesTest, WritesMissingFilesAndKeepsExistingOnes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A hand-written Dark.style placed there first must survive WriteStyleFiles unchanged.
  QFile own(dir.filePath(QStringLiteral("Dark.style")));
  ASSERT_TRUE(own.open(QIODevice::WriteOnly));
  own.write("QWidget { color: red; }");
  own.close();

  WriteStyleFiles(dir.path());

  // 26 files in total: the 25 written ones plus the one that was kept.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 26);
  QFile air(dir.filePath(QStringLiteral("Air.Style")));
  ASSERT_TRUE(air.open(QIODevice::ReadOnly));
  // A written file holds exactly the sheet text, stored as UTF-8.
  EXPECT_EQ(QString::fromUtf8(air.readAll()), StyleSheetText(QStringLiteral("Air.Style")));
  ASSERT_TRUE(own.open(QIODevice::ReadOnly));
  EXPECT_EQ(own.readAll(), QByteArray("QWidget { color: red; }"));
}

TEST(StylesTest, ApplyingAFileSetsTheApplicationSheetAndAMissingFileThrows) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteStyleFiles(dir.path());
  ApplyStyleFile(dir.filePath(QStringLiteral("Jet.Style")));
  EXPECT_EQ(qApp->styleSheet(), StyleSheetText(QStringLiteral("Jet.Style")));

  const QString missing = dir.filePath(QStringLiteral("Nothing.Style"));
  try {
    ApplyStyleFile(missing);
    ADD_FAILURE() << "no error for a missing style file";
  } catch (const std::runtime_error& e) {
    // The error message must name the missing path.
    EXPECT_NE(std::string(e.what()).find(missing.toStdString()), std::string::npos) << e.what();
  }
  // The failed apply must leave the Jet sheet in place.
  EXPECT_EQ(qApp->styleSheet(), StyleSheetText(QStringLiteral("Jet.Style")));
  // Clearing the application sheet keeps later tests in the same process unaffected.
  qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace velloran
