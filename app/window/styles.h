#pragma once
// The visual styles shipped inside the program: one Qt style sheet per style name.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace velloran {

// The 26 style file names, in the order of the style list.
const QStringList& StyleNames();
// The grid text colour (ARGB) that goes with the style list's row; 0 outside the list.
uint32_t StyleGridTextColor(int row);
// The style sheet shipped under name; empty for an unknown name.
QString StyleSheetText(const QString& name);
// Writes every shipped style whose file is missing into folder (which must exist).
// Throws std::runtime_error when a file cannot be written.
void WriteStyleFiles(const QString& folder);
// Reads the style sheet at path and makes it the application's style. Throws
// std::runtime_error when the file cannot be read.
void ApplyStyleFile(const QString& path);

}  // namespace velloran
