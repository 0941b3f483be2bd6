/*
 * Generates the application's style sheets from a fixed list of palettes and applies them. Each
 * TStylePalette row names a style and supplies the colours that Fill substitutes into one shared
 * template, so all styles cover the same widgets and differ only in colour. StyleNames,
 * StyleGridTextColor and StyleSheetText all follow the order and spelling of kPalettes.
 * WriteStyleFiles writes one file per style into a folder and leaves existing files alone.
 * ApplyStyleFile loads one such file into the whole application, so a file the user has edited
 * wins over the generated text.
 */
#include "styles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <stdexcept>

namespace velloran {

namespace {

// One style: its file name and a colour string for each role the template uses; every field points
// at a string literal.
struct TStylePalette {
  const char* Name;
  const char* Window;
  const char* Panel;
  const char* Text;
  const char* Button;
  const char* ButtonText;
  const char* Input;
  // Accent colours hovered button borders, pressed buttons, selections, selected tabs, menu
  // highlights and slider handles; AccentText is the text drawn on it.
  const char* Accent;
  const char* AccentText;
  // Border also colours disabled button text, slider grooves and menu separators.
  const char* Border;
};

// Order and spelling are those of the style list; the files keep their mixed endings.
constexpr std::array<TStylePalette, 26> kPalettes{{
    {"Air.Style", "#eef3f8", "#dde7f0", "#1d2b3a", "#f8fbff", "#1d2b3a", "#ffffff", "#6aa6d8", "#ffffff", "#a9bccf"},
    {"Amakrits.Style", "#2b2420", "#3a302a", "#f0e2d0", "#4a3c33", "#f6e8d6", "#1f1a17", "#d9822b", "#1b1410",
     "#6b5647"},
    {"AquaGraphite.style", "#3a3d42", "#2f3236", "#e6e9ec", "#4a4e54", "#e6e9ec", "#26292c", "#35b6c9", "#0e2a2f",
     "#5c6168"},
    {"Blend.Style", "#1f2633", "#283144", "#dfe6f2", "#33405a", "#e8eef8", "#171c26", "#7b8fd6", "#0d1120", "#45526e"},
    {"Dark.style", "#2d2d2d", "#3a3a3a", "#e0e0e0", "#454545", "#f0f0f0", "#1e1e1e", "#3d8fd1", "#ffffff", "#5a5a5a"},
    {"FMX.Platform.iOS.style", "#f7f7f7", "#efeff4", "#1c1c1e", "#ffffff", "#007aff", "#ffffff", "#007aff", "#ffffff",
     "#c7c7cc"},
    {"FMX.Platform.Mac.style", "#ececec", "#e3e3e3", "#1d1d1f", "#fbfbfb", "#1d1d1f", "#ffffff", "#3478f6", "#ffffff",
     "#b9b9b9"},
    {"FMX.Platform.Win.style", "#f0f0f0", "#e5e5e5", "#000000", "#e1e1e1", "#000000", "#ffffff", "#0078d7", "#ffffff",
     "#adadad"},
    {"GoldenGraphite.style", "#34332f", "#2a2926", "#efe6cf", "#47453f", "#f3e7c4", "#22211e", "#c9a227", "#2a2210",
     "#5e5b52"},
    {"iOS.Style", "#ffffff", "#f2f2f7", "#000000", "#ffffff", "#0a84ff", "#ffffff", "#0a84ff", "#ffffff", "#d1d1d6"},
    {"iOSNative.Style", "#f2f2f7", "#e5e5ea", "#111111", "#ffffff", "#1a73e8", "#ffffff", "#34c759", "#ffffff",
     "#c6c6c8"},
    {"Light.Style", "#fafafa", "#f0f0f0", "#202020", "#ffffff", "#202020", "#ffffff", "#4a90d9", "#ffffff", "#cccccc"},
    {"Mac.Style", "#e8e8e8", "#dcdcdc", "#222222", "#f7f7f7", "#222222", "#ffffff", "#5b9bd5", "#ffffff", "#aaaaaa"},
    {"MacBlue.Style", "#dfe7f1", "#cdd9e8", "#14243a", "#f3f7fc", "#14243a", "#ffffff", "#2f6fc8", "#ffffff",
     "#92a9c6"},
    {"MacGraphite.Style", "#d9d9dc", "#c8c8cc", "#202024", "#ececef", "#202024", "#f7f7f8", "#7d7f87", "#ffffff",
     "#9c9ca3"},
    {"RubyGraphite.style", "#343234", "#2a282a", "#f0e6e8", "#474447", "#f5e9ec", "#211f21", "#c0203c", "#ffffff",
     "#5e5a5e"},
    {"Windows7.Style", "#dbe6f4", "#cad9ec", "#1e2d3d", "#f2f7fd", "#1e2d3d", "#ffffff", "#3c7fb1", "#ffffff",
     "#8eaac9"},
    {"CoralCrystal.Style", "#fff3ef", "#fde2da", "#3d2620", "#fffaf8", "#3d2620", "#ffffff", "#ff7f61", "#ffffff",
     "#f0b4a4"},
    {"CoralDark.Style", "#2e2321", "#3b2c29", "#f7e1da", "#4b3833", "#fbe8e2", "#231a19", "#ff7f61", "#2a1410",
     "#6a4e47"},
    {"EmeraldCrystal.Style", "#eefaf4", "#d8f2e5", "#173828", "#f8fffb", "#173828", "#ffffff", "#2ecc71", "#0b2a19",
     "#9fd9bb"},
    {"EmeraldDark.Style", "#1e2b25", "#25362e", "#dcf3e7", "#2f4539", "#e4f7ed", "#16201b", "#2ecc71", "#0b2a19",
     "#45614f"},
    {"Diamond.Style", "#f4f6f9", "#e8ecf2", "#26303d", "#ffffff", "#26303d", "#ffffff", "#8fb3de", "#102036",
     "#c5cfdc"},
    {"Jet.Style", "#111111", "#1b1b1b", "#eeeeee", "#262626", "#f2f2f2", "#0a0a0a", "#4da3ff", "#000000", "#3a3a3a"},
    {"Radiant.Style", "#fdf8e6", "#f8eec8", "#3a3320", "#fffdf4", "#3a3320", "#ffffff", "#f2a900", "#2b2100",
     "#e0cf95"},
    {"Sterling.Style", "#e6e8ea", "#d6d9dc", "#2b2f33", "#f4f5f6", "#2b2f33", "#ffffff", "#8a949e", "#ffffff",
     "#b0b6bc"},
    {"Vapor.Style", "#241b35", "#2e2345", "#f1e9ff", "#3a2d57", "#f6efff", "#1a1428", "#ff71ce", "#1a0b20", "#5b4a80"},
}};

// One template for all styles; the palette fills the {tokens}.
constexpr char kTemplate[] = R"(/* {name}: a Velloran style sheet */
QWidget { background-color: {window}; color: {text}; }
QToolTip { background-color: {panel}; color: {text}; border: 1px solid {border}; }
QPushButton { background-color: {button}; color: {buttonText}; border: 1px solid {border}; border-radius: 3px; padding: 2px 6px; }
QPushButton:hover { border-color: {accent}; }
QPushButton:pressed { background-color: {accent}; color: {accentText}; }
QPushButton:disabled { color: {border}; }
QLineEdit, QComboBox, QListWidget, QListView, QTableView, QPlainTextEdit, QTextEdit {
  background-color: {input}; color: {text}; border: 1px solid {border};
  selection-background-color: {accent}; selection-color: {accentText}; }
QComboBox QAbstractItemView { background-color: {input}; color: {text}; }
QHeaderView::section { background-color: {panel}; color: {text}; border: 1px solid {border}; padding: 2px; }
QTableView QTableCornerButton::section { background-color: {panel}; border: 1px solid {border}; }
QTabWidget::pane { border: 1px solid {border}; background-color: {window}; }
QTabBar::tab { background-color: {panel}; color: {text}; border: 1px solid {border}; border-bottom: none;
  border-top-left-radius: 3px; border-top-right-radius: 3px; }
QTabBar::tab:selected { background-color: {accent}; color: {accentText}; }
QSlider::groove:horizontal { height: 4px; background-color: {border}; border-radius: 2px; }
QSlider::handle:horizontal { width: 10px; margin: -5px 0; background-color: {accent}; border-radius: 3px; }
QSlider::groove:vertical { width: 4px; background-color: {border}; border-radius: 2px; }
QSlider::handle:vertical { height: 10px; margin: 0 -5px; background-color: {accent}; border-radius: 3px; }
QSplitter::handle { background-color: {panel}; }
QStatusBar { background-color: {panel}; }
QStatusBar QLabel { background-color: transparent; }
QMenu { background-color: {panel}; color: {text}; border: 1px solid {border}; }
QMenu::item:selected { background-color: {accent}; color: {accentText}; }
QMenu::separator { height: 1px; background-color: {border}; margin: 3px 6px; }
QScrollBar { background-color: {panel}; }
)";

// Returns the template with every occurrence of each "{token}" replaced by the palette's value,
// including the style's name in the header comment.
QString Fill(const TStylePalette& p) {
  QString text = QString::fromLatin1(kTemplate);
  // Values are inserted verbatim, so a palette entry must already be valid style-sheet text, such
  // as a "#rrggbb" colour.
  const std::pair<const char*, const char*> tokens[] = {
      {"{name}", p.Name},    {"{window}", p.Window},         {"{panel}", p.Panel},
      {"{text}", p.Text},    {"{buttonText}", p.ButtonText}, {"{button}", p.Button},
      {"{input}", p.Input},  {"{accentText}", p.AccentText}, {"{accent}", p.Accent},
      {"{border}", p.Border}};
  // None of the palette values holds a brace, so a replacement cannot form a new token for a later
  // pass.
  for (const auto& [token, value] : tokens) text.replace(QLatin1String(token), QLatin1String(value));
  return text;
}

}  // namespace

