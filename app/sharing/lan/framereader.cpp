/*
 * A four-state machine fed by ReadFrom or Consume. Header bytes collect in FHeader; AfterHeader
 * then routes to ControlBytes, which buffer in FBuffer, or to Description and then StreamBytes,
 * which are passed straight to OnStreamData. Each Consume step returns the bytes it used, or -1 to
 * stop. Refused input ends the reader through Fail, which calls OnError; a handler returning false
 * ends it through Stop, which does not.
 */
#include "framereader.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace velloran::lan {

bool TFrameReader::ReadFrom(QIODevice& device) {
  // Each 64 KiB chunk is fed through Consume before the next read.
  char buffer[64 * 1024];
  while (!FFailed) {
    const qint64 got = device.read(buffer, sizeof buffer);
    if (got <= 0) break;
    if (!Consume(buffer, got)) return false;
  }
  return !FFailed;
}

bool TFrameReader::Consume(const char* data, qint64 size) {
  while (size > 0 && !FFailed) {
    qint64 used = 0;
    switch (FState) {
      case TState::Header: used = ConsumeHeader(data, size); break;
      case TState::Description: used = ConsumeDescription(data, size); break;
      case TState::ControlBytes: used = ConsumeControl(data, size); break;
      case TState::StreamBytes: used = ConsumeStream(data, size); break;
    }
    if (used < 0) return false;
    data += used;
    size -= used;
  }
  return !FFailed;
}

qint64 TFrameReader::ConsumeHeader(const char* data, qint64 size) {
  // A header may arrive split over several calls; FHeaderFill tracks how much of it is in, and the
  // rest is taken on a later call.
  const qint64 used = std::min<qint64>(size, kHeaderBytes - FHeaderFill);
  std::memcpy(FHeader + FHeaderFill, data, size_t(used));
  FHeaderFill += int(used);
  if (FHeaderFill < kHeaderBytes) return used;
  FHeaderFill = 0;
  const QString error = DecodeFrameHeader(FHeader, FCurrent);
  // Fail always returns false, so a decoding error turns into -1.
  if (!error.isEmpty()) return Fail(error) ? used : -1;
  return AfterHeader() ? used : -1;
}

bool TFrameReader::AfterHeader() {
  FBuffer.clear();
  if (FCurrent.Kind != TFrameKind::Stream) {
    FRemaining = FCurrent.ByteLength;
    FState = TState::ControlBytes;
    // An empty control frame is delivered at once, since no payload byte will ever arrive to
    // trigger ConsumeControl.
    if (FRemaining == 0) {
      FState = TState::Header;
      return OnControlFrame(FCurrent.Kind, {}) || Stop();
    }
    return true;
  }
  // Both lengths are checked against the limits before any description or stream byte is accepted.
  if (FCurrent.DescriptionBytes > quint32(FLimits.MaxDescriptionBytes))
    return Fail(QStringLiteral("description too long"));
  if (FCurrent.ByteLength > quint64(FLimits.MaxStreamBytes)) return Fail(QStringLiteral("stream larger than allowed"));
  FRemaining = FCurrent.DescriptionBytes;
  FState = TState::Description;
  return FRemaining > 0 || BeginStream();
}

qint64 TFrameReader::ConsumeDescription(const char* data, qint64 size) {
  const qint64 used = std::min<qint64>(size, qint64(FRemaining));
  FBuffer.append(data, used);
  FRemaining -= quint64(used);
  if (FRemaining == 0 && !BeginStream()) return -1;
  return used;
}

bool TFrameReader::BeginStream() {
  FRemaining = FCurrent.ByteLength;
  FState = TState::StreamBytes;
  const QString description = QString::fromUtf8(FBuffer);
  FBuffer.clear();
  if (!OnStreamBegin(description, qint64(FCurrent.ByteLength))) return Stop();
  // A zero-length stream has no bytes to trigger ConsumeStream, so it ends here.
  if (FRemaining > 0) return true;
  FState = TState::Header;
  return OnStreamEnd() || Stop();
}

qint64 TFrameReader::ConsumeControl(const char* data, qint64 size) {
  const qint64 used = std::min<qint64>(size, qint64(FRemaining));
  FBuffer.append(data, used);
  FRemaining -= quint64(used);
  if (FRemaining > 0) return used;
  FState = TState::Header;
  // FBuffer is emptied before the handler runs, leaving it ready for the next frame.
  const QByteArray payload = std::exchange(FBuffer, {});
  return OnControlFrame(FCurrent.Kind, payload) || Stop() ? used : -1;
}

qint64 TFrameReader::ConsumeStream(const char* data, qint64 size) {
  const qint64 used = std::min<qint64>(size, qint64(FRemaining));
  // The bytes are passed on without copying, and FRemaining drops only after the handler has
  // accepted them.
  if (!OnStreamData(data, used)) return Stop() ? used : -1;
  FRemaining -= quint64(used);
  if (FRemaining > 0) return used;
  FState = TState::Header;
  return OnStreamEnd() || Stop() ? used : -1;
}

bool TFrameReader::Fail(const QString& reason) {
  FFailed = true;
  if (OnError) OnError(reason);
  return false;
}

bool TFrameReader::Stop() {
  FFailed = true;
  return false;
}

}  // namespace velloran::lan
