// Qt's dialogs as the user answers them: a question with answers of its own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs.h"

namespace velloran::testing {
namespace {

// Runs act on the message box once it is open; a box that act leaves open is a failure,
// ended so that the test goes on.
void WhenOpen(const std::function<void(QMessageBox&)>& act) {
  QTimer::singleShot(10, [act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return WhenOpen(act);
    act(*box);
    QTimer::singleShot(2000, box, [box] {
      ADD_FAILURE() << "the question stayed open";
      box->QDialog::done(-1);
    });
  });
}

void Click(QMessageBox& box, const QString& label) {
  for (QAbstractButton* button : box.buttons())
    if (button->text() == label) return button->click();
  ADD_FAILURE() << "no button " << label.toStdString();
  box.close();
}

// Each button answers its own index; Escape, the window's close and Enter answer the
// cancelling one.
TEST(QtDialogsTest, AChoiceAnswersTheButtonClickedAndClosingCancels) {
  const QStringList answers = {"Replace", "Keep both", "Refuse"};
  const struct {
    const char* what;
    std::function<void(QMessageBox&)> act;
    int answer;
  } cases[] = {
      {"Replace", [](QMessageBox& box) { Click(box, "Replace"); }, 0},
      {"Keep both", [](QMessageBox& box) { Click(box, "Keep both"); }, 1},
      {"Refuse", [](QMessageBox& box) { Click(box, "Refuse"); }, 2},
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 2},
      {"close", [](QMessageBox& box) { box.close(); }, 2},
      {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, 2},
  };
  TQtDialogs dialogs;
  for (const auto& c : cases) {
    QStringList shown;
    WhenOpen([&](QMessageBox& box) {
      for (QAbstractButton* button : box.buttons()) shown << button->text();
      c.act(box);
    });
    EXPECT_EQ(dialogs.AskChoice("clip.mp4 already exists", answers, 2), c.answer) << c.what;
    shown.sort();
    EXPECT_EQ(shown, QStringList({"Keep both", "Refuse", "Replace"})) << c.what;
  }
}

}  // namespace
}  // namespace velloran::testing
