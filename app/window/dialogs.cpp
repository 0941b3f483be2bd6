/*
 * Turns the program's filter strings and dialog requests into Qt file dialogs and message boxes
 * (TQtDialogs). TScriptedDialogs answers the same calls from queued answers. ParseDialogFilter
 * splits a "description|patterns" string into TFileFilter entries, and QtFilterText renders them
 * in Qt's "Description (patterns)" form joined by ";;". TScriptedDialogs records each request,
 * runs the WhileOpen callback as if a dialog were on screen, then pops the next queued answer.
 * When its queue is empty it gives the result of a cancelled dialog.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velloran {

namespace {

const QString kTitle = QStringLiteral("Quillmere Media Player");

QString QtFilterText(const std::vector<TFileFilter>& filters, std::vector<QString>* entries = nullptr) {
  QStringList parts;
  for (const TFileFilter& f : filters) {
    // "Bitmap or JPeg Files" with *.bmp and *jpg renders as "Bitmap or JPeg Files (*.bmp *jpg)".
    parts << f.Description.trimmed() + QStringLiteral(" (") + f.Patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    if (entries != nullptr) entries->push_back(parts.back());
  }
  return parts.join(QStringLiteral(";;"));
}

}  // namespace

std::vector<TFileFilter> ParseDialogFilter(const QString& filter) {
  std::vector<TFileFilter> result;
  const QStringList fields = filter.split(QLatin1Char('|'));
  // Fields are read in pairs, and a trailing description without patterns is dropped:
  // "Text|*.txt|All" gives one filter. Empty patterns, from doubled or trailing ";", are skipped.
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    TFileFilter entry{fields[i], {}};
    for (const QString& pattern : fields[i + 1].split(QLatin1Char(';'))) {
      if (!pattern.trimmed().isEmpty()) entry.Patterns << pattern.trimmed();
    }
    result.push_back(std::move(entry));
  }
  return result;
}

QStringList TQtDialogs::OpenFiles(const TOpenFileRequest& request) {
  std::vector<QString> entries;
  const QString filter = QtFilterText(request.Filters, &entries);
  QString selected;
  // The filter to preselect is matched by its rendered text, in request.Filters order; an index
  // out of range preselects none.
  if (request.FilterIndex >= 0 && static_cast<size_t>(request.FilterIndex) < entries.size())
    selected = entries[static_cast<size_t>(request.FilterIndex)];
  if (request.MultiSelect) return QFileDialog::getOpenFileNames(FParent, request.Title, QString(), filter, &selected);
  const QString file = QFileDialog::getOpenFileName(FParent, request.Title, QString(), filter, &selected);
  // A cancelled single-file dialog gives an empty string, which becomes an empty list to match the
  // multi-select case.
  return file.isEmpty() ? QStringList() : QStringList{file};
}

std::optional<QString> TQtDialogs::SaveFile(const TSaveFileRequest& request) {
  QFileDialog dialog(FParent, request.Title, QString(), QtFilterText(request.Filters));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(request.DefaultSuffix);
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  // Cancelling and accepting with nothing selected both give nullopt.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> TQtDialogs::ChooseFolder(const QString& title) {
  const QString folder = QFileDialog::getExistingDirectory(FParent, title);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

bool TQtDialogs::AskYesNo(const QString& text) {
  return QMessageBox::warning(FParent, kTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

int TQtDialogs::AskChoice(const QString& text, const QStringList& answers, int cancelAnswer) {
  QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::NoButton, FParent);
  QList<QPushButton*> buttons;
  for (qsizetype i = 0; i < answers.size(); ++i)
    buttons << box.addButton(answers[i], i == cancelAnswer ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
  if (cancelAnswer >= 0 && cancelAnswer < buttons.size()) {
    box.setDefaultButton(buttons[cancelAnswer]);
    box.setEscapeButton(buttons[cancelAnswer]);
  }
  box.exec();
  const qsizetype chosen = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
  // Closing the box without a listed button gives cancelAnswer.
  return chosen >= 0 ? int(chosen) : cancelAnswer;
}

void TQtDialogs::Notice(const QString& text) { QMessageBox::warning(FParent, kTitle, text, QMessageBox::Ok); }

void TScriptedDialogs::Opened() const {
  // The callback is copied first, so it may replace or clear WhileOpen while it runs.
  if (const auto whileOpen = WhileOpen) whileOpen();
}

QStringList TScriptedDialogs::OpenFiles(const TOpenFileRequest& request) {
  OpenRequests.push_back(request);
  Opened();
  if (OpenAnswers.empty()) return {};
  QStringList answer = OpenAnswers.front();
  OpenAnswers.pop_front();
  return answer;
}

std::optional<QString> TScriptedDialogs::SaveFile(const TSaveFileRequest& request) {
  SaveRequests.push_back(request);
  Opened();
  // A queued nullopt stands for a cancelled dialog and is used up like any other answer.
  if (SaveAnswers.empty()) return std::nullopt;
  // Unpacked by hand: copying the optional trips a false uninitialised warning at -O2.
  const bool answered = SaveAnswers.front().has_value();
  const QString name = answered ? *SaveAnswers.front() : QString();
  SaveAnswers.pop_front();
  if (!answered) return std::nullopt;
  return name;
}

std::optional<QString> TScriptedDialogs::ChooseFolder(const QString& title) {
  FolderRequests << title;
  Opened();
  if (FolderAnswers.empty()) return std::nullopt;
  const bool answered = FolderAnswers.front().has_value();
  const QString folder = answered ? *FolderAnswers.front() : QString();
  FolderAnswers.pop_front();
  if (!answered) return std::nullopt;
  return folder;
}

bool TScriptedDialogs::AskYesNo(const QString& text) {
  Questions << text;
  Opened();
  if (YesNoAnswers.empty()) return false;
  const bool answer = YesNoAnswers.front();
  YesNoAnswers.pop_front();
  return answer;
}

int TScriptedDialogs::AskChoice(const QString& text, const QStringList& answers, int cancelAnswer) {
  Questions << text;
  Choices.push_back(answers);
  Opened();
  // With no queued answer, the call behaves as if cancelled.
  if (ChoiceAnswers.empty()) return cancelAnswer;
  const int answer = ChoiceAnswers.front();
  ChoiceAnswers.pop_front();
  return answer;
}

void TScriptedDialogs::Notice(const QString& text) {
  Notices << text;
  Opened();
}

}  // namespace velloran
