// Loopback transfer figures: one process sends a generated file to a second process of
// this program and both print their throughput and peak resident memory.
//   lan_transfer_bench [size in MB, default 500]
// Loopback only: the scope is forced to 127.0.0.1 for both processes.
#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "tetheringappprofile.h"
#include "tetheringmanager.h"

namespace {

using namespace velloran;

// Divides ru_maxrss by 1024, which gives MiB where the kernel reports kibibytes, as Linux does;
// the figure covers this process only, so each side prints its own.
double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// Both processes build their settings from the same discovery port, which the sender picks and
// hands to the receiver on its command line.
TLanSettings BenchSettings(quint16 discoveryPort) {
  TLanSettings settings;
  settings.LoopbackOnly = true;
  settings.DiscoveryPort = discoveryPort;
  settings.DiscoveryTimeMs = 500;
  return settings;
}

// Writes 1 MiB blocks of pseudo-random words from a generator seeded with 1, so every run sends
// the same content, and cuts the last block to what remains: 500 MB gives 476 full blocks and one
// of 877,824 bytes. Zero bytes leaves an empty file and returns true; a failed open or a short
// write returns false.
bool GenerateFile(const QString& path, qint64 bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray block(1024 * 1024, Qt::Uninitialized);
  QRandomGenerator generator(1);
  for (qint64 written = 0; written < bytes; written += block.size()) {
    generator.generate(reinterpret_cast<quint32*>(block.data()),
                       reinterpret_cast<quint32*>(block.data() + block.size()));
    const qint64 n = std::min<qint64>(block.size(), bytes - written);
    if (file.write(block.constData(), n) != n) return false;
  }
  return true;
}

// Hex SHA-256 of the whole file, read through the device; a file that cannot be opened gives an
// empty array.
QByteArray FileHash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

// The child's side: prints READY once its manager is enabled, times from the first progress report
// to the finished resource, saves it as received.bin and exits with 0, with 3 when saving fails, 2
// when the manager cannot be enabled and 4 after ten minutes.
int Receive(const QString& folder, quint16 discoveryPort) {
  TTetheringManager manager(BenchSettings(discoveryPort));
  TTetheringAppProfile profile(manager);
  profile.SetText(QStringLiteral("Velloran1:Ray 1"));
  profile.SetReceiveFolder(folder);
  profile.SetEnabled(true);
  if (!manager.SetEnabled(true)) return 2;
  QElapsedTimer clock;
  profile.OnReceiveProgress = [&](TTetheringAppProfile&, const QString&, qint64 done, qint64) {
    // Starting the clock here keeps discovery and pairing out of the receiver's time.
    if (done == 0 || !clock.isValid()) clock.start();
  };
  int code = 1;
  profile.OnResourceReceived = [&](TTetheringAppProfile&, const std::shared_ptr<TRemoteResource>& resource) {
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QString error;
    code = resource->SaveAs(QDir(folder).filePath(QStringLiteral("received.bin")), &error) ? 0 : 3;
    std::printf("receiver: %lld bytes in %.2f s, %.1f MB/s, peak RSS %.1f MiB%s\n", resource->Size(), seconds,
                double(resource->Size()) / 1e6 / seconds, PeakRssMiB(), qPrintable(error));
    std::fflush(stdout);
    QCoreApplication::exit(code);
  };
  std::printf("READY\n");
  std::fflush(stdout);
  // 600000 ms is ten minutes; the exit code 4 marks that no resource arrived in that time.
  QTimer::singleShot(600000, [] { QCoreApplication::exit(4); });
  return QCoreApplication::exec();
}

// The port is 40000 + (pid % 1000) * 16, so for pid 12345 it is 45520, tying the run to this
// process.
int Send(qint64 megabytes) {
  const quint16 discoveryPort = quint16(40000 + (getpid() % 1000) * 16);
  QTemporaryDir work;
  const QString source = QDir(work.path()).filePath(QStringLiteral("clip.bin"));
  const QString receiveFolder = QDir(work.path()).filePath(QStringLiteral("received"));
  QDir().mkpath(receiveFolder);
  // Sizes are decimal megabytes: 500 becomes 500,000,000 bytes.
  const qint64 bytes = megabytes * 1000 * 1000;
  if (!GenerateFile(source, bytes)) return 2;

  QProcess receiver;
  // Only stderr is forwarded; stdout stays captured so READY can be read here and the receiver's
  // report printed after it exits.
  receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  receiver.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--receive"), receiveFolder, QString::number(discoveryPort)});
  // Fails with 3 unless the child's first output within 10 s is a line starting with READY.
  if (!receiver.waitForReadyRead(10000) || !receiver.readLine().startsWith("READY")) return 3;

  TTetheringManager manager(BenchSettings(discoveryPort));
  TTetheringAppProfile profile(manager);
  profile.SetText(QStringLiteral("Velloran1:Ann 1"));
  profile.SetEnabled(true);
  if (!manager.SetEnabled(true)) return 2;
  QElapsedTimer clock;
  int code = 1;
  manager.OnEndManagersDiscovery = [&](TTetheringManager& m, const TTetheringManagerInfoList& found) {
    for (const auto& info : found) m.PairManager(info);
    if (found.isEmpty()) QCoreApplication::exit(5);
  };
  manager.OnEndProfilesDiscovery = [&](TTetheringManager&, const TTetheringProfileInfoList& profiles) {
    // A valid clock means the send already started, so later profile discoveries start no second
    // send.
    if (profiles.isEmpty() || clock.isValid()) return;
    clock.start();
    profile.SendFile(profiles.first(), QStringLiteral("Fileclip.bin - Ann"), source);
  };
  profile.OnSendFinished = [&](TTetheringAppProfile&, qint64, bool ok, const QString& error) {
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("sender:   %lld bytes in %.2f s, %.1f MB/s, peak RSS %.1f MiB %s\n", bytes, seconds,
                double(bytes) / 1e6 / seconds, PeakRssMiB(), ok ? "" : qPrintable(error));
    code = ok ? 0 : 6;
    QCoreApplication::exit(code);
  };
  manager.DiscoverManagers();
  code = QCoreApplication::exec();
  // Waits up to 60 s for the child to finish, then prints the report it wrote to stdout.
  receiver.waitForFinished(60000);
  std::printf("%s", receiver.readAll().constData());
  const bool same = FileHash(source) == FileHash(QDir(receiveFolder).filePath(QStringLiteral("received.bin")));
  std::printf("received file %s the sent file\n", same ? "equals" : "DIFFERS FROM");
  // Succeeds only when this side, the receiver's exit code and the two file hashes all agree.
  return code == 0 && receiver.exitCode() == 0 && same ? 0 : 1;
}

}  // namespace

// The scope variable is set first and is inherited by the receiver started through QProcess;
// --receive with a folder and port selects the child role, anything else is a size in MB, 500 when
// absent.
int main(int argc, char** argv) {
  setenv("VELLORAN_LAN_SCOPE", "loopback", 1);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 4 && args.at(1) == QStringLiteral("--receive"))
    return Receive(args.at(2), quint16(args.at(3).toUInt()));
  return Send(args.size() >= 2 ? args.at(1).toLongLong() : 500);
}
