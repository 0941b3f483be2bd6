#pragma once
// Every dialog of the application goes through IDialogs, so that tests can answer them.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace velloran {

struct TFileFilter {
  QString Description;
  QStringList Patterns;  // e.g. "*.mp4"
};

// "Description|pattern;pattern|Description|pattern..." into its pairs; empty
// patterns between the semicolons are dropped.
std::vector<TFileFilter> ParseDialogFilter(const QString& filter);

struct TOpenFileRequest {
  QString Title;
  std::vector<TFileFilter> Filters;
  int FilterIndex = 0;  // the filter selected when the dialog opens
  bool MultiSelect = false;
};

struct TSaveFileRequest {
  QString Title;
  std::vector<TFileFilter> Filters;
  QString FileName;
  QString DefaultSuffix;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // The chosen files in the dialog's order; empty when the user cancels.
  virtual QStringList OpenFiles(const TOpenFileRequest& request) = 0;
  // The chosen path; nothing when the user cancels.
  virtual std::optional<QString> SaveFile(const TSaveFileRequest& request) = 0;
  // A folder picker; the chosen folder, nothing when the user cancels.
  virtual std::optional<QString> ChooseFolder(const QString& title) = 0;
  // A warning-type question with Yes and No; true for Yes.
  virtual bool AskYesNo(const QString& text) = 0;
  // A warning-type question with the given answers, as buttons in that order; the index
  // of the one chosen. cancelAnswer is the default, and closing the dialog chooses it.
  virtual int AskChoice(const QString& text, const QStringList& answers, int cancelAnswer) = 0;
  // A warning-type notice with OK.
  virtual void Notice(const QString& text) = 0;
};

// Qt's dialogs, parented to the window set with SetParent (may be null).
class TQtDialogs : public IDialogs {
 public:
  void SetParent(QWidget* parent) { FParent = parent; }
  QStringList OpenFiles(const TOpenFileRequest& request) override;
  std::optional<QString> SaveFile(const TSaveFileRequest& request) override;
  std::optional<QString> ChooseFolder(const QString& title) override;
  bool AskYesNo(const QString& text) override;
  int AskChoice(const QString& text, const QStringList& answers, int cancelAnswer) override;
  void Notice(const QString& text) override;

 private:
  QWidget* FParent = nullptr;
};

// Answers from prepared queues and records what was asked. An exhausted queue
// answers as a user who cancels (No for questions). WhileOpen, when set, runs inside
// every call after it was recorded, as the events a real dialog's own loop serves.
class TScriptedDialogs : public IDialogs {
 public:
  QStringList OpenFiles(const TOpenFileRequest& request) override;
  std::optional<QString> SaveFile(const TSaveFileRequest& request) override;
  std::optional<QString> ChooseFolder(const QString& title) override;
  bool AskYesNo(const QString& text) override;
  // Records the text in Questions and the answers offered in Choices.
  int AskChoice(const QString& text, const QStringList& answers, int cancelAnswer) override;
  void Notice(const QString& text) override;

  std::deque<QStringList> OpenAnswers;
  std::deque<std::optional<QString>> SaveAnswers;
  std::deque<std::optional<QString>> FolderAnswers;
  std::deque<bool> YesNoAnswers;
  std::deque<int> ChoiceAnswers;
  std::function<void()> WhileOpen;

  std::vector<TOpenFileRequest> OpenRequests;
  std::vector<TSaveFileRequest> SaveRequests;
  QStringList FolderRequests;  // the titles
  QStringList Questions;
  std::vector<QStringList> Choices;
  QStringList Notices;

 private:
  void Opened() const;
};

}  // namespace velloran
