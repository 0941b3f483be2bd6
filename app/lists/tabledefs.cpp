#include "tabledefs.h"

namespace velloran {

// The path is kept whole: a cut path would no longer name the media it was saved for.
std::vector<TFieldDef> ListFields() {
  using enum TFieldType;
  return {{.Name = QStringLiteral("ID"), .Type = AutoInc, .GridWidth = 60},
          {.Name = QStringLiteral("Name"), .Type = String, .Width = 50, .GridWidth = 160},
          {.Name = QStringLiteral("Description"), .Type = String, .Width = 100, .GridWidth = 230},
          {.Name = QStringLiteral("Path"), .Type = String, .Width = 150, .CutToWidth = false, .GridWidth = 360},
          {.Name = QStringLiteral("Type"), .Type = String, .Width = 10, .GridWidth = 40},
          {.Name = QStringLiteral("DateAdded"), .Type = String, .Width = 25, .GridWidth = 150}};
}

// The receive folder is kept whole: a cut folder would send files elsewhere.
std::vector<TFieldDef> OptionsFields() {
  using enum TFieldType;
  return {{.Name = QStringLiteral("ID"), .Type = AutoInc},
          {.Name = QStringLiteral("Style"), .Type = String, .Width = 25},
          {.Name = QStringLiteral("Left"), .Type = Integer},
          {.Name = QStringLiteral("Top"), .Type = Integer},
          {.Name = QStringLiteral("Height"), .Type = Integer},
          {.Name = QStringLiteral("Width"), .Type = Integer},
          {.Name = QStringLiteral("UserNameDisp"), .Type = String, .Width = 50},
          {.Name = QStringLiteral("DownLoadFldr"), .Type = String, .Width = 200, .CutToWidth = false},
          {.Name = QStringLiteral("GridColor"), .Type = LargeInt},
          {.Name = QStringLiteral("LastUpdate"), .Type = DateTime}};
}

}  // namespace velloran
