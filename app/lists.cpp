// TMain1: the Favorites and History lists. The tables and their handlers come with
// the lists; until then these keep the window's calls in place.
#include <QAbstractItemModel>
#include <QTableView>
#include <array>

#include "mainmedia.h"

namespace velloran {

void TMain1::OpenFavorites() {}

void TMain1::OpenHistory() {}

void TMain1::RecordHistory() {}

void TMain1::SetGridColumnWidths() {
  constexpr std::array<int, 6> kWidths = {60, 160, 230, 360, 40, 150};
  for (QTableView* grid : {StringGrid1, StringGrid2}) {
    const int columns = grid->model() != nullptr ? grid->model()->columnCount() : 0;
    for (int i = 0; i < columns && i < static_cast<int>(kWidths.size()); ++i)
      grid->setColumnWidth(i, kWidths[static_cast<size_t>(i)]);
  }
}

void TMain1::SaveBtnClick() {}

void TMain1::StringGrid1Click() {}

void TMain1::StringGrid1DblClick() {}

void TMain1::StringGrid2DblClick() {}

void TMain1::StringGrid1KeyDown(int) {}

void TMain1::StringGrid2KeyDown(int) {}

void TMain1::mnuEditDescClick() {}

void TMain1::MnuDeleteClick() {}

void TMain1::mnuDelAllClick() {}

void TMain1::MenuItem2Click() {}

void TMain1::MenuItem3Click() {}

}  // namespace velloran
