/*
 * Closes a socket gently through timers and signal handlers. A drain timer caps the whole wait.
 * bytesWritten shuts the write side once nothing is left to send. A linger timer then frees the
 * socket, unless the peer disconnects first.
 */
#include "socketlinger.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace velloran::lan {

namespace {

void ShutWriteSide(QTcpSocket& socket) {
  const qintptr descriptor = socket.socketDescriptor();
  if (descriptor == -1) return;
#ifdef Q_OS_WIN
  ::shutdown(SOCKET(descriptor), SD_SEND);
#else
  ::shutdown(int(descriptor), SHUT_WR);
#endif
}

void Free(QTcpSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

}  // namespace

void CloseWhenDrained(QTcpSocket* socket, int drainMs, int lingerMs) {
  socket->setParent(QCoreApplication::instance());  // freed with the application at the latest
  auto* linger = new QTimer(socket);
  linger->setSingleShot(true);
  QObject::connect(linger, &QTimer::timeout, socket, [socket] { Free(socket); });
  const auto closeWhenSent = [socket, linger, lingerMs] {
    // Runs on every bytesWritten but acts once: it returns while the linger timer is running or
    // bytes are still queued.
    if (linger->isActive() || socket->bytesToWrite() > 0) return;
    ShutWriteSide(*socket);
    linger->start(lingerMs);
  };
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
  QObject::connect(socket, &QTcpSocket::bytesWritten, socket, closeWhenSent);
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(drainMs, socket, [socket] { Free(socket); });
  socket->flush();
  socket->readAll();
  // A socket that is already unconnected after the flush is freed at once.
  if (socket->state() == QAbstractSocket::UnconnectedState) return Free(socket);
  closeWhenSent();
}

}  // namespace velloran::lan