const QStringList& StyleNames() {
  // Built once from kPalettes, so the list holds 26 names in palette order.
  static const QStringList names = [] {
    QStringList list;
    for (const TStylePalette& p : kPalettes) list << QString::fromLatin1(p.Name);
    return list;
  }();
  return names;
}

// Returns the grid text colour, as ARGB, for the style at list row row; a row outside 0..25 gives
// 0.
uint32_t StyleGridTextColor(int row) {
  constexpr uint32_t kWhite = 0xFFFFFFFF, kNavy = 0xFF000080, kOrange = 0xFFFFA500, kBlack = 0xFF000000,
                     kIndianRed = 0xFFCD5C5C, kAntiqueWhite = 0xFFFAEBD7, kBlueViolet = 0xFF8A2BE2,
                     kVeryLightBlue = 0xFFF0FBFF, kGrey = 0xFF808080;
  // Sized from kPalettes so each style row has a slot; the end comments name the styles each run
  // covers, and a slot left without an initializer would hold 0.
  constexpr std::array<uint32_t, kPalettes.size()> kColours{
      kWhite,         kWhite,        kWhite,      kWhite,                          // Air .. Blend
      kNavy,          kNavy,         kNavy,                                        // Dark, iOS, Mac platform
      kOrange,                                                                     // Win platform
      kBlack,         kBlack,        kBlack,      kBlack,         kBlack, kBlack,  // GoldenGraphite .. MacBlue
      kIndianRed,     kAntiqueWhite, kBlueViolet, kVeryLightBlue,                  // MacGraphite .. CoralCrystal
      kBlack,         kBlack,        kBlack,      kBlack,                          // CoralDark .. Diamond
      kVeryLightBlue, kGrey,         kGrey,       kVeryLightBlue};                 // Jet .. Vapor
  // Negative rows are tested first because casting them to size_t would wrap round to a huge
  // index.
  if (row < 0 || static_cast<size_t>(row) >= kColours.size()) return 0;
  return kColours[static_cast<size_t>(row)];
}

