// The receive question's decisions without a window: what is asked, what is saved where,
// what the sender hears and what the user is told.
#include "sharingcontroller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "remoteresource.h"

namespace velloran::testing {
namespace {

using TAnswer = TSharingController::TReceiveAnswer;

// Fixture whose members are built in declaration order, so the manager exists before the profile
// and the controller that take it by reference.
class SharingControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + "/Downloads/";
    ASSERT_TRUE(QDir().mkpath(FFolder));
    FProfile.SetReceiveFolder(FFolder);
    // Records each question and answers with whatever FAnswer holds at that moment, so a test sets
    // FAnswer before calling Receive.
    FSharing.ShowReceiveQuestion = [this](const TSharingController::TReceiveQuestion& question) {
      FAsked = question;
      return FAnswer;
    };
    FSharing.OpenReceived = [this](const QString& path) { FOpened << path; };
    FSharing.Notify = [this](const QString& text) { FNotices << text; };
  }
  void Write(const QString& name, const QByteArray& bytes) const {
    QFile file(FFolder + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray Read(const QString& name) const {
    QFile file(FFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Receives description's bytes from Ann; the reason the sender hears, empty when saved.
  QString Receive(const QString& description, const QByteArray& bytes = "new") {
    TRemoteResource resource(description, bytes);
    resource.SetSender(QUuid::createUuid(), "Ann", "ab12cd34");
    // Stays "no answer" if the handler is not called before FileReceived returns, because heard is
    // captured by reference from this frame.
    QString heard = "no answer";
    resource.SetAnswerHandler([&](bool ok, const QString& reason) { heard = ok ? QString() : reason; });
    // The no-op deleter leaves the stack resource alone, so the controller must be finished with
    // it when FileReceived returns.
    FSharing.FileReceived(std::shared_ptr<TRemoteResource>(&resource, [](TRemoteResource*) {}));
    return heard;
  }

  QTemporaryDir FDir;
  QString FFolder;
  TTetheringManager FManager;
  TTetheringAppProfile FProfile{FManager};
  TSharingController FSharing{FManager, FProfile};
  TAnswer FAnswer = TAnswer::Save;
  std::optional<TSharingController::TReceiveQuestion> FAsked;
  QStringList FOpened;
  QStringList FNotices;
};

TEST_F(SharingControllerTest, AFreeNameIsAskedAboutAndSavedAndPlays) {
  // The description names Bob, but the question must carry the sender set on the resource.
  EXPECT_EQ(Receive("Fileclip.mp4 - Bob claims"), QString());
  ASSERT_TRUE(FAsked);
  EXPECT_EQ(FAsked->FileName, "clip.mp4");
  EXPECT_EQ(FAsked->Sender, "Ann") << "the proved sender, never the description's";
  EXPECT_EQ(FAsked->Fingerprint, "ab12cd34");
  EXPECT_EQ(FAsked->Folder, FFolder);
  EXPECT_FALSE(FAsked->NameTaken);
  EXPECT_EQ(Read("clip.mp4"), "new");
  EXPECT_EQ(FOpened, QStringList({QDir(FFolder).filePath("clip.mp4")}));
  EXPECT_TRUE(FNotices.isEmpty());
}

TEST_F(SharingControllerTest, ATakenNameKeepsWhatEachAnswerSays) {
  const struct {
    TAnswer answer;
    QString heard;
    QByteArray old, kept;  // clip.mp4 and "clip (2).mp4" afterwards
    bool opens;
  } cases[] = {{TAnswer::Replace, "", "new", "", true},
               {TAnswer::KeepBoth, "", "old", "new", true},
               {TAnswer::Refuse, kDeclinedReason, "old", "", false}};
  // Each case starts from the same disk state: an old clip.mp4 and no "clip (2).mp4".
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.answer));
    // Without this removal, the KeepBoth case's copy would stay behind for the Refuse case that
    // follows.
    QFile::remove(FFolder + "clip (2).mp4");
    Write("clip.mp4", "old");
    FOpened.clear();
    FAnswer = c.answer;
    EXPECT_EQ(Receive("Fileclip.mp4 - Ann"), c.heard);
    ASSERT_TRUE(FAsked);
    EXPECT_TRUE(FAsked->NameTaken);
    // The keep-both name is offered for every answer, not just KeepBoth.
    EXPECT_EQ(FAsked->KeepBothName, "clip (2).mp4");
    EXPECT_EQ(Read("clip.mp4"), c.old);
    EXPECT_EQ(Read("clip (2).mp4"), c.kept);
    EXPECT_EQ(FOpened.size(), c.opens ? 1 : 0);
  }
  EXPECT_TRUE(FNotices.isEmpty());
}

TEST_F(SharingControllerTest, NoUsableNameOrAFailedSaveIsANoticeAndNothingPlays) {
  // ".." is not a usable name; the notice quotes the text before " - ", which is ".. " with its
  // trailing space.
  EXPECT_EQ(Receive("File.. - Ann"), "the file has no usable name");
  ASSERT_EQ(FNotices.size(), 1);
  EXPECT_EQ(FNotices[0].toStdString(), "The received file has no usable name (\".. \"); it was not saved.");

  // This folder is never created, so the save fails and the sender hears a non-empty reason.
  FProfile.SetReceiveFolder(FDir.path() + "/gone/");
  EXPECT_NE(Receive("Fileclip.mp4 - Ann"), QString());
  ASSERT_EQ(FNotices.size(), 2);
  EXPECT_TRUE(FNotices[1].startsWith("Can not save the received file clip.mp4: ")) << FNotices[1].toStdString();
  // Neither the unusable name nor the failed save opens anything.
  EXPECT_TRUE(FOpened.isEmpty());
}

}  // namespace
}  // namespace velloran::testing
