/*
 * Turns the library's error codes into open causes and texts. CauseOfOpenError maps the known
 * codes, and some of them differ by whether the source is on the network. IsNetworkSource decides
 * that from the address scheme. HttpStatusOf recovers an HTTP status, and AVErrorText gives the
 * library's own message.
 */
#include "openfailure.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace velloran {

TAVOpenCause CauseOfOpenError(int averror, bool networkAddress, const std::string& detail) {
  switch (averror) {
    case AVERROR(ENOENT): return networkAddress ? TAVOpenCause::NetworkNotFound : TAVOpenCause::FileMissing;
    case AVERROR(EACCES):
    case AVERROR(EPERM): return TAVOpenCause::NoPermission;
    case AVERROR_INVALIDDATA: return TAVOpenCause::NotMediaFile;
    case AVERROR_DECODER_NOT_FOUND: return TAVOpenCause::UnsupportedCodec;
    case AVERROR_STREAM_NOT_FOUND: return TAVOpenCause::NoPlayableStream;
    case AVERROR_HTTP_NOT_FOUND: return TAVOpenCause::NetworkNotFound;
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_UNAUTHORIZED: return TAVOpenCause::NetworkForbidden;
    case AVERROR(ETIMEDOUT): return TAVOpenCause::TimedOut;
    case AVERROR(ECONNREFUSED): return TAVOpenCause::NetworkRefused;
    // An early end of data counts as damage only for a local file.
    case AVERROR_EOF: return networkAddress ? TAVOpenCause::Other : TAVOpenCause::Damaged;
    default: break;
  }
  // The library reports a host name it cannot resolve as a plain I/O error.
  if (networkAddress && detail.find("resolve host") != std::string::npos) return TAVOpenCause::NetworkNotFound;
  return TAVOpenCause::Other;
}

bool IsNetworkSource(const std::string& source) {
  const auto scheme = source.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  return source.compare(0, scheme, "file") != 0;
}

int HttpStatusOf(int averror) {
  switch (averror) {
    case AVERROR_HTTP_BAD_REQUEST: return 400;
    case AVERROR_HTTP_UNAUTHORIZED: return 401;
    case AVERROR_HTTP_FORBIDDEN: return 403;
    case AVERROR_HTTP_NOT_FOUND: return 404;
    // Any other code gives 0.
    default: return 0;
  }
}

std::string AVErrorText(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

}  // namespace velloran
