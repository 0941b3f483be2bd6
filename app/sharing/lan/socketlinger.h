#pragma once
// Closing a connection whose peer should still read our last frame (an answer, a
// refusal) without holding its descriptor for long.
#include <QtGlobal>

class QTcpSocket;

namespace velloran::lan {

// How long a closed connection waits for the peer to close, once our last byte went out.
inline constexpr int kLingerMs = 200;

// Takes socket over (it must be connected or closing): what is still buffered goes out,
// then the write side is shut so that the peer reads the end of the stream. Meanwhile
// what the peer sends is read and dropped, as closing with unread bytes would reset
// the connection before the peer read our last frame. The descriptor is freed as soon
// as the peer closes, lingerMs after our last byte went out, or drainMs after the call.
void CloseWhenDrained(QTcpSocket* socket, int drainMs, int lingerMs = kLingerMs);

}  // namespace velloran::lan
