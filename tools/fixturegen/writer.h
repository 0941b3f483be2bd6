#pragma once
// Encodes raw frames and muxes them into one output file.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "avcheck.h"
#include "clips.h"

namespace velloran::fixtures {

class MediaWriter {
 public:
  // Creates the muxer for `format` writing to `path`; nothing is written
  // until Begin().
  MediaWriter(const std::string& path, const std::string& format);
  MediaWriter(const MediaWriter&) = delete;
  MediaWriter& operator=(const MediaWriter&) = delete;
  ~MediaWriter();

  // Adding streams returns their index; call before Begin().
  int AddVideo(const VideoSpec& spec);
  int AddAudio(const AudioSpec& spec);
  // Bitmap subtitles are placed on a width x height frame.
  int AddSubtitle(const SubtitleSpec& spec, int width = 0, int height = 0);
  // A one-picture video stream marked as an attached picture; send its frame
  // before any other.
  int AddPicture(const CoverSpec& spec);
  // An audio stream without an encoder; its packets go in through SendRaw().
  int AddOpaqueAudio(const OpaqueAudioSpec& spec);

  // A file carried as an attachment (fonts for Matroska's text subtitles).
  int AddAttachment(const AttachmentSpec& spec);
  // Tags a stream with a language and a title; empty ones are left out.
  void Tag(int stream, const std::string& language, const std::string& title);
  // Flags a stream as a default track.
  void MarkDefault(int stream);

  // Holds every packet until Finish(), then writes them in the runs `runs` describes.
  void WriteInRuns(const RunSpec& runs);

  // Writes the header; `options` go to the muxer, which must take them all.
  void Begin(const std::vector<std::pair<std::string, std::string>>& options = {});

  // A blank frame sized for the stream, ready to be filled in.
  PAVFrame NewVideoFrame(int stream) const;
  PAVFrame NewAudioFrame(int stream, int samples) const;
  // Samples per audio frame the stream's encoder expects.
  int AudioFrameSize(int stream) const;

  // Encodes `frame` with presentation time `pts` in the encoder's time base
  // (frames for video, samples for audio) and writes whatever packets result.
  // A `duration` > 0 goes to the frame's packet (at a variable frame rate the
  // muxer cannot tell the last one's).
  void Send(int stream, PAVFrame frame, int64_t pts, int64_t duration = 0);
  // True for a subtitle stream whose encoder takes bitmaps.
  bool IsBitmap(int stream) const;

  // Encodes one event and writes it with its start and duration. A bitmap
  // event's rects share one 16-colour palette: rect k is index k + 1.
  void SendSubtitle(int stream, const SubtitleEvent& event);
  // Writes `data` as one key packet of an opaque stream; `pts` and `duration`
  // count samples.
  void SendRaw(int stream, const std::vector<uint8_t>& data, int64_t pts, int64_t duration);

  // Drains every encoder and writes the trailer.
  void Finish();

 private:
  struct Stream {
    AVStream* stream = nullptr;            // owned by the format context
    PAVCodecContext encoder;               // null for an opaque stream
    AVRational timeBase{0, 1};             // of the packets handed to WritePacket
    int fixedQuality = 0;                  // lambda stamped on each video frame, 0 for none
    bool damage = false;                   // see AudioSpec::damaged
    std::map<int64_t, int64_t> durations;  // by pts, for frames sent with one
  };

  Stream& Add(const AVCodec* codec);
  // The stream and its encoder; throws for an opaque stream.
  Stream& Encoded(int stream);
  AVCodecContext* EncoderOf(int stream) const;
  void Open(Stream& s, Dictionary& options, const std::string& codecName);
  void Drain(Stream& s, int index);
  void WritePacket(Stream& s, int index);
  void WriteHeldRuns();

  std::string path_;
  PAVOutput output_;
  std::vector<Stream> streams_;
  PAVPacket packet_;
  bool begun_ = false;
  std::optional<RunSpec> runs_;  // see WriteInRuns
  std::vector<PAVPacket> held_;  // in the order the encoders gave them
};

}  // namespace velloran::fixtures
