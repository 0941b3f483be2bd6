#pragma once
// Why an open failed: a cause the program can put in plain words, with the library's own text
// kept as the detail.
#include <string>

#include "averror.h"

namespace velloran {

enum class TAVOpenCause {
  None,              // the open succeeded (or none was made)
  Other,             // none of the causes below
  FileMissing,       // the path names no file
  NoPermission,      // the file may not be read
  NotMediaFile,      // no demuxer recognises the data
  UnsupportedCodec,  // the streams are there, but no decoder takes any of them
  NetworkRefused,    // the server refused the connection
  NetworkNotFound,   // the server has no such file (404), or the host name is unknown
  NetworkForbidden,  // the server refused access (401, 403)
  TimedOut,          // no answer within the time limit
  Damaged,           // a known format, cut off or damaged before its streams could be read
  NoPlayableStream,  // neither video nor audio
};

struct TAVOpenFailure {
  TAVOpenCause Cause = TAVOpenCause::None;
  std::string Source;      // the address or path the open was given
  std::string Detail;      // the library's own words, when it gave any
  int TimeoutSeconds = 0;  // the time limit, for TimedOut
  int HttpStatus = 0;      // the server's answer (404, 403, 401), 0 for none
};

// The cause an FFmpeg error code from opening a source names. networkAddress tells an address
// from a path; detail is what the library logged last (it alone names an unknown host).
TAVOpenCause CauseOfOpenError(int averror, bool networkAddress, const std::string& detail);
// The source names a network address ("scheme://" other than file:).
bool IsNetworkSource(const std::string& source);
// The library's description of an FFmpeg error code.
std::string AVErrorText(int averror);
// The HTTP status an FFmpeg error code stands for, 0 for none.
int HttpStatusOf(int averror);

// A failed open: the exception's text is the engine's usual message, the failure says why.
class EAVOpenError : public EAVError {
 public:
  EAVOpenError(const std::string& text, TAVOpenFailure failure) : EAVError(text), FFailure(std::move(failure)) {}
  const TAVOpenFailure& Failure() const { return FFailure; }

 private:
  TAVOpenFailure FFailure;
};

}  // namespace velloran
