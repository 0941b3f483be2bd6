/*
 * Finds and reads text subtitles from outside the playing stream. FindSubtitleFiles lists files
 * beside local media. LoadSubtitleFile checks one file's size and picks its character set from its
 * bytes, then opens it through FFmpeg with an abort-aware interrupt, makes its track from the
 * decoder header and decodes every packet into it. PreloadTextStreams reopens the media itself and
 * decodes only the chosen text streams. Every decoded subtitle reaches TTextSubtitles through
 * AddTextSubtitle.
 */
#include "subtitlesources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "textsubtitles.h"

namespace velloran {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSubtitleExtensions[] = {".srt", ".ass", ".ssa", ".vtt"};
// This is 32 MiB. LoadSubtitleFile reads the whole file into memory to choose its character set,
// so larger files are refused before any read.
constexpr std::uintmax_t kMaxSubtitleFileBytes = 32u << 20;
// This is five seconds. AddTextSubtitle uses it when end_display_time is UINT32_MAX or not after
// start_display_time.
constexpr int64_t kUnknownDurationMs = 5000;  // an event whose end is unknown

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool IsAddress(const std::string& path) { return path.find("://") != std::string::npos; }

// Each lead byte decides how many 0x80–0xBF bytes must follow, and a sequence cut off by the end
// is invalid. Bytes below 0x80 pass alone, so plain ASCII and an empty string count as UTF-8.
bool ValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else if (c >= 0x80) {
      return false;
    }
    if (more > bytes.size() - i - 1) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

std::string ReadHead(const std::string& path, std::uintmax_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  bytes.resize(static_cast<size_t>(limit));
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// This is FFmpeg's interrupt callback: a nonzero return makes blocking demuxer I/O give up, so
// setting the abort flag ends a slow open or read. The flag must outlive the input that stores its
// address.
int InterruptOnAbort(void* opaque) { return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

PAVInput OpenInput(const std::string& path, const std::atomic<bool>& abort) {
  AVFormatContext* ic = avformat_alloc_context();
  if (ic == nullptr) return nullptr;
  ic->interrupt_callback.callback = InterruptOnAbort;
  ic->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&abort);
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return nullptr;  // frees ic
  return PAVInput(ic);
}

void DecodePacket(AVCodecContext* ctx, AVPacket* pkt, TTextSubtitles& subtitles, int key, int64_t offsetMs) {
  TAVSubtitleData sub;
  int got = 0;
  if (avcodec_decode_subtitle2(ctx, sub.get(), &got, pkt) >= 0 && got != 0)
    AddTextSubtitle(subtitles, key, *sub, offsetMs);
}

}  // namespace

// Take /v/movie.mkv, whose stem is movie: movie.srt goes to bare, movie.en.srt goes to tagged, and
// movies.srt is skipped because the character after the stem is not a dot. Extensions are compared
// without case, the stem with case.
std::vector<std::string> FindSubtitleFiles(const std::string& mediaPath) {
  if (mediaPath.empty() || IsAddress(mediaPath)) return {};
  std::error_code error;
  const fs::path media(mediaPath);
  const std::string stem = media.stem().string();
  const fs::path folder = media.has_parent_path() ? media.parent_path() : fs::path(".");
  std::vector<std::string> bare, tagged;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    const std::string name = file.filename().string();
    const std::string extension = Lower(file.extension().string());
    if (std::find(std::begin(kSubtitleExtensions), std::end(kSubtitleExtensions), extension) ==
        std::end(kSubtitleExtensions))
      continue;
    if (!it->is_regular_file(error) || name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '.')
      continue;
    (file.stem().string() == stem ? bare : tagged).push_back(file.string());
  }
  // Byte-wise order keeps the list the same between runs, and index 0 is the bare-name file
  // whenever one exists.
  std::sort(bare.begin(), bare.end());
  std::sort(tagged.begin(), tagged.end());
  bare.insert(bare.end(), tagged.begin(), tagged.end());
  return bare;
}

// UTF-16 is left to the demuxer, and valid UTF-8 needs no conversion. Bytes 0x80–0x9F are control
// codes in ISO-8859-1 but printable in CP1252, so their presence picks CP1252.
std::string SubtitleFileCharset(std::string_view bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return {};
  if (ValidUtf8(bytes)) return {};
  const bool windows = std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0x9F;
  });
  return windows ? "CP1252" : "ISO-8859-1";
}

// The header is copied by its stored size, not up to a zero byte. A missing or empty header yields
// "", which EnsureTrack treats as no header.
std::string SubtitleHeader(const AVCodecContext* ctx) {
  if (ctx == nullptr || ctx->subtitle_header == nullptr || ctx->subtitle_header_size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(ctx->subtitle_header),
                     static_cast<size_t>(ctx->subtitle_header_size));
}

