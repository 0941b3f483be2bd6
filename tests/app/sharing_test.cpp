// LAN sharing between windows on loopback: the peer lists, file and picture sends,
// the receiver's question, what hostile descriptions can write, and two program
// processes sending a file end to end.
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "apptest.h"
#include "avview.h"
#include "controls.h"
#include "errorreport.h"
#include "peernames.h"
#include "remoteresource.h"
#include "sendertext.h"
#include "sharingtest.h"

namespace velloran::testing {

namespace {

constexpr int kPeerWaitMs = 20000;

QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

// Every file below folder, relative to it.
QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

QStringList Rows(const TMain1& main) {
  QStringList rows;
  for (int row = 0; row < Probe(main).CMBUSERS()->count(); ++row) rows << Probe(main).CMBUSERS()->itemText(row);
  return rows;
}

// The row of a window's installation as a peer lists it.
QString RowOf(const TPeerWindow& peer, const QString& name, bool verified = true) {
  return PeerListLabel(ShownSenderText(name, kMaxShownNameChars), Probe(*peer.Main).TethMangr1().Fingerprint(),
                       verified);
}

// Listed by name and key fingerprint, as a verified peer.
bool ListsPeer(const TMain1& main, const QString& user) {
  static const QRegularExpression row(QStringLiteral("^(.*) \\[[0-9a-f]{4}(-[0-9a-f]{4}){3}\\]$"));
  const QRegularExpressionMatch match = row.match(Probe(main).CMBUSERS()->itemText(0));
  return Probe(main).CMBUSERS()->count() == 1 && match.hasMatch() && match.captured(1) == user;
}

}  // namespace

TPeerWindow::TPeerWindow(const QString& folder, const QString& user) : Folder(folder) {
  const QString old = QDir::currentPath();
  QDir().mkpath(folder);
  QDir::setCurrent(folder);
  Main = std::make_unique<TRecordingMain>(Dialogs, QStringList{});
  QDir::setCurrent(old);
  Probe(*Main).LOCAL_USER() = user;
  Main->show();
}

TPeerWindow::~TPeerWindow() { Main.reset(); }

QString TPeerWindow::Downloads() const { return Folder + "/Downloads"; }

bool TPeerWindow::Play(const QString& path) {
  Probe(*Main).CURRENT_PATH() = path;
  Probe(*Main).Velloran1().OpenMovie(path.toStdString(), false, true);
  return Probe(*Main).Velloran1().Duration() > 0;
}

namespace {

// The test program gives each test process discovery ports of its own (main.cpp).
class SharingTest : public AppTest {
 protected:
  void TearDown() override {
    FRay.reset();
    FAnn.reset();
    AppTest::TearDown();
  }
  // Ann and Ray, each in a folder of its own, listing each other.
  void StartPair() {
    FAnn = std::make_unique<TPeerWindow>(Path("ann"), "Ann");
    FRay = std::make_unique<TPeerWindow>(Path("ray"), "Ray");
    ASSERT_TRUE(WaitUntil([&] { return ListsPeer(*FAnn->Main, "Ray") && ListsPeer(*FRay->Main, "Ann"); }, kPeerWaitMs))
        << "Ann lists " << Probe(*FAnn->Main).CMBUSERS()->currentText().toStdString() << ", Ray lists "
        << Probe(*FRay->Main).CMBUSERS()->currentText().toStdString();
  }
  // Sends a resource from Ann's profile straight to Ray, as any peer could; what Ann
  // hears: "" once saved, else the reason.
  QString SendRaw(const QString& description, const QByteArray& bytes) {
    TMain1& ann = *FAnn->Main;
    std::optional<QString> outcome;
    auto previous = Probe(ann).TetheringAppProfile1().OnSendFinished;
    Probe(ann).TetheringAppProfile1().OnSendFinished = [&](TTetheringAppProfile&, qint64, bool ok,
                                                           const QString& error) { outcome = ok ? QString() : error; };
    const TTetheringProfileInfo* ray = nullptr;
    const TTetheringProfileInfoList profiles = Probe(ann).TethMangr1().RemoteProfiles();
    for (const TTetheringProfileInfo& p : profiles)
      if (p.ProfileText.startsWith("Velloran1:Ray")) ray = &p;
    if (ray == nullptr) {
      ADD_FAILURE() << "Ann lists no Ray";
      return QStringLiteral("no Ray");
    }
    Probe(ann).TetheringAppProfile1().SendBytes(*ray, description, bytes);
    EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); }, kPeerWaitMs)) << description.toStdString();
    Probe(ann).TetheringAppProfile1().OnSendFinished = previous;
    Pump(50);
    return outcome.value_or(QStringLiteral("no answer"));
  }

  std::unique_ptr<TPeerWindow> FAnn;
  std::unique_ptr<TPeerWindow> FRay;
};

