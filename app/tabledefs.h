#pragma once
// The fields of the program's three tables, in their order.
#include <vector>

#include "table.h"

namespace velloran {

// Favorites and History: ID, Name, Description, Path, Type, DateAdded (lists.cpp).
std::vector<TFieldDef> ListFields();
// Options: ID, Style, Left, Top, Height, Width, UserNameDisp, DownLoadFldr, GridColor,
// LastUpdate (options.cpp).
std::vector<TFieldDef> OptionsFields();

}  // namespace velloran
