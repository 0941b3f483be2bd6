// TMain1: the Favorites and History pages (listpage.*) and the list menu's handlers.
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QVariant>

#include "controls.h"
#include "dialogs.h"
#include "listpage.h"
#include "mainmedia.h"
#include "openpage.h"
#include "table.h"
#include "tablemodel.h"

namespace velloran {

void TMain1::OpenFavorites() {
  Favorites->Open(ROOTPATH + FILE_DELIM + QStringLiteral("Favorites.cds"), QStringLiteral("Favorites"));
  Favorites->Table()->SetIndexFieldName(QStringLiteral("Path"));
  Favorites->Table()->First();
}

void TMain1::OpenHistory() {
  History->Open(ROOTPATH + FILE_DELIM + QStringLiteral("History.cds"), QStringLiteral("History"));
  History->Table()->First();
}

// No duplicate test: every start of a media adds a row.
void TMain1::RecordHistory() { History->Append(CURRENT_PATH, FILE_DELIM); }

void TMain1::SetGridColumnWidths() {
  for (TListPage* page : {static_cast<TListPage*>(Favorites), static_cast<TListPage*>(History)})
    SetFieldColumnWidths(page->Grid());
}

void TMain1::SaveBtnClick() {
  QWidget* page = TabControl1->currentWidget();
  if (page == TabItem5) {
    SaveOptionsPage();
    return;
  }
  if (page != TabItem1 && page != TabItem2) return;
  // The exact path, case and all, is saved once.
  if (Favorites->Table()->Locate(QStringLiteral("Path"), CURRENT_PATH)) return;
  Favorites->Append(CURRENT_PATH, FILE_DELIM);
}

void TMain1::PlayListRow(const QString& path, bool favorites) {
  CURRENT_PATH = path;
  CloseCurrentSource();
  OpenMedia(CURRENT_PATH);
  try {
    Velloran1.Play();
    if (!favorites) SetPositionMax(Velloran1.Duration());
  } catch (...) {
    return;  // a failed Play ends the handler quietly
  }
  if (favorites) SetPositionMax(Velloran1.Duration());
  OpenPage->Edit1()->setText(CURRENT_PATH);
  OpenPage->Edit1()->show();
  OpenPage->TrackBar1()->show();
  OpenPage->TrackBar2()->show();
  if (favorites) Label1->setText(CURRENT_PATH);
  ShowPlayingCaption();
}

// On History this keeps in-cell editing off; on Favorites it opens the current row's
// description for editing.
void TMain1::mnuEditDescClick() {
  QWidget* page = TabControl1->currentWidget();
  if (page == TabItem3) History->SetInCellEditing(false);
  if (page == TabItem2) Favorites->EditDescription();
}

TTable* TMain1::PageTable() const {
  QWidget* page = TabControl1->currentWidget();
  if (page == TabItem2) return Favorites->Table();
  if (page == TabItem3) return History->Table();
  return nullptr;
}

// The row asked about is found again by its ID: while the question is open, rows may be
// added (the queue moving on) and another one made current.
void TMain1::MnuDeleteClick() {
  TTable* table = PageTable();
  const QString name = table != nullptr ? table->FieldByName(QStringLiteral("Name")).toString() : QString();
  const QString key = table != nullptr ? table->Fields().front().Name : QString();
  const QVariant id = table != nullptr ? table->FieldByName(key) : QVariant();
  if (!FDialogs.AskYesNo(QStringLiteral("Do You want to Delete: ") + name + QStringLiteral("from the list ?"))) return;
  if (table != nullptr && !id.isNull() && table->Locate(key, id)) table->Delete();
}

void TMain1::mnuDelAllClick() {
  TTable* table = PageTable();
  QString list;
  if (table == Favorites->Table()) list = QStringLiteral("Favorites");
  if (table == History->Table()) list = QStringLiteral("History");
  if (!FDialogs.AskYesNo(QStringLiteral("Do You want to Delete all ") + list + QStringLiteral(" from the list ?")))
    return;
  if (table != nullptr) table->DeleteAll();
}

void TMain1::MenuItem2Click() {
  if (TTable* table = PageTable()) table->SetIndexFieldName(QStringLiteral("Name"));
  SetGridColumnWidths();
}

// By order of adding, not by the DateAdded text.
void TMain1::MenuItem3Click() {
  if (TTable* table = PageTable()) table->SetIndexFieldName(QStringLiteral("ID"));
  SetGridColumnWidths();
}

}  // namespace velloran