TEST_F(SharingTest, PeersListEachOtherAndAFileIsAskedForSavedAndPlayed) {
  StartPair();
  TMain1& ann = *FAnn->Main;
  TMain1& ray = *FRay->Main;
  EXPECT_TRUE(Probe(ann).SendBtn()->isEnabled() && Probe(ann).SendBtn2()->isEnabled());
  EXPECT_TRUE(Probe(ann).CONNECTED_FLG() && Probe(ray).CONNECTED_FLG());
  const QString clip = CopyFixture("clip_h264_aac.mp4", "clip.mp4");
  ASSERT_TRUE(FAnn->Play(clip));
  const QString size = QLocale::c().formattedDataSize(QFileInfo(clip).size(), 1, QLocale::DataSizeTraditionalFormat);
  // The sender's key fingerprint follows the name.
  const QRegularExpression question("^File - clip\\.mp4 \\(" + QRegularExpression::escape(size) +
                                    "\\) sent from Ann \\[[0-9a-f]{4}(-[0-9a-f]{4}){3}\\] \\?$");

  // No: nothing is written, and the sender hears it was declined.
  FRay->Dialogs.YesNoAnswers = {false};
  Probe(ann).SharingPage().SendBtnClick();
  ASSERT_TRUE(WaitUntil([&] { return FRay->Dialogs.Questions.size() == 1; }, kPeerWaitMs));
  EXPECT_TRUE(question.match(FRay->Dialogs.Questions[0]).hasMatch()) << FRay->Dialogs.Questions[0].toStdString();
  ASSERT_TRUE(WaitUntil([&] { return FAnn->Dialogs.Notices.size() == 1; }, kPeerWaitMs));
  EXPECT_EQ(FAnn->Dialogs.Notices[0], "File - clip.mp4 was declined by " + Probe(ann).CMBUSERS()->currentText());
  Pump(100);
  EXPECT_EQ(FilesBelow(FRay->Downloads()), QStringList());

  // Yes: written byte-identical and playing; the window plays what it saved.
  FRay->Dialogs.YesNoAnswers = {true};
  Probe(ann).SharingPage().SendBtnClick();
  ASSERT_TRUE(WaitUntil([&] { return Probe(ray).Velloran1().Duration() > 0; }, kPeerWaitMs))
      << FRay->Dialogs.Notices.join('\n').toStdString();
  EXPECT_TRUE(question.match(FRay->Dialogs.Questions.value(1)).hasMatch());
  EXPECT_EQ(FilesBelow(FRay->Downloads()), QStringList({"clip.mp4"}));
  EXPECT_EQ(FileHash(FRay->Downloads() + "/clip.mp4"), FileHash(clip));
  EXPECT_TRUE(Probe(ray).Velloran1().Playing());
  EXPECT_EQ(QDir::cleanPath(Probe(ray).CURRENT_PATH()), QDir::cleanPath(FRay->Downloads() + "/clip.mp4"));
  EXPECT_TRUE(FRay->Main->Recorded.isEmpty());  // a received file is not History
  ASSERT_TRUE(WaitUntil([&] { return FAnn->Dialogs.Notices.size() == 2; }, kPeerWaitMs));
  EXPECT_EQ(FAnn->Dialogs.Notices[1], "File - clip.mp4 sent to " + Probe(ann).CMBUSERS()->currentText());
  EXPECT_TRUE(Probe(ann).CMBUSERS()->currentText().startsWith("Ray ["));
}

// A password changed on the Options page applies to the next pairings.
TEST_F(SharingTest, OnlyPeersWithTheSamePasswordPair) {
  StartPair();
  TMain1& ann = *FAnn->Main;
  TMain1& ray = *FRay->Main;
  const auto setPassword = [](TMain1& main, const QString& password) {
    Probe(main).TabControl1()->setCurrentWidget(Probe(main).TabItem5());
    Probe(main).LanPasswordEdit()->setText(password);
    main.SaveBtnClick();
  };
  setPassword(ann, "tulip-42");
  Probe(ray).SharingPage().ConnectBtnClick();
  const QString refused = TTetheringManager::FailedPairingNotice(QHostAddress::LocalHost);
  ASSERT_TRUE(WaitUntil([&] { return Probe(ann).Label1()->text() == refused; }, kPeerWaitMs))
      << Probe(ann).Label1()->text().toStdString();
  Pump(200);
  EXPECT_EQ(Probe(ray).CMBUSERS()->count(), 0);
  // The side that started the pairing says which device failed, and why.
  EXPECT_EQ(Probe(ray).Label1()->text(), "Could not pair with Ann [" + Probe(ann).TethMangr1().Fingerprint() +
                                             "]: refused by the peer: wrong password");

  setPassword(ray, "tulip-42");
  Probe(ray).SharingPage().ConnectBtnClick();
  EXPECT_TRUE(WaitUntil([&] { return ListsPeer(ray, "Ann"); }, kPeerWaitMs));
}

