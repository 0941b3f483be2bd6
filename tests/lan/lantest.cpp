#include "lantest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "framereader.h"

namespace velloran::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TLanSettings TestSettings() {
  TLanSettings settings;
  settings.LoopbackOnly = true;
  // A port range of this process, away from a running program and other test runs.
  settings.DiscoveryPort = quint16(30000 + (getpid() % 2000) * 16);
  settings.DiscoveryPortCount = 8;
  settings.DiscoveryTimeMs = 300;
  settings.StallTimeoutMs = 400;
  settings.InMemoryLimit = 64 * 1024;
  settings.ChunkBytes = 64 * 1024;
  return settings;
}

TPeer::TPeer(const QString& user, TLanSettings settings, const QString& managerText)
    : Manager(std::move(settings)), Profile(Manager) {
  Manager.SetText(managerText);
  Profile.SetText(QStringLiteral("Velloran1:") + user + QStringLiteral(" 42"));
  Profile.SetReceiveFolder(Folder.path());
  Profile.SetEnabled(true);
  EXPECT_TRUE(Manager.SetEnabled(true));
  Manager.OnEndManagersDiscovery = [this](TTetheringManager&, const TTetheringManagerInfoList& managers) {
    Found = managers;
    ++DiscoveriesEnded;
  };
  Manager.OnEndProfilesDiscovery = [this](TTetheringManager&, const TTetheringProfileInfoList&) {
    ++ProfileDiscoveriesEnded;
  };
  Manager.OnPairingFailed = [this](TTetheringManager&, const TTetheringManagerInfo&, const QString& reason) {
    PairingFailures.append(reason);
  };
  Manager.OnRemoteManagerShutdown = [this](TTetheringManager&, const TTetheringManagerInfo& manager) {
    Shutdowns.append(manager);
  };
  Profile.OnResourceReceived = [this](TTetheringAppProfile&, const std::shared_ptr<TRemoteResource>& resource) {
    TReceived received{resource->Description(), {}, resource->InMemory()};
    if (resource->InMemory()) received.Bytes = resource->Bytes();
    if (HoldAnswers) {
      Held.push_back(resource);
    } else if (!SaveAsName.isEmpty()) {
      QString error;
      EXPECT_TRUE(resource->SaveAs(QDir(Folder.path()).filePath(SaveAsName), &error)) << error.toStdString();
    } else {
      resource->Accept();
    }
    Received.append(received);
  };
  Profile.OnReceiveFailed = [this](TTetheringAppProfile&, const QString&, const QString& error) {
    ReceiveFailures.append(error);
  };
}

void TPeer::DiscoverAndPair() {
  const int ended = DiscoveriesEnded;
  Manager.DiscoverManagers();
  ASSERT_TRUE(WaitUntil([&] { return DiscoveriesEnded > ended; }));
  int expected = 0;
  const int before = ProfileDiscoveriesEnded + PairingFailures.size();
  for (const TTetheringManagerInfo& manager : Found) {
    if (manager.ManagerText != lan::kManagerText) continue;
    Manager.PairManager(manager);
    ++expected;
  }
  ASSERT_TRUE(WaitUntil([&] { return ProfileDiscoveriesEnded + PairingFailures.size() >= before + expected; }));
}

QStringList TPeer::ProfileTexts() const {
  QStringList texts;
  for (const TTetheringProfileInfo& profile : Manager.RemoteProfiles()) texts.append(profile.ProfileText);
  return texts;
}

TTetheringProfileInfo TPeer::RemoteProfile(const QString& text) const {
  for (const TTetheringProfileInfo& profile : Manager.RemoteProfiles()) {
    if (profile.ProfileText == text) return profile;
  }
  ADD_FAILURE() << "no remote profile " << text.toStdString();
  return {};
}

bool TPeer::SendFileAndWait(const TTetheringProfileInfo& to, const QString& description, const QString& path,
                            QString* error) {
  bool finished = false;
  bool result = false;
  const qint64 id = Profile.SendFile(to, description, path);
  Profile.OnSendFinished = [&](TTetheringAppProfile&, qint64 sendId, bool ok, const QString& message) {
    if (sendId != id) return;
    finished = true;
    result = ok;
    if (error) *error = message;
  };
  EXPECT_TRUE(WaitUntil([&] { return finished; }, 20000));
  Profile.OnSendFinished = nullptr;
  return result;
}

QStringList TPeer::ReceiveFolderEntries() const {
  return QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TRawClient::TRawClient(quint16 port) {
  QObject::connect(&FSocket, &QTcpSocket::readyRead, [this] { FInput += FSocket.readAll(); });
  QObject::connect(&FSocket, &QTcpSocket::disconnected, [this] { FClosed = true; });
  QObject::connect(&FSocket, &QTcpSocket::errorOccurred, [this] { FClosed = true; });
  FSocket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  WaitUntil([this] { return Connected() || FClosed; }, 2000);
}

void TRawClient::Write(const QByteArray& bytes) {
  FSocket.write(bytes);
  FSocket.flush();
}

QList<std::pair<lan::TFrameKind, QByteArray>> TRawClient::Frames() {
  QList<std::pair<lan::TFrameKind, QByteArray>> frames;
  lan::TFrameReader reader({1024, 1024});
  reader.OnControlFrame = [&](lan::TFrameKind kind, const QByteArray& payload) {
    frames.append({kind, payload});
    return true;
  };
  reader.OnStreamBegin = [](const QString&, qint64) { return false; };
  reader.Consume(FInput.constData(), FInput.size());
  return frames;
}

std::optional<QByteArray> TRawClient::WaitFrame(lan::TFrameKind kind, int timeoutMs) {
  std::optional<QByteArray> found;
  WaitUntil([&] {
    for (const auto& [k, payload] : Frames()) {
      if (k == kind) found = payload;
    }
    return found.has_value() || FClosed;
  }, timeoutMs);
  return found;
}

bool TRawClient::Pair(const QString& password, const QUuid& managerId) {
  if (!Authenticate(password, managerId)) return false;
  Write(lan::EncodeControlFrame(lan::TFrameKind::Profiles, lan::EncodeProfiles({})));
  return WaitFrame(lan::TFrameKind::Profiles, 2000).has_value();
}

bool TRawClient::Authenticate(const QString& password, const QUuid& managerId) {
  const lan::THello client{managerId, lan::NewNonce(), 1, {}, lan::kManagerText};
  Write(lan::EncodeControlFrame(lan::TFrameKind::Hello, lan::EncodeHello(client, false)));
  const auto replyPayload = WaitFrame(lan::TFrameKind::HelloReply, 2000);
  if (!replyPayload) return false;
  const auto reply = lan::DecodeHello(*replyPayload, true);
  if (!reply) return false;
  Write(lan::EncodeControlFrame(lan::TFrameKind::Proof,
                                lan::PairingMac(password, lan::TProofSide::Client, client, *reply)));
  return WaitFrame(lan::TFrameKind::Welcome, 2000).has_value();
}

bool TRawClient::WaitClosed(int timeoutMs) {
  return WaitUntil([this] { return FClosed; }, timeoutMs);
}

}  // namespace velloran::test
