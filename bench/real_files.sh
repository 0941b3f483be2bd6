#!/bin/bash
# Plays three real files, made by other tools than our fixture generator, through playback_bench
# and prints one line of what a user sees for each. The files come from Debian packages and are
# read where the packages put them, never copied here; a file whose package is not installed is
# reported as missing. Run by hand, not by CI or `make bench`:
#   apt-get install -y --no-install-recommends forensics-samples-files golang-github-gabriel-vasile-mimetype-dev
#   bench/real_files.sh build-bench/bench/playback_bench [playback_bench options]
# Exits 1 when a run fails, 0 otherwise (missing files included).
set -u

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PLAYBACK_BENCH [playback_bench options]" >&2
  exit 2
fi
bench=$1
shift

# package and file name of each file
files=(
  "forensics-samples-files movie-hello.ogg"
  "golang-github-gabriel-vasile-mimetype-dev mkv.mkv"
  "golang-github-gabriel-vasile-mimetype-dev asf.asf"
)

# The value of one flat field of playback_bench's JSON line.
field() {
  sed -n "s/.*\"$2\":\([^,}]*\).*/\1/p" <<<"$1"
}

# The figures of one run on one line.
summary() {
  local -A v
  local f
  for f in pictures_decoded pictures_shown pictures_dropped pictures_never_shown \
    played_media_seconds_to_last_position played_media_seconds_to_last_picture played_wall_seconds \
    content_seconds content_video_frames_seconds content_audio_samples_seconds header_duration_seconds \
    av_sync_mean_abs_ms av_sync_p95_abs_ms av_sync_max_abs_ms position_max_step_back_ms; do
    v[$f]=$(field "$1" "$f")
  done
  printf 'pictures %s decoded, %s shown, %s dropped, %s never shown; ' \
    "${v[pictures_decoded]}" "${v[pictures_shown]}" "${v[pictures_dropped]}" "${v[pictures_never_shown]}"
  printf 'played %s s to the last Position, %s s to the last picture, %s s wall; ' \
    "${v[played_media_seconds_to_last_position]}" "${v[played_media_seconds_to_last_picture]}" \
    "${v[played_wall_seconds]}"
  printf 'content %s s (pictures %s s, sound %s s by count), header %s s; ' \
    "${v[content_seconds]}" "${v[content_video_frames_seconds]}" "${v[content_audio_samples_seconds]}" \
    "${v[header_duration_seconds]}"
  printf 'A/V mean %s ms, p95 %s ms, max %s ms; Position step back %s ms\n' \
    "${v[av_sync_mean_abs_ms]}" "${v[av_sync_p95_abs_ms]}" "${v[av_sync_max_abs_ms]}" \
    "${v[position_max_step_back_ms]}"
}

status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for entry in "${files[@]}"; do
  read -r package name <<<"$entry"
  path=$(dpkg -L "$package" 2>/dev/null | grep -m 1 "/$name\$")
  if [ -z "$path" ] || [ ! -f "$path" ]; then
    echo "$name: missing (install $package)"
    continue
  fi
  json=$(VELLORAN_LAN_SCOPE=loopback SDL_AUDIODRIVER=dummy "$bench" "$@" "$path" 2>"$log")
  code=$?
  # the bench's own messages on one line
  said=$(grep '^playback_bench: ' "$log" | sed 's/^playback_bench: //' | paste -sd ';' -)
  if [ -z "$json" ]; then
    echo "$name: failed (exit $code): $said"
    status=1
    continue
  fi
  line="$name: $(summary "$json")"
  if [ "$code" -ne 0 ]; then
    line="$line; exit $code: $said"
    status=1
  fi
  echo "$line"
done
exit $status