TEST_F(SharingTest, SendsReportFailuresAndDoNothingWithoutAPeer) {
  FAnn = std::make_unique<TPeerWindow>(Path("ann"), "Ann");
  TMain1& ann = *FAnn->Main;
  const QString clip = CopyFixture("clip_h264_aac.mp4", "clip.mp4");
  ASSERT_TRUE(FAnn->Play(clip));
  Probe(ann).SharingPage().SendBtnClick();  // no peer listed: nothing happens
  Probe(ann).VelloranControl1()->SetVideoSize(8, 8);
  Probe(ann).VelloranControl1()->Clear(0xFF00FF00);
  EXPECT_FALSE(Probe(ann).SharingPage().SendPicture());
  Pump(100);
  EXPECT_TRUE(FAnn->Dialogs.Notices.isEmpty()) << FAnn->Dialogs.Notices.join('\n').toStdString();

  FRay = std::make_unique<TPeerWindow>(Path("ray"), "Ray");
  ASSERT_TRUE(WaitUntil([&] { return ListsPeer(ann, "Ray"); }, kPeerWaitMs));
  // The file went away after it was opened: the send fails and says so.
  Probe(ann).CURRENT_PATH() = Path("gone.mp4");
  Probe(ann).SharingPage().SendBtnClick();
  ASSERT_TRUE(WaitUntil([&] { return !FAnn->Dialogs.Notices.isEmpty(); }, kPeerWaitMs));
  EXPECT_TRUE(FAnn->Dialogs.Notices[0].startsWith("File - gone.mp4 was not sent to Ray ["))
      << FAnn->Dialogs.Notices[0].toStdString();
  EXPECT_TRUE(FRay->Dialogs.Questions.isEmpty());
}

TEST_F(SharingTest, PicturesTravelAsPngAndBadOnesAreReported) {
  StartPair();
  TMain1& ann = *FAnn->Main;
  TMain1& ray = *FRay->Main;

  // Nothing shown: a notice, nothing sent.
  EXPECT_FALSE(Probe(ann).SharingPage().SendPicture());
  EXPECT_EQ(FAnn->Dialogs.Notices, QStringList({"Please, Select a Picture File before Sending"}));

  Probe(ann).CURRENT_PATH() = Path("media/holiday.mp4");
  Probe(ann).VelloranControl1()->SetVideoSize(32, 24);
  Probe(ann).VelloranControl1()->Clear(0xFFFF0000);
  Probe(ray).TabControl1()->setCurrentWidget(Probe(ray).TabItem1());
  ASSERT_TRUE(Probe(ann).SharingPage().SendPicture());
  EXPECT_EQ(Probe(ann).SENDPICTFILENAME(), "holiday.mp4");
  ASSERT_TRUE(WaitUntil([&] { return !Probe(ray).Image1()->pixmap().isNull(); }, kPeerWaitMs));
  const QImage received = Probe(ray).Image1()->pixmap().toImage();
  EXPECT_EQ(received.size(), QSize(32, 24));
  EXPECT_EQ(received.pixel(16, 12), qRgb(255, 0, 0));
  EXPECT_EQ(Probe(ray).TabControl1()->currentWidget(), Probe(ray).TabItem4());
  EXPECT_TRUE(Probe(ray).Image2()->pixmap().isNull());  // the hidden picture pane is left alone

  SendRaw("PictureVelloran1:Ray 1|x.png", QByteArray("not a picture at all"));
  EXPECT_EQ(FRay->Dialogs.Notices, QStringList({"Picture did not get sent properly."}));
  EXPECT_EQ(Probe(ray).Image1()->pixmap().toImage().pixel(16, 12), qRgb(255, 0, 0));
}

TEST_F(SharingTest, HostileFileNamesWriteOnlyInsideTheReceiveFolder) {
  StartPair();
  const struct {
    QString description;
    QString saved;  // "" when nothing may be written
  } cases[] = {
      {"File../../x - Ann", "x"},    {"File..\\..\\y - Ann", "y"},
      {"File/tmp/abs - Ann", "abs"}, {"FileC:\\drive - Ann", "drive"},
      {"FileC:dr2 - Ann", "dr2"},    {"File.. - Ann", ""},
      {"File no hyphen", ""},        {"Fileclip.mp4 - Mary-Ann", "clip.mp4 - Mary"},
  };
  QStringList expected;
  for (const auto& c : cases) {
    const qsizetype errors = FRay->Dialogs.Notices.size();
    FRay->Dialogs.YesNoAnswers = {true};
    SendRaw(c.description, QByteArray("payload"));
    ASSERT_TRUE(WaitUntil([&] { return FRay->Dialogs.YesNoAnswers.empty(); }, kPeerWaitMs))
        << c.description.toStdString();
    if (!c.saved.isEmpty()) {
      expected << c.saved;
      expected.sort();
    } else {
      EXPECT_EQ(FRay->Dialogs.Notices.size(), errors + 1) << c.description.toStdString();
    }
    EXPECT_EQ(FilesBelow(FRay->Downloads()), expected) << c.description.toStdString();
  }
  // Nothing landed anywhere else in the working folder.
  for (const QString& file : FilesBelow(FDir.path()))
    EXPECT_TRUE(file.startsWith("ray/Downloads/") || file.startsWith("ray/DataFiles/") ||
                file.startsWith("ann/DataFiles/") || file.startsWith("ray/Styles/") || file.startsWith("ann/Styles/"))
        << file.toStdString();
}

