// Track labels, the cycling order of the track keys and the delay text: plain functions; and
// the controller over a player whose track fails to open.
#include <gtest/gtest.h>

#include <chrono>

#include "fixtures.h"
#include "tracks.h"
#include "trackscontroller.h"

namespace velloran::testing {
namespace {

// Separator that the expected labels put between a language name and a title or file name. It is
// built once, so every case joins with the same text.
const QString kDash = QStringLiteral(" \u2014 ");

TEST(TrackLabels, StreamLabelFromLanguageAndTitle) {
  // Each case holds the stream's key=value tags, its position among streams of its kind, and the
  // label expected for it. The rows expect the following: keys and codes match in any case;
  // three-letter, two-letter and region-suffixed codes name one language; "und" or no language
  // falls back to the title; with no usable title the label is "Track N" with N = position + 1, so
  // position 2 gives "Track 3"; an unknown code is kept as written; a title that is blank or equal
  // to the language is not appended.
  const struct {
    std::vector<std::string> metas;
    int position;
    QString expected;
  } cases[] = {
      {{"language=eng", "title=Director's commentary"}, 0, "English" + kDash + "Director's commentary"},
      {{"language=eng"}, 0, "English"},
      {{"language=fre"}, 0, "French"},  // ISO 639-2/B
      {{"language=fra"}, 0, "French"},  // ISO 639-2/T
      {{"language=ger"}, 0, "German"},
      {{"language=de"}, 0, "German"},  // ISO 639-1
      {{"language=jpn"}, 0, "Japanese"},
      {{"language=spa"}, 0, "Spanish"},
      {{"language=pt-BR"}, 0, "Portuguese"},
      {{"LANGUAGE=ENG", "handler_name=SoundHandler"}, 0, "English"},
      {{"title=Commentary"}, 3, "Commentary"},
      {{"handler_name=SoundHandler"}, 1, "Track 2"},
      {{}, 0, "Track 1"},
      {{"language=und"}, 2, "Track 3"},
      {{"language=und", "title=Stereo"}, 0, "Stereo"},
      {{"language=xyz"}, 0, "xyz"},
      {{"language=eng", "title=English"}, 0, "English"},  // the title repeats the language
      {{"title=  "}, 0, "Track 1"},
      {{"title=A=B & C"}, 0, "A=B & C"},
  };
  // The expected text is streamed on failure because it identifies the failing row.
  for (const auto& c : cases) EXPECT_EQ(StreamLabel(c.metas, c.position), c.expected) << c.expected.toStdString();
}

// Only the dotted part before the extension is looked at, and only a known language code adds a
// name. For "/films/my.movie.de.vtt" the directory is dropped and "German" is put before
// "my.movie.de.vtt", while "final", "xyz" and "und" leave the bare file name.
TEST(TrackLabels, ExternalFileLabelNamesTheLanguageItsNameCarries) {
  const struct {
    QString path;
    QString expected;
  } cases[] = {
      {"/films/movie.srt", "movie.srt"},
      {"/films/movie.en.srt", "English" + kDash + "movie.en.srt"},
      {"/films/movie.fre.ass", "French" + kDash + "movie.fre.ass"},
      {"/films/my.movie.de.vtt", "German" + kDash + "my.movie.de.vtt"},
      {"/films/movie.final.srt", "movie.final.srt"},
      {"/films/movie.xyz.srt", "movie.xyz.srt"},
      {"/films/movie.und.srt", "movie.und.srt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExternalSubtitleLabel(c.path), c.expected) << c.path.toStdString();
}

// NextAudio(current, count) is expected to step to current + 1 modulo count: 2 of 3 wraps to 0,
// and a lone track stays at 0.
TEST(TrackCycling, AudioWrapsAndStaysWithoutAnother) {
  EXPECT_EQ(TTracksController::NextAudio(0, 3), 1);
  EXPECT_EQ(TTracksController::NextAudio(2, 3), 0);
  EXPECT_EQ(TTracksController::NextAudio(0, 1), 0);
  EXPECT_EQ(TTracksController::NextAudio(-1, 2), -1);  // none selected: nothing to switch
}

TEST(TrackCycling, SubtitlesGoOffThenEmbeddedThenExternalThenOff) {
  using C = TSubtitleChoice;
  // A value-initialised choice is what every row treats as Off.
  const C off{};
  // Rows give the current choice, the embedded and external counts, and the choice expected next.
  // Missing kinds are skipped: with no embedded stream, Off goes straight to External 0, and after
  // the last embedded with no external file the cycle goes back to Off.
  const struct {
    C current;
    int embedded;
    int external;
    C expected;
  } cases[] = {
      {off, 2, 1, {C::Embedded, 0}},
      {{C::Embedded, 0}, 2, 1, {C::Embedded, 1}},
      {{C::Embedded, 1}, 2, 1, {C::External, 0}},
      {{C::External, 0}, 2, 1, off},
      {off, 0, 2, {C::External, 0}},
      {{C::External, 1}, 0, 2, off},
      {{C::Embedded, 0}, 1, 0, off},
      {off, 0, 0, off},
      {{C::Embedded, 5}, 2, 0, {C::Embedded, 0}},  // a choice no longer listed counts as Off
  };
  for (const auto& c : cases) {
    const C next = TTracksController::NextSubtitle(c.current, c.embedded, c.external);
    // The message prints kind and index of the input and output, because TSubtitleChoice has no
    // printer of its own here.
    EXPECT_EQ(next, c.expected) << c.current.Kind << "/" << c.current.Index << " of " << c.embedded << "+" << c.external
                                << " gave " << next.Kind << "/" << next.Index;
  }
}

TEST(TrackCycling, DelayTextInWholeMilliseconds) {
  // DelayText takes seconds and prints whole milliseconds, with "+" for a positive value, "-" for
  // a negative one and no sign for zero.
  EXPECT_EQ(TTracksController::DelayText(0.2), "Subtitle delay: +200 ms");
  EXPECT_EQ(TTracksController::DelayText(-0.1), "Subtitle delay: -100 ms");
  EXPECT_EQ(TTracksController::DelayText(0), "Subtitle delay: 0 ms");
  // 1e-9 s rounds to 0 ms, so it prints as zero with no sign.
  EXPECT_EQ(TTracksController::DelayText(1e-9), "Subtitle delay: 0 ms");
}

// The second of three audio tracks fails to open when chosen: it stays listed, marked and
// refused, the cycle passes over it, and every label after it still names its own track.
TEST(TracksControllerOnAPlayer, AFailedSwitchKeepsEveryLaterLabelRight) {
  using namespace std::chrono_literals;
  TManualHostLoop loop;
  TAVPlayer player(loop);
  TTracksController tracks(player);
  player.OpenMovie(FixturePath("tracks_unplayable.mkv"));
  // The labels are read only after more than half a second has played, so the file's streams are
  // known by then; ASSERT stops the test if the loop times out.
  ASSERT_TRUE(loop.RunUntil([&] { return player.Position() > 0.5; }, 10s));
  const QStringList before = tracks.AudioLabels();
  EXPECT_EQ(before, QStringList({"English", "French", "German"}));

  // SelectAudio returns its status text at once, before the track has failed. The failure only
  // shows later as a changed label list, which the next line waits for.
  EXPECT_EQ(tracks.SelectAudio(1), "Audio: French");
  ASSERT_TRUE(loop.RunUntil([&] { return tracks.AudioLabels() != before; }, 10s));
  EXPECT_EQ(tracks.AudioLabels(), QStringList({"English", "French (can not be played)", "German"}));
  // After the failure the player is expected to fall back to track 0.
  EXPECT_TRUE(loop.RunUntil([&] { return tracks.CurrentAudio() == 0; }, 10s)) << "the first track plays on";
  // A second request for the marked track is refused with a message instead of being tried again.
  EXPECT_EQ(tracks.SelectAudio(1), "Can not play audio track French");
  EXPECT_EQ(tracks.SelectAudio(2), "Audio: German");
  EXPECT_EQ(player.AudioStreamIndex(), 2);
  EXPECT_EQ(tracks.CycleAudio(), "Audio: English") << "the cycle passes over the failed track";
  // Playback is closed while the controller and the loop still exist.
  player.CloseMovie();
}

}  // namespace
}  // namespace velloran::testing
