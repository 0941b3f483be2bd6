#pragma once
// THelpWin1: the help window; shows one of five topics, picked by the main window's
// active page and then by the topic list and Previous / Next.
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QFrame;
class QListWidget;
class QPlainTextEdit;

namespace velloran {

class TButton;
class TMain1;

// The whole help text: 48 lines, each topic a fixed range of them.
const QStringList& HelpText();

class THelpWin1 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTopicCount = 6;

  explicit THelpWin1(TMain1& main);

  QWidget* ToolBar1 = nullptr;
  TButton* PreviousBtn = nullptr;
  TButton* NextBtn = nullptr;
  TButton* ContentBtn = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QFrame* Panel1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QStringList Memo2;  // the help text the topics are taken from

  // Web pages opened at every show. Empty unless the user sets them; only http and
  // https addresses are opened.
  QStringList MakerPages;
  std::function<void(const QUrl&)> OpenUrl;

  void FormCreate();
  void KeepOnScreen();
  void FormShow();
  void FormResize();
  void FormClose() {}
  void ListBox1DblClick();
  void NextBtnClick();
  void PreviousBtnClick();
  void ContentBtnClick();
  void Memo1DblClick();
  // Shows topic k (1 to 5); any other k leaves the text empty.
  void ShowTopic(int k);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TMain1& FMain;
};

}  // namespace velloran