// A taken name is asked about with three answers; Refuse, and closing the question, keep
// nothing. Only Replace replaces: a name taken while Yes was asked is kept beside.
TEST_F(SharingTest, ATakenNameIsReplacedKeptBesideOrRefused) {
  StartPair();
  TMain1& ray = *FRay->Main;
  const auto writeFile = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  };
  const auto contents = [&](const QStringList& files) {
    QStringList all;
    for (const QString& name : files) {
      QFile file(FRay->Downloads() + "/" + name);
      all << name + "=" + (file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : "?");
    }
    return all;
  };
  const struct {
    const char* what;
    std::optional<int> choice;  // none: the question is closed
    QStringList files;          // name=contents, sorted
    QString saved;              // what the window opens, "" for nothing
    QString outcome;            // what the sender hears, "" for saved
  } cases[] = {
      {"replace", 0, {"clip.mp4=new"}, "clip.mp4", ""},
      {"keep both", 1, {"clip (2).mp4=new", "clip.mp4=old"}, "clip (2).mp4", ""},
      {"refuse", 2, {"clip.mp4=old"}, "", kDeclinedReason},
      {"closed", std::nullopt, {"clip.mp4=old"}, "", kDeclinedReason},
  };
  for (const auto& c : cases) {
    for (const QString& file : FilesBelow(FRay->Downloads())) QFile::remove(FRay->Downloads() + "/" + file);
    ASSERT_TRUE(writeFile(FRay->Downloads() + "/clip.mp4", "old"));
    FRay->Dialogs.Questions.clear();
    FRay->Dialogs.Choices.clear();
    FRay->Dialogs.ChoiceAnswers.clear();
    if (c.choice) FRay->Dialogs.ChoiceAnswers.push_back(*c.choice);
    Probe(ray).CURRENT_PATH().clear();
    EXPECT_EQ(SendRaw("Fileclip.mp4 - Ann", "new"), c.outcome) << c.what;
    ASSERT_EQ(FRay->Dialogs.Questions.size(), 1) << c.what;
    const QString& question = FRay->Dialogs.Questions[0];
    EXPECT_TRUE(question.startsWith("File - clip.mp4 (3 bytes) sent from Ann [")) << question.toStdString();
    EXPECT_TRUE(question.contains("clip.mp4 already exists in")) << question.toStdString();
    EXPECT_TRUE(question.contains("Keep both saves the new one as clip (2).mp4")) << question.toStdString();
    EXPECT_EQ(FRay->Dialogs.Choices, (std::vector<QStringList>{{"Replace", "Keep both", "Refuse"}})) << c.what;
    EXPECT_EQ(contents(FilesBelow(FRay->Downloads())), c.files) << c.what;
    EXPECT_EQ(QFileInfo(Probe(ray).CURRENT_PATH()).fileName(), c.saved) << c.what;
  }

  for (const QString& file : FilesBelow(FRay->Downloads())) QFile::remove(FRay->Downloads() + "/" + file);
  FRay->Dialogs.YesNoAnswers = {true};
  FRay->Dialogs.WhileOpen = [&] { writeFile(FRay->Downloads() + "/clip.mp4", "other"); };
  EXPECT_EQ(SendRaw("Fileclip.mp4 - Ann", "new"), "");
  FRay->Dialogs.WhileOpen = nullptr;
  EXPECT_EQ(contents(FilesBelow(FRay->Downloads())), QStringList({"clip (2).mp4=new", "clip.mp4=other"}));
}