// Matching is exact and case-sensitive, so "Dark.style" is found but "dark.style" is not; an
// unknown name gives an empty string.
QString StyleSheetText(const QString& name) {
  for (const TStylePalette& p : kPalettes) {
    if (name == QLatin1String(p.Name)) return Fill(p);
  }
  return {};
}

void WriteStyleFiles(const QString& folder) {
  for (const QString& name : StyleNames()) {
    // The style name is used directly as the file name, for example "Dark.style" inside folder.
    const QString path = QDir(folder).filePath(name);
    // An existing file is kept untouched, so edits made to it survive, and a changed template does
    // not reach it.
    if (QFileInfo::exists(path)) continue;
    QFile file(path);
    // A failed open or write throws std::runtime_error naming the path and Qt's error text; files
    // written before the failure stay.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(StyleSheetText(name).toUtf8()) < 0)
      throw std::runtime_error("Cannot create file \"" + path.toStdString() + "\". " +
                               file.errorString().toStdString());
  }
}

void ApplyStyleFile(const QString& path) {
  QFile file(path);
  // A missing or unreadable file throws before the current application sheet is touched.
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\". " + file.errorString().toStdString());
  // The whole file is read as UTF-8, the encoding WriteStyleFiles writes.
  const QString sheet = QString::fromUtf8(file.readAll());
  // Re-applying the same sheet would only re-polish every widget.
  if (qApp->styleSheet() != sheet) qApp->setStyleSheet(sheet);
}

}  // namespace velloran