bool IsTextSubtitle(const AVCodecParameters* par) {
  if (par == nullptr || par->codec_type != AVMEDIA_TYPE_SUBTITLE) return false;
  const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
  return desc != nullptr && (desc->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// AVSubtitle.pts is in microseconds; the display times are milliseconds relative to it. For
// example, pts 12,000,000 with start_display_time 500 and offset 0 gives a start of 12,500 ms, and
// end_display_time 2,500 gives a duration of 2,000 ms. Events without a pts are dropped.
void AddTextSubtitle(TTextSubtitles& subtitles, int key, const AVSubtitle& sub, int64_t offsetMs) {
  if (sub.pts == AV_NOPTS_VALUE) return;
  const int64_t start = sub.pts / 1000 + sub.start_display_time + offsetMs;
  const bool endKnown = sub.end_display_time != UINT32_MAX && sub.end_display_time > sub.start_display_time;
  const int64_t duration = endKnown ? int64_t{sub.end_display_time} - sub.start_display_time : kUnknownDurationMs;
  for (unsigned i = 0; i < sub.num_rects; ++i) {
    const AVSubtitleRect* rect = sub.rects[i];
    if (rect->type == SUBTITLE_ASS && rect->ass != nullptr) subtitles.AddEvent(key, rect->ass, start, duration);
  }
}

// The packet time base lets the decoder convert packet timestamps. sub_charenc makes it convert
// text from the given set to UTF-8. Any failure returns null.
PAVCodecContext OpenTextSubtitleDecoder(const AVStream* stream, const std::string& charset) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  PAVCodecContext ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) return nullptr;
  ctx->pkt_timebase = stream->time_base;
  PAVDictionary options;
  if (!charset.empty()) av_dict_set(Address(options), "sub_charenc", charset.c_str(), 0);
  if (avcodec_open2(ctx.get(), codec, Address(options)) < 0) return nullptr;
  return ctx;
}

// An attachment counts as a font by its codec id or by a mimetype mentioning a font type, in any
// case. Its bytes are copied. One without a filename tag is named font plus its stream index.
std::vector<TAttachedFont> AttachedFonts(const AVFormatContext* ic) {
  std::vector<TAttachedFont> fonts;
  for (unsigned i = 0; ic != nullptr && i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_ATTACHMENT || par->extradata == nullptr || par->extradata_size <= 0) continue;
    const AVDictionaryEntry* mime = av_dict_get(st->metadata, "mimetype", nullptr, 0);
    const std::string type = mime != nullptr ? Lower(mime->value) : "";
    const bool font = par->codec_id == AV_CODEC_ID_TTF || par->codec_id == AV_CODEC_ID_OTF ||
                      type.find("font") != std::string::npos || type.find("truetype") != std::string::npos ||
                      type.find("opentype") != std::string::npos;
    if (!font) continue;
    const AVDictionaryEntry* name = av_dict_get(st->metadata, "filename", nullptr, 0);
    fonts.push_back(TAttachedFont{name != nullptr ? name->value : "font" + std::to_string(i),
                                  std::vector<uint8_t>(par->extradata, par->extradata + par->extradata_size)});
  }
  return fonts;
}

// The track is made before the first packet because AddEvent drops events for keys that have no
// track. The result is true once decoding starts, even if abort or a read error ends it early.
bool LoadSubtitleFile(const std::string& path, TTextSubtitles& subtitles, int key, int64_t offsetMs,
                      const std::atomic<bool>& abort) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxSubtitleFileBytes) return false;
  const std::string charset = SubtitleFileCharset(ReadHead(path, size));
  PAVInput input = OpenInput(path, abort);
  if (!input || input->nb_streams != 1 || !IsTextSubtitle(input->streams[0]->codecpar)) return false;
  PAVCodecContext ctx = OpenTextSubtitleDecoder(input->streams[0], charset);
  if (!ctx) return false;
  subtitles.EnsureTrack(key, SubtitleHeader(ctx.get()));
  PAVPacket pkt(av_packet_alloc());
  if (!pkt) return false;
  while (!abort && av_read_frame(input.get(), pkt.get()) >= 0) {
    DecodePacket(ctx.get(), pkt.get(), subtitles, key, offsetMs);
    av_packet_unref(pkt.get());
  }
  return true;
}

// Streams not asked for, or not text, are discarded so the demuxer skips their packets. Each kept
// stream gets its own decoder and a track keyed by its container index, and packets are routed by
// that same index.
void PreloadTextStreams(const std::string& path, const std::vector<int>& streamIndexes, TTextSubtitles& subtitles,
                        const std::atomic<bool>& abort) {
  PAVInput input = OpenInput(path, abort);
  if (!input) return;
  std::vector<PAVCodecContext> decoders(input->nb_streams);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* st = input->streams[i];
    const bool wanted =
        std::find(streamIndexes.begin(), streamIndexes.end(), static_cast<int>(i)) != streamIndexes.end();
    if (wanted && IsTextSubtitle(st->codecpar)) decoders[i] = OpenTextSubtitleDecoder(st, "");
    st->discard = decoders[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (decoders[i]) subtitles.EnsureTrack(static_cast<int>(i), SubtitleHeader(decoders[i].get()));
  }
  PAVPacket pkt(av_packet_alloc());
  if (!pkt) return;
  while (!abort && av_read_frame(input.get(), pkt.get()) >= 0) {
    const auto index = static_cast<size_t>(pkt->stream_index);
    if (index < decoders.size() && decoders[index])
      DecodePacket(decoders[index].get(), pkt.get(), subtitles, pkt->stream_index, 0);
    av_packet_unref(pkt.get());
  }
}

}  // namespace velloran
