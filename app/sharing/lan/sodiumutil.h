#pragma once
// libsodium set-up shared by the LAN crypto files.
#include <QByteArray>
#include <QString>

namespace velloran::lan {

// Initialises libsodium once; aborts the program when it cannot (no safe way on).
void EnsureSodium();
// Random bytes from the system generator.
QByteArray RandomBytes(int count);
// Constant-time comparison of equal-length strings; false for different lengths.
bool SameBytes(const QByteArray& a, const QByteArray& b);
// Zeroes the bytes in place (a copy shared with others is detached first, so only this
// one's bytes go), then empties it.
void Wipe(QByteArray& bytes);
void Wipe(QString& text);
// HMAC-SHA-512 of the label and data under key, cut to length bytes.
QByteArray Derive(const QByteArray& key, const QByteArray& label, const QByteArray& data, int length);
QByteArray Sha512(const QByteArray& bytes);

}  // namespace velloran::lan
