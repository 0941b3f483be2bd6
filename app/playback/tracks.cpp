/*
 * Turns stream metadata, track facts or a subtitle file's name into a readable label. Every path
 * goes through LanguageName, which maps an ISO 639 code to Qt's English language name. Joined then
 * links a language and a title with a spaced em dash, dropping whichever is empty. Stream and
 * track labels fall back to a 1-based "Track N" when both parts are empty.
 */
#include "tracks.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

namespace velloran {

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

// The language of a tag like "en", "eng" or "pt-BR"; AnyLanguage when it names none.
QLocale::Language LanguageOfCode(const QString& code) {
  // Keeps only the primary subtag before any '-' or '_', lowercased, so "pt-BR" and "pt_BR" both
  // become "pt".
  const QString primary = code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
  // Only two- or three-letter subtags can be ISO 639 part 1 or part 2 codes; anything longer or
  // shorter counts as naming no language.
  if (primary.size() < 2 || primary.size() > 3) return QLocale::AnyLanguage;
  return QLocale::codeToLanguage(primary, QLocale::ISO639Part1 | QLocale::ISO639Part2);
}

QString Joined(const QString& language, const QString& rest) {
  if (language.isEmpty()) return rest;
  if (rest.isEmpty()) return language;
  return language + kDash + rest;
}

}  // namespace

QString LanguageName(const QString& code) {
  const QString trimmed = code.trimmed();
  // An empty or "und" tag gives an empty name, which Label treats as having no language at all.
  if (trimmed.isEmpty() || trimmed.compare(QLatin1String("und"), Qt::CaseInsensitive) == 0) return {};
  const QLocale::Language language = LanguageOfCode(trimmed);
  // An unrecognised code is shown as the trimmed text itself, so an unknown tag still reaches the
  // label.
  if (language == QLocale::AnyLanguage) return trimmed;
  return QLocale::languageToString(language);
}

namespace {

// The label of a stream tagged with a language code and a title; "Track N" when untagged.
QString Label(const QString& languageCode, const QString& titleTag, int position) {
  const QString language = LanguageName(languageCode);
  QString title = titleTag.simplified();
  // A title that only repeats the language adds nothing.
  if (title.compare(language, Qt::CaseInsensitive) == 0) title.clear();
  const QString label = Joined(language, title);
  // position is 0-based, so the first untagged stream becomes "Track 1".
  return label.isEmpty() ? QStringLiteral("Track %1").arg(position + 1) : label;
}

}  // namespace

QString MetaValue(const std::vector<std::string>& metas, const char* key) {
  const QString wanted = QString::fromUtf8(key);
  for (const std::string& line : metas) {
    const QString text = QString::fromStdString(line);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // equals > 0 skips lines without '=' (index -1) and lines with an empty key (index 0). The
    // value is everything after the first '=', so "title=a=b" gives "a=b".
    if (equals > 0 && text.left(equals).compare(wanted, Qt::CaseInsensitive) == 0) return text.mid(equals + 1);
  }
  return {};
}

QString StreamLabel(const std::vector<std::string>& metas, int position) {
  return Label(MetaValue(metas, "language"), MetaValue(metas, "title"), position);
}

QString TrackLabel(const TAVTrack& track) {
  const QString label =
      Label(QString::fromStdString(track.Language), QString::fromStdString(track.Title), track.Position);
  return track.Playable ? label : label + QStringLiteral(" (can not be played)");
}

QString ExternalSubtitleLabel(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const QStringList parts = name.split(QLatin1Char('.'));
  // Fewer than three dot-separated parts, as in "movie.srt", leave no place for a language code
  // between the name and the extension.
  if (parts.size() < 3) return name;
  // The second-to-last part is the candidate code, so "movie.en.srt" gives "en". A part that names
  // no language, as in "my.movie.srt", leaves the bare file name.
  const QString code = parts.at(parts.size() - 2);
  return LanguageOfCode(code) == QLocale::AnyLanguage ? name : Joined(LanguageName(code), name);
}

}  // namespace velloran
