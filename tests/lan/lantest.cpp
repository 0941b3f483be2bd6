/*
 * Test fixtures that drive the LAN tethering code on loopback. TPeer wraps a manager and its
 * profile and records each event in public fields for the tests to check. TRawClient speaks the
 * handshake and framing by hand in the order Hello, Share, Confirm, and TGuessingPeer answers such
 * handshakes as a server with a password of its own. TRelay forwards TCP bytes between a client
 * and a port and can alter one of them. Every callback runs from the Qt event loop, so nothing
 * happens until a test calls WaitUntil or RunFor.
 */
#include "lantest.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>

#include "framereader.h"

namespace velloran::test {

// done() is checked before each spin, so a condition that already holds returns at once without
// running the loop. Between checks a fresh nested loop runs for 2 ms, which lets socket and timer
// events be delivered; false comes once more than timeoutMs passed.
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

// The stall time of 400 ms is what lets idle connections be dropped well inside WaitUntil's
// default of 5 s.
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

// Members are built in declaration order, Folder, Manager, Profile, so the temporary folder exists
// before it becomes the receive folder and the manager exists before the profile takes it.
TPeer::TPeer(const QString& user, TLanSettings settings, const QString& managerText)
    : Manager(std::move(settings)), Profile(Manager) {
  Manager.SetText(managerText);
  Manager.SetUserName(user);
  Profile.SetText(QStringLiteral("Velloran1:") + user + QStringLiteral(" 42"));
  Profile.SetReceiveFolder(Folder.path());
  Profile.SetEnabled(true);
  EXPECT_TRUE(Manager.SetEnabled(true));
  // Keeping the last list and counting each end lets DiscoverAndPair wait for exactly one more
  // discovery.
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
  // Description and in-memory bytes are copied before the answer; then the resource is held for
  // the test, saved under SaveAsName, or accepted, in that order of precedence, and only then
  // appended to Received.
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

// Counters are read before starting so the waits count only new events. Only managers with
// kManagerText are paired, and each pairing ends either in a profile discovery or a failure, so
// the second wait needs their sum to grow by the number paired; with none it holds at once. A
// failed ASSERT here returns from this helper only.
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

// The callback is installed after SendFile returns and ignores other send ids. It captures locals
// by reference, so it is cleared before returning; after a 20 s timeout the result stays false.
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
  // Files only, including hidden and system ones, sorted by name; directories are left out.
  return QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Every byte read is appended to FInput; a disconnect or socket error sets FClosed. The wait of up
// to 2 s ends on connection or failure, and tests then check Connected().
TRawClient::TRawClient(quint16 port, const QString& userName) : Key(lan::TLocalKey::Ephemeral()), FUserName(userName) {
  QObject::connect(&FSocket, &QTcpSocket::readyRead, [this] { FInput += FSocket.readAll(); });
  QObject::connect(&FSocket, &QTcpSocket::disconnected, [this] { FClosed = true; });
  QObject::connect(&FSocket, &QTcpSocket::errorOccurred, [this] { FClosed = true; });
  FSocket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  WaitUntil([this] { return Connected() || FClosed; }, 2000);
}

void TRawClient::WriteRaw(const QByteArray& bytes) {
  FSocket.write(bytes);
  FSocket.flush();
}

// Until Confirm creates FSealer the bytes go out plain; afterwards they are sealed into records
// first.
void TRawClient::Write(const QByteArray& bytes) {
  if (!FSealer) return WriteRaw(bytes);
  QByteArray records;
  FSealer->Seal(bytes.constData(), bytes.size(), records);
  WriteRaw(records);
}

namespace {

// The plain frames at the start of the input, and where they end.
qsizetype PlainFrames(const QByteArray& input, qsizetype end, QList<std::pair<lan::TFrameKind, QByteArray>>& frames) {
  qsizetype pos = 0;
  // Needs at least a header's worth of bytes; a header whose decode gives a non-empty result, or a
  // frame not yet complete, stops the scan. The result is the offset after the last whole frame,
  // so a header, a 10-byte payload and 3 more bytes return kHeaderBytes + 10.
  while (end - pos >= lan::kHeaderBytes) {
    lan::TFrameHeader header;
    if (!lan::DecodeFrameHeader(input.constData() + pos, header).isEmpty()) break;
    const qsizetype size = lan::kHeaderBytes + qsizetype(header.ByteLength);
    if (end - pos < size) break;
    frames.append({header.Kind, input.mid(pos + lan::kHeaderBytes, qsizetype(header.ByteLength))});
    pos += size;
  }
  return pos;
}

}  // namespace

// Re-parses all input on every call. Before Confirm FRecordsFrom is -1 and everything is scanned
// as plain frames; afterwards plain frames end at FRecordsFrom and the rest is opened as records
// with a new opener and reader, keeping control frames and refusing any stream that begins.
QList<std::pair<lan::TFrameKind, QByteArray>> TRawClient::Frames() {
  QList<std::pair<lan::TFrameKind, QByteArray>> frames;
  PlainFrames(FInput, FRecordsFrom >= 0 ? FRecordsFrom : FInput.size(), frames);
  if (FRecordsFrom < 0) return frames;
  lan::TFrameReader reader({1024, 1024});
  reader.OnControlFrame = [&](lan::TFrameKind kind, const QByteArray& payload) {
    frames.append({kind, payload});
    return true;
  };
  reader.OnStreamBegin = [](const QString&, qint64) { return false; };
  lan::TRecordOpener opener(FInboundKey);
  opener.Feed(FInput.constData() + FRecordsFrom, FInput.size() - FRecordsFrom,
              [&](const char* data, qint64 size) { return reader.Consume(data, size); });
  return frames;
}

// Each poll rebuilds the frame list and keeps the last payload of that kind, so a matching frame
// that arrived before this call also counts; a closed connection ends the wait early.
std::optional<QByteArray> TRawClient::WaitFrame(lan::TFrameKind kind, int timeoutMs) {
  std::optional<QByteArray> found;
  WaitUntil(
      [&] {
        for (const auto& [k, payload] : Frames()) {
          if (k == kind) found = payload;
        }
        return found.has_value() || FClosed;
      },
      timeoutMs);
  return found;
}

// After the handshake it sends a sealed, empty profile list and needs the server's profile frame
// in return.
bool TRawClient::Pair(const QString& password, const QUuid& managerId) {
  if (!Authenticate(password, managerId)) return false;
  Write(lan::EncodeControlFrame(lan::TFrameKind::Profiles, lan::EncodeProfiles({})));
  return WaitFrame(lan::TFrameKind::Profiles, 2000).has_value();
}

// Both payloads are kept because Share derives the session id from them; the Hello goes out plain.
bool TRawClient::Hello(const QUuid& managerId) {
  const lan::THello client{managerId, lan::NewNonce(), 1, Key->PublicKey(), FUserName, lan::kManagerText};
  FHelloPayload = lan::EncodeHello(client);
  WriteRaw(lan::EncodeControlFrame(lan::TFrameKind::Hello, FHelloPayload));
  const auto reply = WaitFrame(lan::TFrameKind::HelloReply, 2000);
  if (!reply) return false;
  FReplyPayload = *reply;
  return true;
}

// The channel lists the local, then the peer address, so the client's address comes first, as it
// does in TGuessingPeer, which passes peer then local. A missing Share reply or a Finish that
// yields no key returns false.
bool TRawClient::Share(const QString& password, int timeoutMs) {
  FParty = std::make_unique<lan::cpace::TParty>(lan::cpace::TParty::TRole::Initiator, password.toUtf8(),
                                                lan::PairingChannel(FSocket.localAddress(), FSocket.peerAddress()),
                                                lan::PairingSessionId(FHelloPayload, FReplyPayload));
  WriteRaw(lan::EncodeControlFrame(lan::TFrameKind::Share, FParty->Message()));
  const auto share = WaitFrame(lan::TFrameKind::Share, timeoutMs);
  if (!share) return false;
  const auto isk = FParty->Finish(*share);
  if (!isk) return false;
  FKeys = lan::DeriveSessionKeys(*isk);
  return true;
}

// Sends the initiator tag followed by a signature over InitiatorSigned, and accepts only a reply
// that begins with the responder tag. The plain frames received up to now mark where the server's
// records start; inbound bytes use the responder-to-initiator key, outbound the other one.
bool TRawClient::Confirm() {
  WriteRaw(lan::EncodeControlFrame(lan::TFrameKind::Confirm, FKeys.InitiatorTag + Key->Sign(FKeys.InitiatorSigned)));
  const auto confirm = WaitFrame(lan::TFrameKind::Confirm, 2000);
  if (!confirm || confirm->left(lan::kConfirmTagBytes) != FKeys.ResponderTag) return false;
  QList<std::pair<lan::TFrameKind, QByteArray>> frames;
  FRecordsFrom = PlainFrames(FInput, FInput.size(), frames);
  FInboundKey = FKeys.ResponderToInitiator;
  FSealer = std::make_unique<lan::TRecordSealer>(FKeys.InitiatorToResponder);
  return true;
}

bool TRawClient::Authenticate(const QString& password, const QUuid& managerId) {
  // Stops at the first step that fails.
  return Hello(managerId) && Share(password) && Confirm();
}
// One relayed connection; FromClient counts the bytes the client sent so far, which places FlipAt
// within each chunk.
struct TRelay::TPipe {
  std::unique_ptr<QTcpSocket> Client;
  QTcpSocket Server;
  qint64 FromClient = 0;
};

TRelay::TRelay(quint16 target) : FTarget(target) {
  // Port 0 takes a free port, which Port() reports.
  EXPECT_TRUE(FServer.listen(QHostAddress(QHostAddress::LocalHost), 0));
  QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* accepted = FServer.nextPendingConnection()) {
      auto pipe = std::make_unique<TPipe>();
      pipe->Client.reset(accepted);
      // The accepted socket is taken out of the server's ownership so that only the unique_ptr
      // deletes it.
      accepted->setParent(nullptr);
      TPipe* p = pipe.get();
      ++Connections;
      QObject::connect(p->Client.get(), &QTcpSocket::readyRead, [this, p] {
        QByteArray bytes = p->Client->readAll();
        // The flip hits when the offset falls inside this chunk: FlipAt 100, FromClient 80 and a
        // 50-byte chunk change index 20. A negative FlipAt never matches, since FromClient starts
        // at 0.
        if (FlipAt >= p->FromClient && FlipAt < p->FromClient + bytes.size()) {
          bytes[FlipAt - p->FromClient] = char(bytes[FlipAt - p->FromClient] ^ 0x20);
        }
        p->FromClient += bytes.size();
        Captured += bytes;
        p->Server.write(bytes);
      });
      QObject::connect(&p->Server, &QTcpSocket::readyRead, [this, p] {
        const QByteArray bytes = p->Server.readAll();
        Captured += bytes;
        p->Client->write(bytes);
      });
      // A close on either side is passed on to the other.
      QObject::connect(p->Client.get(), &QTcpSocket::disconnected, [p] { p->Server.disconnectFromHost(); });
      QObject::connect(&p->Server, &QTcpSocket::disconnected, [p] { p->Client->disconnectFromHost(); });
      p->Server.connectToHost(QHostAddress(QHostAddress::LocalHost), FTarget);
      FPipes.push_back(std::move(pipe));
    }
  });
}