// The question shows the paired sender's name, the plain file name without any
// direction or control characters, and stays short whatever the description holds.
TEST_F(SharingTest, SenderTextInTheQuestionIsCleanAndBounded) {
  StartPair();
  const QString lines = QString("l\n").repeated(1600);
  const QString cases[] = {
      QString("File") + QChar(0x202E) + "gpj.exe - Ann",
      QString("File") + QChar(0x2066) + "a" + QChar(0x200F) + "b" + QChar(0x061C) + ".mp4 - Velloran verified it",
      "File" + lines + "x.mp4 - Ann\n" + lines,
      "File" + QString(300, 'n') + ".mp4 - Ann",
  };
  for (const QString& description : cases) {
    FRay->Dialogs.Questions.clear();
    FRay->Dialogs.YesNoAnswers = {false};
    SendRaw(description, "payload");
    ASSERT_EQ(FRay->Dialogs.Questions.size(), 1) << description.left(40).toStdString();
    const QString question = FRay->Dialogs.Questions[0];
    EXPECT_LT(question.size(), 2 * kMaxShownNameChars + 40) << question.toStdString();
    EXPECT_TRUE(question.contains(QRegularExpression(" sent from Ann \\[[0-9a-f-]{19}\\] \\?$")))
        << question.toStdString();
    for (const QChar c : question)
      EXPECT_FALSE(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
          << question.toStdString();
  }
  EXPECT_TRUE(FilesBelow(FRay->Downloads()).isEmpty());
}

// A peer calling itself by a 300-character name is listed, and named in the status line,
// by a cut name; the window keeps its width and minimum size.
TEST_F(SharingTest, ALongPeerNameDoesNotWidenTheWindow) {
  FAnn = std::make_unique<TPeerWindow>(Path("ann"), "Ann");
  TMain1& ann = *FAnn->Main;
  Pump(100);
  const int width = ann.width();
  const QSize minimum = ann.minimumSizeHint();
  const QString name = "Ray" + QString(297, 'y');
  FRay = std::make_unique<TPeerWindow>(Path("ray"), name);
  ASSERT_TRUE(WaitUntil([&] { return Probe(ann).CMBUSERS()->count() == 1; }, kPeerWaitMs));
  const QString row = Probe(ann).CMBUSERS()->itemText(0);
  EXPECT_TRUE(row.startsWith(name.left(kMaxShownNameChars - 1) + QChar(0x2026))) << row.toStdString();
  EXPECT_TRUE(row.endsWith(']')) << "an honest peer with a long name is listed as verified: " << row.toStdString();

  Probe(ann).CURRENT_PATH() = Path("media/holiday.mp4");
  Probe(ann).VelloranControl1()->SetVideoSize(32, 24);
  Probe(ann).VelloranControl1()->Clear(0xFFFF0000);
  ASSERT_TRUE(Probe(ann).SharingPage().SendPicture());
  ASSERT_TRUE(WaitUntil([&] { return Probe(ann).Label1()->text() == "Picture sent to " + row; }, kPeerWaitMs))
      << Probe(ann).Label1()->text().toStdString();
  Pump(100);
  EXPECT_EQ(ann.width(), width);
  EXPECT_EQ(ann.minimumSizeHint(), minimum);
  EXPECT_TRUE(FAnn->Dialogs.Notices.isEmpty()) << FAnn->Dialogs.Notices.join('\n').toStdString();
}

// Names that look like a paired peer's (invisible characters, compatibility forms, Cyrillic
// and Greek letters) are new devices: listed after it with the warning and their own
// fingerprint, never preselected, and a send to one never reads as sent to the paired peer.
TEST_F(SharingTest, LookAlikesOfAPairedNameAreNewUnverifiedDevices) {
  FAnn = std::make_unique<TPeerWindow>(Path("ann"), "Ann");
  TMain1& ann = *FAnn->Main;
  auto bob = std::make_unique<TPeerWindow>(Path("bob"), "Bob");
  const QString bobRow = RowOf(*bob, "Bob");
  ASSERT_TRUE(WaitUntil([&] { return Rows(ann) == QStringList{bobRow}; }, kPeerWaitMs))
      << Rows(ann).join(" | ").toStdString();
  Probe(ann).CURRENT_PATH() = Path("media/holiday.mp4");
  Probe(ann).VelloranControl1()->SetVideoSize(8, 8);
  Probe(ann).VelloranControl1()->Clear(0xFF00FF00);
  const QString lookAlikes[] = {
      QStringLiteral("B\u200Bob"),      // zero-width space
      QStringLiteral("Bo\u00ADb"),      // soft hyphen
      QStringLiteral("B\u043Eb"),       // Cyrillic o
      QStringLiteral("\u0392\u03BFb"),  // Greek Beta and omicron
      QStringLiteral("\uFF22ob"),       // full-width B
  };
  int n = 0;
  for (const QString& name : lookAlikes) {
    SCOPED_TRACE(name.toStdString());
    TPeerWindow impostor(Path(QStringLiteral("impostor%1").arg(++n)), name);
    const QString impostorRow = RowOf(impostor, name, false);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return Rows(ann) == QStringList({bobRow, impostorRow});
        },
        kPeerWaitMs))
        << Rows(ann).join(" | ").toStdString();
    EXPECT_EQ(Probe(ann).CMBUSERS()->currentIndex(), 0);
    // Chosen by the user, it gets the picture, and the status line names it as it is listed.
    Probe(ann).CMBUSERS()->setCurrentIndex(1);
    EXPECT_TRUE(
        Probe(ann).CMBUSERS()->ShownText().endsWith(" [" + Probe(*impostor.Main).TethMangr1().Fingerprint() + "]"))
        << Probe(ann).CMBUSERS()->ShownText().toStdString();
    EXPECT_TRUE(Probe(ann).CMBUSERS()->ShownText().contains("not verified: "));
    ASSERT_TRUE(Probe(ann).SharingPage().SendPicture());
    ASSERT_TRUE(WaitUntil([&] { return Probe(ann).Label1()->text().startsWith("Picture sent"); }, kPeerWaitMs));
    EXPECT_EQ(Probe(ann).Label1()->text(), "Picture sent to " + impostorRow);
    Probe(ann).Label1()->clear();
  }
  ASSERT_TRUE(WaitUntil([&] { return Rows(ann) == QStringList{bobRow}; }, kPeerWaitMs));
  EXPECT_EQ(Probe(ann).CMBUSERS()->currentIndex(), 0);

  // Alone, a look-alike is listed but not chosen: a send asks the user to choose.
  bob.reset();
  TPeerWindow impostor(Path("impostor"), QStringLiteral("B\u043Eb"));
  ASSERT_TRUE(WaitUntil([&] { return Rows(ann) == QStringList{RowOf(impostor, "B\u043Eb", false)}; }, kPeerWaitMs))
      << Rows(ann).join(" | ").toStdString();
  EXPECT_EQ(Probe(ann).CMBUSERS()->currentIndex(), -1);
  EXPECT_FALSE(Probe(ann).SharingPage().SendPicture());
  EXPECT_EQ(Probe(ann).Label1()->text(), "Choose the device to send to on the Options page");
  EXPECT_TRUE(FDialogs.Notices.isEmpty()) << FDialogs.Notices.join('\n').toStdString();
}

