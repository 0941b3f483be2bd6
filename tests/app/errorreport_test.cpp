/*
 * Checks that exceptions escaping Qt event handling, and exceptions thrown from slots wrapped with
 * Guarded, become notices on the scripted dialogs installed with SetErrorReportDialogs, and that
 * the event loop keeps running afterwards. TThrowingObject throws a std::runtime_error on
 * QEvent::User, throws an int on the next event type, and throws from Handler.
 */
#include "errorreport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <stdexcept>

#include "dialogs.h"

namespace velloran {
namespace {

class TThrowingObject : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("event failed");
    // Throwing a non-standard value exercises the fallback text, Unknown error.
    if (e->type() == QEvent::Type(QEvent::User + 1)) throw 42;
    return QObject::event(e);
  }
  void Handler() { throw std::runtime_error("handler failed"); }
};

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override { SetErrorReportDialogs(&FDialogs); }
  void TearDown() override { SetErrorReportDialogs(nullptr); }
  TScriptedDialogs FDialogs;
  TThrowingObject FObject;
};

TEST_F(ErrorReportTest, ErrorsEscapingEventHandlersAreReportedAndTheLoopGoesOn) {
  QEvent sent(QEvent::User);
  // A sent event is delivered at once and a posted one only at processEvents, so both delivery
  // paths are covered.
  EXPECT_FALSE(QCoreApplication::sendEvent(&FObject, &sent));
  QCoreApplication::postEvent(&FObject, new QEvent(QEvent::Type(QEvent::User + 1)));
  QCoreApplication::processEvents();
  EXPECT_EQ(FDialogs.Notices, QStringList({"event failed", "Unknown error"}));

  // The loop still delivers events afterwards.
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  for (int i = 0; i < 100 && !ran; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(ran);
}

TEST_F(ErrorReportTest, GuardedSlotsReportTheirErrors) {
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &FObject, Guarded(&FObject, &TThrowingObject::Handler));
  timer.start(0);
  for (int i = 0; i < 100 && FDialogs.Notices.isEmpty(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(FDialogs.Notices, QStringList({"handler failed"}));
}

}  // namespace
}  // namespace velloran