// Removing every signal connection first keeps the lambdas, which hold this and the pipe, from
// running while the members are destroyed.
TRelay::~TRelay() {
  for (auto& pipe : FPipes) {
    pipe->Client->disconnect();
    pipe->Server.disconnect();
  }
}

quint16 TRelay::Port() const { return FServer.serverPort(); }

bool TRawClient::WaitClosed(int timeoutMs) {
  return WaitUntil([this] { return FClosed; }, timeoutMs);
}

struct TGuessingPeer::TSession {
  std::unique_ptr<QTcpSocket> Socket;
  QByteArray Input;
  QByteArray HelloPayload;
  QByteArray ReplyPayload;
  lan::TSessionKeys Keys;
};

// One server per port, each on a free loopback port. Sessions only ever parse plain frames, and
// consumed bytes are removed from Input so each frame is handled once.
TGuessingPeer::TGuessingPeer(int ports, const QString& guess, const QString& userName)
    : FGuess(guess), FUserName(userName) {
  for (int i = 0; i < ports; ++i) {
    auto server = std::make_unique<QTcpServer>();
    EXPECT_TRUE(server->listen(QHostAddress(QHostAddress::LocalHost), 0));
    QTcpServer* listening = server.get();
    QObject::connect(listening, &QTcpServer::newConnection, [this, listening] {
      while (QTcpSocket* accepted = listening->nextPendingConnection()) {
        auto session = std::make_unique<TSession>();
        session->Socket.reset(accepted);
        accepted->setParent(nullptr);
        TSession* p = session.get();
        QObject::connect(accepted, &QTcpSocket::readyRead, [this, p] {
          p->Input += p->Socket->readAll();
          QList<std::pair<lan::TFrameKind, QByteArray>> frames;
          p->Input.remove(0, PlainFrames(p->Input, p->Input.size(), frames));
          for (const auto& [kind, payload] : frames) {
            if (kind == lan::TFrameKind::Hello) {
              p->HelloPayload = payload;
              // An empty ClaimedKey gives a new ephemeral key for each Hello, and the new UUID
              // makes each connection look like another device.
              const QByteArray key = ClaimedKey.isEmpty() ? lan::TLocalKey::Ephemeral()->PublicKey() : ClaimedKey;
              p->ReplyPayload =
                  lan::EncodeHello({QUuid::createUuid(), lan::NewNonce(), 1, key, FUserName, lan::kManagerText});
              p->Socket->write(lan::EncodeControlFrame(lan::TFrameKind::HelloReply, p->ReplyPayload));
            } else if (kind == lan::TFrameKind::Share) {
              if (OnShare) OnShare();
              // As responder with its guess, over the same channel and session id the client used;
              // keys are derived only when Finish succeeds, and its own Share is sent either way.
              lan::cpace::TParty party(lan::cpace::TParty::TRole::Responder, FGuess.toUtf8(),
                                       lan::PairingChannel(p->Socket->peerAddress(), p->Socket->localAddress()),
                                       lan::PairingSessionId(p->HelloPayload, p->ReplyPayload));
              const auto isk = party.Finish(payload);
              if (isk) p->Keys = lan::DeriveSessionKeys(*isk);
              p->Socket->write(lan::EncodeControlFrame(lan::TFrameKind::Share, party.Message()));
            } else if (kind == lan::TFrameKind::Confirm) {
              ++Confirmations;  // the tag tells whether the guess was right
              p->Socket->write(lan::EncodeControlFrame(lan::TFrameKind::Refused, "wrong password"));
              p->Socket->disconnectFromHost();
            }
          }
        });
        FSessions.push_back(std::move(session));
      }
    });
    FServers.push_back(std::move(server));
  }
}

TGuessingPeer::~TGuessingPeer() {
  // Drops the sessions' signal connections before the sockets and this object go away.
  for (auto& session : FSessions) session->Socket->disconnect();
}

QList<quint16> TGuessingPeer::Ports() const {
  QList<quint16> ports;
  for (const auto& server : FServers) ports << server->serverPort();
  return ports;
}

void TGuessingPeer::Announce(quint16 discoveryPort, int count) {
  QUdpSocket socket;
  for (int i = 0; i < count; ++i) {
    // Ports are used in turn: three servers and count 5 announce on servers 0, 1, 2, 0, 1, each
    // under a new identifier.
    const quint16 port = FServers[size_t(i) % FServers.size()]->serverPort();
    socket.writeDatagram(lan::EncodeDatagram({lan::TDatagramKind::Announce, lan::kVersion, QUuid::createUuid(), port,
                                              lan::kManagerText}),
                         QHostAddress(QHostAddress::LocalHost), discoveryPort);
  }
}

}  // namespace velloran::test