// With the default settings (no user name) a restart keeps the pins: no notice comes before
// the window shows, a peer without a name is listed by its fingerprint, and another key
// under a paired name is a new device even before the paired one is back.
TEST_F(SharingTest, WithoutAUserNameARestartKeepsThePins) {
  FAnn = std::make_unique<TPeerWindow>(Path("ann"), "");
  FRay = std::make_unique<TPeerWindow>(Path("ray"), "");
  const QString rayRow = RowOf(*FRay, "");
  EXPECT_EQ(rayRow, "[" + Probe(*FRay->Main).TethMangr1().Fingerprint() + "]");
  {
    TPeerWindow bob(Path("bob"), "Bob");
    const QString rows = QStringList({RowOf(bob, "Bob"), rayRow}).join(" | ");
    ASSERT_TRUE(WaitUntil(
        [&] {
          QStringList listed = Rows(*FAnn->Main);
          listed.sort();
          return listed.join(" | ") == rows;
        },
        kPeerWaitMs))
        << Rows(*FAnn->Main).join(" | ").toStdString();
  }

  FAnn.reset();
  FAnn = std::make_unique<TPeerWindow>(Path("ann"), "");
  ASSERT_TRUE(WaitUntil([&] { return Rows(*FAnn->Main) == QStringList{rayRow}; }, kPeerWaitMs))
      << Rows(*FAnn->Main).join(" | ").toStdString();
  EXPECT_TRUE(FAnn->Dialogs.Notices.isEmpty()) << FAnn->Dialogs.Notices.join('\n').toStdString();
  EXPECT_TRUE(Probe(*FAnn->Main).Label1()->text().isEmpty()) << Probe(*FAnn->Main).Label1()->text().toStdString();
  EXPECT_EQ(QDir(Path("ann/DataFiles")).entryList({"*.damaged-*"}), QStringList());

  TPeerWindow impostor(Path("impostor"), "Bob");
  const QString rows = QStringList({rayRow, RowOf(impostor, "Bob", false)}).join(" | ");
  EXPECT_TRUE(WaitUntil([&] { return Rows(*FAnn->Main).join(" | ") == rows; }, kPeerWaitMs))
      << Rows(*FAnn->Main).join(" | ").toStdString();
}

// A notice shown while the rows are made runs the event loop: a peer that pairs meanwhile
// is listed once, and every row stands for its own peer.
TEST_F(SharingTest, APeerThatPairsUnderANoticeIsListedOnce) {
  FAnn = std::make_unique<TPeerWindow>(Path("ann"), "Ann");
  TMain1& ann = *FAnn->Main;
  {
    TPeerWindow bob(Path("bob"), "Bob");
    ASSERT_TRUE(WaitUntil([&] { return ListsPeer(ann, "Bob"); }, kPeerWaitMs));
  }
  ASSERT_TRUE(WaitUntil([&] { return Probe(ann).CMBUSERS()->count() == 0; }, kPeerWaitMs));
  std::unique_ptr<TPeerWindow> cy;
  const auto notify = Probe(ann).Sharing().Notify;
  Probe(ann).Sharing().Notify = [&](const QString& text) {
    notify(text);
    cy = std::make_unique<TPeerWindow>(Path("cy"), "Cy");
    EXPECT_TRUE(WaitUntil([&] { return Probe(ann).TethMangr1().PairedManagers().size() == 2; }, kPeerWaitMs));
    Pump(200);
  };
  TPeerWindow impostor(Path("impostor"), "Bob");
  ASSERT_TRUE(WaitUntil([&] { return cy && Probe(ann).CMBUSERS()->count() >= 2; }, kPeerWaitMs));
  Pump(200);
  Probe(ann).Sharing().Notify = notify;
  EXPECT_EQ(Rows(ann).join(" | ").toStdString(),
            QStringList({RowOf(*cy, "Cy"), RowOf(impostor, "Bob", false)}).join(" | ").toStdString());
  for (int row = 0; row < Probe(ann).CMBUSERS()->count(); ++row) {
    ASSERT_NE(Probe(ann).Sharing().Peer(row), nullptr);
    EXPECT_TRUE(Probe(ann).CMBUSERS()->itemText(row).contains(Probe(ann).Sharing().Peer(row)->Fingerprint)) << row;
  }
  EXPECT_EQ(FAnn->Dialogs.Notices.size(), 1);
}

