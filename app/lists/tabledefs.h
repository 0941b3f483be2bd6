#pragma once
// The fields of the program's three tables, in their order: one row per column with
// its type, width, default, grid width and the schema version that brought it. A new
// column is a new row at the end with Since one above the highest; files of older
// versions get it with its default when they are opened.
#include <vector>

#include "table.h"

namespace velloran {

// Favorites and History: ID, Name, Description, Path, Type, DateAdded.
std::vector<TFieldDef> ListFields();
// Options: ID, Style, Left, Top, Height, Width, UserNameDisp, DownLoadFldr, GridColor,
// LastUpdate.
std::vector<TFieldDef> OptionsFields();

}  // namespace velloran
