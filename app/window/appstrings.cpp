#include "appstrings.h"

#include <QStringDecoder>

namespace velloran {

int32_t InStrRev(const QString& WrkString, const QString& WrkChar) {
  if (WrkChar.size() != 1) return -1;
  for (qsizetype i = WrkString.size(); i >= 1; --i) {
    if (WrkString[i - 1] == WrkChar[0]) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {
// The text from 1-based position start to the end; a start below 1 counts as 1.
QString CopyFrom(const QString& text, int32_t start) { return text.mid(start < 1 ? 0 : start - 1); }
}  // namespace

QString NamePart(const QString& path, const QString& delimiter) {
  return CopyFrom(path, InStrRev(path, delimiter) + 1);
}

QString TypePart(const QString& path) { return CopyFrom(path, InStrRev(path, QStringLiteral(".")) + 1); }

namespace {
QString DecodeUtf8OrLatin1(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}
}  // namespace

QString StreamTitle(const std::string& metadata) {
  static const std::string kStart = "StreamTitle='";
  const auto start = metadata.find(kStart);
  if (start == std::string::npos) return {};
  const auto first = start + kStart.size();
  // A title may hold quotes itself: it ends at the quote before the first ";".
  auto end = metadata.find("';", first);
  if (end == std::string::npos) end = metadata.size();
  const std::string bytes = metadata.substr(first, end - first);
  return DecodeUtf8OrLatin1(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))).trimmed();
}

bool IsNetworkAddress(const QString& path) {
  return path.contains(QLatin1String("://")) && !path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
}

}  // namespace velloran