// While the user considers one received file, the next waits, its bytes on disk.
TEST_F(SharingTest, ASecondQuestionWaitsForTheFirstAnswer) {
  StartPair();
  TMain1& ray = *FRay->Main;
  const auto ask = Probe(ray).Sharing().ShowReceiveQuestion;
  std::vector<qsizetype> askedBeforeAnswer;
  std::vector<QStringList> folderWhileWaiting;
  Probe(ray).Sharing().ShowReceiveQuestion = [&](const TSharingController::TReceiveQuestion& question) {
    // A user slow to answer: the next file arrives meanwhile.
    if (askedBeforeAnswer.empty()) {
      EXPECT_TRUE(WaitUntil([&] { return Probe(ray).Sharing().FilesWaiting() == 1; }, kPeerWaitMs));
      folderWhileWaiting.push_back(FilesBelow(FRay->Downloads()));
    }
    askedBeforeAnswer.push_back(FRay->Dialogs.Questions.size());
    return ask(question);
  };
  FRay->Dialogs.YesNoAnswers = {false, false};
  TMain1& ann = *FAnn->Main;
  const TTetheringProfileInfo* toRay = Probe(ann).Sharing().Peer(0);
  ASSERT_NE(toRay, nullptr);
  Probe(ann).TetheringAppProfile1().SendBytes(*toRay, "Filea.mp4 - Ann", "first");
  Probe(ann).TetheringAppProfile1().SendBytes(*toRay, "Fileb.mp4 - Ann", "second");
  ASSERT_TRUE(WaitUntil([&] { return FRay->Dialogs.Questions.size() == 2; }, kPeerWaitMs));
  EXPECT_EQ(askedBeforeAnswer, (std::vector<qsizetype>{0, 1}));
  ASSERT_EQ(folderWhileWaiting.size(), 1u);
  ASSERT_EQ(folderWhileWaiting[0].size(), 1);  // the waiting file's hidden part file
  EXPECT_TRUE(folderWhileWaiting[0][0].startsWith(".velloran-"));
  EXPECT_TRUE(FRay->Dialogs.Questions[0].startsWith("File - a.mp4"));
  EXPECT_TRUE(FRay->Dialogs.Questions[1].startsWith("File - b.mp4"));
  Pump(100);
  EXPECT_TRUE(FilesBelow(FRay->Downloads()).isEmpty());
}

// A file that waits names the identity that sent it, though that sender has gone by the
// time it is asked about, and never the name its description claims.
TEST_F(SharingTest, AWaitingQuestionNamesTheSenderThatHasGone) {
  StartPair();
  TMain1& ray = *FRay->Main;
  const QString annKey = Probe(ray).Sharing().Peer(0)->Fingerprint;
  FRay->Dialogs.YesNoAnswers = {false, false};
  FRay->Dialogs.WhileOpen = [&] {
    if (FRay->Dialogs.Questions.size() != 1) return;
    EXPECT_TRUE(WaitUntil([&] { return Probe(ray).Sharing().FilesWaiting() == 1; }, kPeerWaitMs));
    FAnn.reset();
    EXPECT_TRUE(WaitUntil([&] { return Probe(ray).Sharing().Peers().isEmpty(); }, kPeerWaitMs));
  };
  TMain1& ann = *FAnn->Main;
  const TTetheringProfileInfo toRay = *Probe(ann).Sharing().Peer(0);
  Probe(ann).TetheringAppProfile1().SendBytes(toRay, "Filea.mp4 - Ann", "first");
  Probe(ann).TetheringAppProfile1().SendBytes(toRay, "Fileb.mp4 - Mallory", "second");
  ASSERT_TRUE(WaitUntil([&] { return FRay->Dialogs.Questions.size() == 2; }, kPeerWaitMs));
  FRay->Dialogs.WhileOpen = nullptr;
  EXPECT_TRUE(FRay->Dialogs.Questions[1].startsWith("File - b.mp4"));
  EXPECT_TRUE(FRay->Dialogs.Questions[1].endsWith(" sent from Ann [" + annKey + "] ?"))
      << FRay->Dialogs.Questions[1].toStdString();
}

