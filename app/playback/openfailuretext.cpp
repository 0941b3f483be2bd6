/*
 * Builds the text shown when an open fails. OpenFailureReason maps the failure cause to a plain
 * phrase, and OpenFailureNotice joins the fixed prefix, the source, that phrase and the library's
 * detail line.
 */
#include "openfailuretext.h"

namespace velloran {

namespace {
const QString kOpenFailure = QStringLiteral("Failed to open the file:");

// Adds the HTTP status in parentheses only when it is positive: ("the server refused access", 403)
// gives "the server refused access (403)", while 0 leaves the words alone.
QString StatusText(const QString& words, int status) {
  return status > 0 ? words + QStringLiteral(" (%1)").arg(status) : words;
}
}  // namespace

QString OpenFailureReason(const TAVOpenFailure& failure) {
  switch (failure.Cause) {
    case TAVOpenCause::FileMissing: return QStringLiteral("the file does not exist");
    case TAVOpenCause::NoPermission: return QStringLiteral("you have no permission to read it");
    case TAVOpenCause::NotMediaFile: return QStringLiteral("it is not a media file");
    case TAVOpenCause::UnsupportedCodec: return QStringLiteral("its codec is not supported");
    case TAVOpenCause::Damaged: return QStringLiteral("it is cut off or damaged");
    case TAVOpenCause::NoPlayableStream: return QStringLiteral("it has no stream that can be played");
    case TAVOpenCause::NetworkRefused: return QStringLiteral("the server refused the connection");
    case TAVOpenCause::NetworkNotFound:
      // A positive HTTP status means the server answered but has no such file; without one, the
      // server itself was not found.
      return failure.HttpStatus > 0 ? StatusText(QStringLiteral("the server has no such file"), failure.HttpStatus)
                                    : QStringLiteral("the server was not found");
    case TAVOpenCause::NetworkForbidden:
      return StatusText(QStringLiteral("the server refused access"), failure.HttpStatus);
    case TAVOpenCause::TimedOut:
      return QStringLiteral("the server did not answer within %1 s").arg(failure.TimeoutSeconds);
    case TAVOpenCause::None:
    // None and Other have no phrase, so the notice ends with a period right after the source.
    case TAVOpenCause::Other: break;
  }
  return {};
}

QString OpenFailureNotice(const TAVOpenFailure& failure) {
  const QString source = QString::fromStdString(failure.Source);
  const bool network = IsNetworkSource(failure.Source);
  QString text =
      kOpenFailure + (network ? QStringLiteral("Can not open ") : QStringLiteral("Can not open file ")) + source;
  const QString reason = OpenFailureReason(failure);
  text += reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason + QStringLiteral(".");
  if (!failure.Detail.empty()) text += QLatin1Char('\n') + QString::fromStdString(failure.Detail);
  return text;
}

}  // namespace velloran
