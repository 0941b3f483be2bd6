// The notice a failed open shows: the engine's prefix, the cause in plain words and the
// library's words; and the error report shows it for a blocking open's failure.
#include <gtest/gtest.h>

#include "dialogs.h"
#include "errorreport.h"
#include "openfailuretext.h"

namespace velloran {
namespace {

// Each failure is built from its cause, its target, the library's words and, in some cases, a
// fourth value shown as seconds and a fifth shown as an HTTP status.
TEST(OpenFailureText, EachCauseInPlainWords) {
  const std::string file = "/media/film.mp4";
  const std::string address = "http://127.0.0.1:8000/film.mp4";
  // Local paths read "Can not open file <path>", while network addresses drop the word "file".
  const QString fileStart = QStringLiteral("Failed to open the file:Can not open file /media/film.mp4");
  const QString addressStart = QStringLiteral("Failed to open the file:Can not open http://127.0.0.1:8000/film.mp4");
  const struct {
    TAVOpenFailure failure;
    QString expected;
  } cases[] = {
      {{TAVOpenCause::FileMissing, file, "No such file or directory"},
       fileStart + ": the file does not exist.\nNo such file or directory"},
      {{TAVOpenCause::NoPermission, file, "Permission denied"},
       fileStart + ": you have no permission to read it.\nPermission denied"},
      {{TAVOpenCause::NotMediaFile, file, ""}, fileStart + ": it is not a media file."},
      {{TAVOpenCause::UnsupportedCodec, file, ""}, fileStart + ": its codec is not supported."},
      {{TAVOpenCause::Damaged, file, ""}, fileStart + ": it is cut off or damaged."},
      {{TAVOpenCause::NoPlayableStream, file, ""}, fileStart + ": it has no stream that can be played."},
      {{TAVOpenCause::Other, file, "Option icy not found!"}, fileStart + ".\nOption icy not found!"},
      {{TAVOpenCause::NetworkNotFound, address, "", 0, 404}, addressStart + ": the server has no such file (404)."},
      {{TAVOpenCause::NetworkNotFound, "http://nowhere.invalid/a.mp4", ""},
       "Failed to open the file:Can not open http://nowhere.invalid/a.mp4: the server was not found."},
      {{TAVOpenCause::NetworkForbidden, address, "", 0, 403}, addressStart + ": the server refused access (403)."},
      {{TAVOpenCause::NetworkRefused, address, ""}, addressStart + ": the server refused the connection."},
      {{TAVOpenCause::TimedOut, address, "", 30}, addressStart + ": the server did not answer within 30 s."},
  };
  // A cause's plain words follow the target after ": "; the library's words, when there are any,
  // go on a new line after "\n". Other has no plain words, only "." before its library text.
  // NetworkNotFound with status 404 names the missing file, without a status it says the server
  // was not found.
  for (const auto& c : cases) EXPECT_EQ(OpenFailureNotice(c.failure), c.expected) << c.expected.toStdString();
}

// The exception carries its own message ending "with error!", yet the notice shown must be the
// plain-words text built from the failure it carries.
TEST(OpenFailureText, TheErrorReportShowsABlockingOpensFailureInPlainWords) {
  TScriptedDialogs dialogs;
  // RunGuarded reports what it catches through the dialogs set here.
  SetErrorReportDialogs(&dialogs);
  const TAVOpenFailure failure{TAVOpenCause::NotMediaFile, "/media/notes.mp4", "Invalid data"};
  RunGuarded(
      [&] { throw EAVOpenError("Failed to open the file:Can not open file /media/notes.mp4 with error!", failure); });
  // Cleared again so that later reports do not reach this local object once the test has ended.
  SetErrorReportDialogs(nullptr);
  EXPECT_EQ(dialogs.Notices, QStringList({OpenFailureNotice(failure)}));
}

}  // namespace
}  // namespace velloran