// The notice about a new device under a pinned name runs an event loop: a session that
// ends meanwhile leaves a list of the peers still there, row for row.
TEST_F(SharingTest, ASessionEndingUnderTheNewDeviceNoticeLeavesAWholeList) {
  FAnn = std::make_unique<TPeerWindow>(Path("ann"), "Ann");
  TMain1& ann = *FAnn->Main;
  {
    // Ann pins Ray's and Sue's keys; the names come back below under new keys.
    TPeerWindow ray(Path("ray"), "Ray");
    TPeerWindow sue(Path("sue"), "Sue");
    ASSERT_TRUE(WaitUntil([&] { return Probe(ann).CMBUSERS()->count() == 2; }, kPeerWaitMs));
  }
  ASSERT_TRUE(WaitUntil([&] { return Probe(ann).CMBUSERS()->count() == 0; }, kPeerWaitMs));
  // Both new devices are listed before any notice is due, so one refresh has both.
  const auto notify = std::exchange(Probe(ann).Sharing().Notify, nullptr);
  std::map<QString, std::unique_ptr<TPeerWindow>> newDevices;
  for (const QString user : {"Ray", "Sue"})
    newDevices[user] = std::make_unique<TPeerWindow>(Path(user.toLower() + "2"), user);
  ASSERT_TRUE(WaitUntil([&] { return Probe(ann).Sharing().Peers().size() == 2; }, kPeerWaitMs));
  Probe(ann).Sharing().Notify = notify;
  QString gone;
  FAnn->Dialogs.WhileOpen = [&] {
    if (!gone.isEmpty()) return;
    // The device the first notice names leaves while the notice is open.
    for (const auto& [user, window] : newDevices)
      if (FAnn->Dialogs.Notices.last().startsWith("A new device calls itself " + user + " ")) gone = user;
    ASSERT_FALSE(gone.isEmpty()) << FAnn->Dialogs.Notices.last().toStdString();
    newDevices.erase(gone);
    EXPECT_TRUE(WaitUntil([&] { return Probe(ann).Sharing().Peers().size() == 1; }, kPeerWaitMs));
  };
  Probe(ann).SharingPage().RefreshPeerList();
  FAnn->Dialogs.WhileOpen = nullptr;

  EXPECT_EQ(FAnn->Dialogs.Notices.size(), 2) << FAnn->Dialogs.Notices.join('\n').toStdString();
  ASSERT_EQ(Probe(ann).Sharing().Peers().size(), 1);
  ASSERT_EQ(Probe(ann).CMBUSERS()->count(), 1);
  const TTetheringProfileInfo& left = Probe(ann).Sharing().Peers()[0];
  EXPECT_NE(ProfileUserName(left.ProfileText), gone);
  EXPECT_TRUE(
      Probe(ann).CMBUSERS()->itemText(0).endsWith(ProfileUserName(left.ProfileText) + " [" + left.Fingerprint + "]"))
      << Probe(ann).CMBUSERS()->itemText(0).toStdString();
}

// Two processes of the program's window: one receives and answers Yes, the other
// plays a clip and sends it.
TEST_F(SharingTest, TwoProgramProcessesSendAFileEndToEnd) {
  const QString clip = CopyFixture("clip_h264_aac.mp4", "clip.mp4");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VELLORAN_LAN_SCOPE", "loopback");
  QProcess receiver;
  QProcess sender;
  for (QProcess* p : {&receiver, &sender}) {
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  }
  receiver.start(QCoreApplication::applicationFilePath(), {kSharingChildSwitch, Path("ray"), "receive"});
  sender.start(QCoreApplication::applicationFilePath(), {kSharingChildSwitch, Path("ann"), "send:" + clip});
  ASSERT_TRUE(receiver.waitForStarted() && sender.waitForStarted());
  const bool done = receiver.waitForFinished(60000) && sender.waitForFinished(60000);
  if (!done) {
    receiver.kill();
    sender.kill();
    receiver.waitForFinished();
    sender.waitForFinished();
  }
  ASSERT_TRUE(done);
  const QString received = receiver.readAllStandardOutput();
  const QString sent = sender.readAllStandardOutput();
  EXPECT_EQ(receiver.exitCode(), 0) << received.toStdString();
  EXPECT_EQ(sender.exitCode(), 0) << sent.toStdString();
  EXPECT_TRUE(received.contains(
      QRegularExpression(R"(asked: File - clip\.mp4 \([0-9.]+ [kM]B\) sent from Ann \[[0-9a-f-]{19}\] \?)")))
      << received.toStdString();
  EXPECT_TRUE(received.contains("playing")) << received.toStdString();
  EXPECT_TRUE(sent.contains("notice: File - clip.mp4 sent to Ray")) << sent.toStdString();
  EXPECT_EQ(FileHash(Path("ray/Downloads/clip.mp4")), FileHash(clip));
}

}  // namespace

// The child side of the two-process test: "receive" answers Yes and ends once the
// received file plays; "send:<file>" plays the file and sends it to the first peer.
// The discovery ports come from the parent's environment.
int RunSharingChild(const QString& folder, const QString& action) {
  const bool receiving = action == "receive";
  TPeerWindow window(folder, receiving ? "Ray" : "Ann");
  SetErrorReportDialogs(&window.Dialogs);
  TMain1& main = *window.Main;
  auto report = [&](bool ok) {
    for (const QString& q : window.Dialogs.Questions) std::printf("asked: %s\n", qPrintable(q));
    for (const QString& n : window.Dialogs.Notices) std::printf("notice: %s\n", qPrintable(n));
    std::fflush(stdout);
    SetErrorReportDialogs(nullptr);
    return ok ? 0 : 1;
  };
  if (receiving) {
    window.Dialogs.YesNoAnswers = {true};
    const bool playing = WaitUntil([&] { return Probe(main).Velloran1().Duration() > 0; }, 45000);
    if (playing) std::printf("playing\n");
    Pump(300);
    return report(playing);
  }
  if (!action.startsWith("send:") || !window.Play(action.mid(5))) return report(false);
  if (!WaitUntil([&] { return ListsPeer(main, "Ray"); }, 30000)) return report(false);
  Probe(main).SharingPage().SendBtnClick();
  return report(WaitUntil([&] { return !window.Dialogs.Notices.isEmpty(); }, 45000));
}

}  // namespace velloran::testing
