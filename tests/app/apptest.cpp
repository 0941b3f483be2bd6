/*
 * Gives each application test a fresh temporary working folder, switching the current directory
 * into it and routing error reports into scripted dialogs. Tests build the main window through
 * Create or Show and may add a help window that is bound to it. Helpers write fixtures and WAV
 * files into that folder and read tables back from disk. TearDown undoes each of these changes.
 */
#include "apptest.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <cstdint>
#include <vector>

#include "errorreport.h"
#include "fixtures.h"
#include "tabledefs.h"

namespace velloran::testing {

void AppTest::SetUp() {
  ASSERT_TRUE(FDir.isValid());
  FOldDir = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(FDir.path()));
  SetErrorReportDialogs(&FDialogs);
}

void AppTest::TearDown() {
  // The help window is built on the main window, so it is destroyed first.
  FHelp.reset();
  FMain.reset();
  // The style sheet is application-wide and would otherwise carry into the next test.
  qApp->setStyleSheet(QString());
  SetErrorReportDialogs(nullptr);
  QDir::setCurrent(FOldDir);
}

TRecordingMain& AppTest::Create(const QStringList& arguments) {
  FMain = std::make_unique<TRecordingMain>(FDialogs, arguments);
  return *FMain;
}

TRecordingMain& AppTest::Show(const QStringList& arguments) {
  TRecordingMain& main = Create(arguments);
  main.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
  return main;
}

THelpWin1& AppTest::Help() {
  // Created lazily and registered with the main window, so Help needs Create or Show to have run.
  if (!FHelp) {
    FHelp = std::make_unique<THelpWin1>(*FMain);
    FMain->SetHelpWindow(FHelp.get());
  }
  return *FHelp;
}

QString AppTest::CopyFixture(const std::string& fixture, const QString& name) const {
  const QString target = Path(name);
  EXPECT_TRUE(QFile::copy(QString::fromStdString(FixturePath(fixture)), target)) << fixture;
  return target;
}

QString AppTest::WriteWav(const QString& name, int seconds) const {
  constexpr uint32_t kRate = 8000;
  // Two bytes per sample: a 2-second file holds 32000 data bytes, and its RIFF size field is
  // 32036.
  const uint32_t dataBytes = kRate * 2 * static_cast<uint32_t>(seconds);
  QByteArray bytes;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto put16 = [&](uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  bytes.append("RIFF");
  put32(36 + dataBytes);
  bytes.append("WAVEfmt ");
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(kRate);
  // Byte rate 16000, block alignment 2, 16 bits per sample.
  put32(kRate * 2);
  put16(2);
  put16(16);
  bytes.append("data");
  put32(dataBytes);
  bytes.append(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
  const QString target = Path(name);
  QFile file(target);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return target;
}

std::unique_ptr<TTable> AppTest::ReadTable(const QString& name) const {
  EXPECT_TRUE(QDir().mkpath(Path("DataFiles")));
  // The Options table has a field set of its own; every other name uses the list fields.
  auto table = std::make_unique<TTable>(Path("DataFiles/" + name + ".cds"), name,
                                        name == "Options" ? OptionsFields() : ListFields());
  // An empty string from Open means success.
  EXPECT_EQ(table->Open(), QString());
  return table;
}

QStringList AppTest::Column(const QString& table, const QString& field) const {
  auto read = ReadTable(table);
  QStringList values;
  for (int row = 0; row < read->RecordCount(); ++row) values << read->Value(row, read->FieldIndex(field)).toString();
  return values;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) { return QTest::qWaitFor(pred, timeoutMs); }

void Pump(int ms) { QTest::qWait(ms); }

}  // namespace velloran::testing
