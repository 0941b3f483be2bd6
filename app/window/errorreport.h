#pragma once
// The application's default error report: errors that escape a handler are shown
// as a warning notice and the program goes on.
#include <QApplication>
#include <functional>

namespace velloran {

class IDialogs;

// The dialogs the report shows its notices with; null writes to stderr.
void SetErrorReportDialogs(IDialogs* dialogs);
// Shows the message of the exception being handled. Call inside a catch block.
void ReportCurrentException() noexcept;
// Runs a handler; an error escaping it goes to the report.
void RunGuarded(const std::function<void()>& handler) noexcept;

// Adapts a member handler to a slot that runs guarded.
template <class T, class... Args>
auto Guarded(T* object, void (T::*handler)(Args...)) {
  return [object, handler](Args... args) { RunGuarded([&] { (object->*handler)(args...); }); };
}

// The application object: catches errors escaping event handlers at the event loop.
class TVelloranApplication : public QApplication {
 public:
  TVelloranApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace velloran
