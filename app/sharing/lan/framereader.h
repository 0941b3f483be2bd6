#pragma once
// Splits the bytes of a connection into frames and checks every length before it is
// trusted. Control frames are handed over whole; a Stream frame's bytes are handed
// over in pieces as they arrive, so a stream is never held in memory.
#include <QByteArray>
#include <QString>
#include <functional>

#include "lanprotocol.h"

class QIODevice;

namespace velloran::lan {

struct TFrameLimits {
  qint64 MaxStreamBytes = 0;
  int MaxDescriptionBytes = 0;
};

class TFrameReader {
 public:
  explicit TFrameReader(TFrameLimits limits) : FLimits(limits) {}

  // Reads what the device has and hands it on; returns false once the input was refused
  // (OnError has been called) or a handler asked to stop.
  bool ReadFrom(QIODevice& device);
  // Same for bytes already read.
  bool Consume(const char* data, qint64 size);
  bool Failed() const { return FFailed; }
  // Inside a Stream frame's bytes, or part way through any frame.
  bool InsideFrame() const { return FState != TState::Header || FHeaderFill > 0; }

  std::function<bool(TFrameKind kind, const QByteArray& payload)> OnControlFrame;
  std::function<bool(const QString& description, qint64 byteLength)> OnStreamBegin;
  std::function<bool(const char* data, qint64 size)> OnStreamData;
  std::function<bool()> OnStreamEnd;
  std::function<void(const QString& reason)> OnError;

 private:
  enum class TState { Header, Description, ControlBytes, StreamBytes };
  qint64 ConsumeHeader(const char* data, qint64 size);
  qint64 ConsumeDescription(const char* data, qint64 size);
  qint64 ConsumeControl(const char* data, qint64 size);
  qint64 ConsumeStream(const char* data, qint64 size);
  bool AfterHeader();
  bool BeginStream();
  bool Fail(const QString& reason);
  bool Stop();

  TFrameLimits FLimits;
  TState FState = TState::Header;
  char FHeader[kHeaderBytes] = {};
  int FHeaderFill = 0;
  TFrameHeader FCurrent;
  QByteArray FBuffer;
  quint64 FRemaining = 0;
  bool FFailed = false;
};

}  // namespace velloran::lan
