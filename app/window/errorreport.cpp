/*
 * Turns exceptions that escape handlers into a notice and lets the program go on.
 * ReportCurrentException rethrows the exception in flight and picks the message by its type,
 * RunGuarded wraps one handler, and notify wraps every event Qt delivers. Notices go through the
 * dialogs set with SetErrorReportDialogs, or to stderr while none is set.
 */
#include "errorreport.h"

#include <cstdio>
#include <exception>

#include "dialogs.h"
#include "openfailuretext.h"

namespace velloran {

namespace {
IDialogs* gReportDialogs = nullptr;  // UI thread

void Show(const QString& message) {
  if (gReportDialogs != nullptr) {
    gReportDialogs->Notice(message);
  } else {
    std::fprintf(stderr, "velloran: %s\n", qPrintable(message));
  }
}
}  // namespace

void SetErrorReportDialogs(IDialogs* dialogs) { gReportDialogs = dialogs; }

void ReportCurrentException() noexcept {
  try {
    try {
      // Rethrowing lets the catch clauses below choose the message by type; with no exception
      // being handled, a bare throw ends the program through std::terminate.
      throw;
    } catch (const EAVOpenError& e) {
      Show(OpenFailureNotice(e.Failure()));
    } catch (const std::exception& e) {
      Show(QString::fromUtf8(e.what()));
    } catch (...) {
      Show(QStringLiteral("Unknown error"));
    }
  } catch (...) {
    // A report that fails itself has nowhere left to go.
  }
}

void RunGuarded(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    ReportCurrentException();
  }
}

TVelloranApplication::TVelloranApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVelloranApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    // The event counts as not handled; the loop carries on with the next one.
    return false;
  }
}

}  // namespace velloran
