#pragma once
// The tethering manager: finds other managers by UDP discovery, pairs with those whose
// text is "Velloran" over an authenticated, encrypted TCP session, and keeps the list of
// their profiles. Each paired manager's long-term key is checked against the key pinned
// to the name it is seen by (trust on first use; see peerpins.h); failed pairings are
// throttled whichever side started them (pairingthrottle.h). The managers one discovery
// found are paired pinned devices first and the others one at a time after them, none
// after the first failure, and none while too many pairings failed lately. Runs on the
// thread that owns it (the UI thread); every event is delivered there from the event
// loop, never from inside a call of this class.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "datagramgate.h"
#include "lanscope.h"
#include "lansettings.h"
#include "pairingthrottle.h"
#include "peerpins.h"
#include "tetheringtypes.h"

class QTcpServer;
class QUdpSocket;

namespace velloran {

class TLanConnection;
class TTetheringAppProfile;
struct TLanIdentity;

namespace lan {
class TLocalKey;
}

class TTetheringManager : public QObject {
 public:
  explicit TTetheringManager(TLanSettings settings = {}, QObject* parent = nullptr);
  ~TTetheringManager() override;
  TTetheringManager(const TTetheringManager&) = delete;
  TTetheringManager& operator=(const TTetheringManager&) = delete;

  // "Velloran" unless changed; peers pair only with that text.
  QString Text() const { return FText; }
  void SetText(const QString& text) { FText = text; }
  QUuid Identifier() const { return FIdentifier; }
  // The user name peers pin this installation's key to.
  QString UserName() const { return FUserName; }
  void SetUserName(const QString& name) { FUserName = name; }
  // Takes the long-term key and the pinned peers from the data folder (making the key on
  // first use). Until then, or when the key file cannot be used, the key lasts for this
  // run; the pins load all the same (see TPeerPins for a damaged list). False with what
  // happened in error when anything was wrong.
  bool SetDataFolder(const QString& folder, QString* error = nullptr);
  QByteArray PublicKey() const;
  QString Fingerprint() const;
  const TLanSettings& Settings() const { return FSettings; }
  // The password of the pairings started from now on; paired sessions stay.
  void SetPassword(const QString& password) { FSettings.Password = password; }
  // The monotonic milliseconds the pairing throttle counts in (tests move it on).
  void SetClock(std::function<qint64()> clock) { FNow = std::move(clock); }
  const TLanScope& Scope() const { return FScope; }

  bool Enabled() const { return FEnabled; }
  // Enabling opens the TCP listener and the discovery port; false when the listener
  // cannot be opened. Disabling ends every session (peers see a shutdown).
  bool SetEnabled(bool enabled);
  quint16 TcpPort() const;
  // The discovery port this instance answers on; 0 when none of the range was free.
  quint16 DiscoveryPort() const;

  // Managers paired now, in pairing order.
  TTetheringManagerInfoList PairedManagers() const;
  // Ends the session with that manager; no shutdown event for it here.
  void UnPairManager(const TTetheringManagerInfo& manager);
  // Sends probes and collects answers for timeoutMs (the setting when negative), then
  // raises OnEndManagersDiscovery with every manager that answered, whatever its text.
  void DiscoverManagers(int timeoutMs = -1);
  // Starts pairing; success raises OnEndProfilesDiscovery, failure OnPairingFailed.
  // Managers whose text is not "Velloran" are refused at once (OnPairingFailed). A
  // manager the last discovery found is paired as part of it (see the top).
  void PairManager(const TTetheringManagerInfo& manager);
  // The profiles of the paired managers, in pairing order.
  TTetheringProfileInfoList RemoteProfiles() const;
  // The session's address of a paired manager, for the profile's transfers.
  const TTetheringManagerInfo* PairedManager(const QUuid& managerId) const;

  std::function<void(TTetheringManager& Sender, const TTetheringManagerInfoList& RemoteManagers)>
      OnEndManagersDiscovery;
  std::function<void(TTetheringManager& Sender, const TTetheringProfileInfoList& RemoteProfiles)>
      OnEndProfilesDiscovery;
  // Asked when pairing with a remote manager; Password holds the setting's answer and
  // the handler may change it.
  std::function<void(TTetheringManager& Sender, const QString& ARemoteIdentifier, QString& Password)>
      OnRequestManagerPassword;
  // A paired manager shut down, unpaired us or dropped off the network.
  std::function<void(TTetheringManager& Sender, const TTetheringManagerInfo& Manager)> OnRemoteManagerShutdown;
  // Manager holds the user name and key the device announced, once it did.
  std::function<void(TTetheringManager& Sender, const TTetheringManagerInfo& Manager, const QString& Reason)>
      OnPairingFailed;
  // What the window says for OnPairingFailed; empty for a failure OnPairingsHeld told of,
  // or for a device a discovery left untried.
  static QString FailedOutgoingPairingNotice(const TTetheringManagerInfo& manager, const QString& reason);
  // Too many pairings failed lately: pairings with devices not paired before wait.
  // Raised once until pairings fail less, naming the first device held.
  std::function<void(TTetheringManager& Sender, const TTetheringManagerInfo& Manager)> OnPairingsHeld;
  static QString HeldPairingsNotice(const TTetheringManagerInfo& manager);
  // Reasons of OnPairingFailed for pairings a discovery did not try.
  static const QString kHeldReason;
  static const QString kNotTriedReason;
  static const QString kKeyHeldReason;
  // A device failed to pair with us: raised once per burst of failures from an address.
  std::function<void(TTetheringManager& Sender, const QHostAddress& Address)> OnPairingAttemptFailed;
  // What the window says for OnPairingAttemptFailed.
  static QString FailedPairingNotice(const QHostAddress& address);

  // For the profiles of this manager.
  void RegisterProfile(TTetheringAppProfile* profile);
  void UnregisterProfile(TTetheringAppProfile* profile);
  void ProfilesChanged();
  // The identity that connections of this manager use.
  TLanIdentity ConnectionIdentity();

 private:
  struct TSession {
    TLanConnection* Connection = nullptr;
    TTetheringManagerInfo Manager;
    TTetheringProfileInfoList Profiles;
    quint64 Order = 0;
  };

  bool OpenDiscoverySocket();
  void ReadDatagrams();
  void SendDatagram(const QByteArray& datagram, const QHostAddress& address, quint16 port);
  void FinishDiscovery();
  void AcceptConnections();
  bool MakeRoomFor(const QHostAddress& address);
  bool DropOldestPairing(const std::function<bool(TLanConnection*)>& among);
  void LimitHandshakeTime(TLanConnection* connection);
  bool MayAnswerProbe(const QHostAddress& address);
  bool AlreadyPairing(const TTetheringManagerInfo& manager) const;
  void LimitPairingTime(TLanConnection* connection);
  void PostProfilesChanged();
  void WatchIncoming(TLanConnection* connection);
  void WatchPairing(TLanConnection* connection, const TTetheringManagerInfo& manager);
  bool ReceiveProfiles(TLanConnection* connection, const QByteArray& payload);
  void RegisterSession(TLanConnection* connection, TTetheringProfileInfoList profiles);
  void SessionClosed(TLanConnection* connection);
  QByteArray LocalProfilesPayload() const;
  void Post(std::function<void()> event);
  void Drop(TLanConnection* connection);
  qint64 Now() const { return FNow(); }
  qint64 AdmitPairing(TLanConnection& connection);
  void PairingFinished(TLanConnection& connection, bool ok);
  enum class TTurn { Go, Hold, Closed };
  TTurn DiscoveryTurn(TLanConnection& connection);
  void PostDiscoveryTurns();
  void TellHeld(TLanConnection& connection);
  TTetheringManagerInfo Announced(const TLanConnection& connection, TTetheringManagerInfo manager) const;

  TLanSettings FSettings;
  TLanScope FScope;
  QString FText;
  QUuid FIdentifier;
  QString FUserName;
  std::shared_ptr<const lan::TLocalKey> FKey;
  lan::TPeerPins FPins;
  lan::TPairingThrottle FThrottle;
  QElapsedTimer FClock;
  std::function<qint64()> FNow;
  // Attempts the throttle admitted, until their end.
  QHash<const TLanConnection*, lan::TPairingAttempt> FAdmitted;
  // OnPairingsHeld was raised since the throttle's budget was last spent.
  bool FHeldTold = false;
  bool FEnabled = false;
  QTcpServer* FServer = nullptr;
  QUdpSocket* FDiscovery = nullptr;
  QTimer FDiscoveryTimer;
  TTetheringManagerInfoList FFound;
  std::map<QUuid, TSession> FSessions;
  quint64 FNextOrder = 0;
  QList<TTetheringAppProfile*> FProfiles;
  // Accepted connections not yet a session or a transfer (pairing, or idle), oldest first.
  QList<TLanConnection*> FUnrouted;
  // Outgoing connections still pairing, with the manager each one is meant for.
  enum class TStage { Connecting, Held, Admitted };
  struct TPairing {
    TTetheringManagerInfo Manager;
    quint64 Order = 0;
    quint64 Round = 0;  // the discovery it is part of; 0 for none
    TStage Stage = TStage::Connecting;
    bool Pinned = false;
    quint64 Timer = 0;  // the pairing time limit armed last
  };
  QHash<TLanConnection*, TPairing> FPairing;
  quint64 FNextPairing = 0;
  // The discovery whose managers PairManager pairs as part of it, and whether one of its
  // pairings failed.
  quint64 FRound = 0;
  QSet<QUuid> FRoundManagers;
  bool FRoundFailed = false;
  bool FTurnsPending = false;
  // Probes answered per source address in the current one-second window.
  struct TAnswerWindow {
    qint64 StartMs = 0;
    int Count = 0;
  };
  QHash<QHostAddress, TAnswerWindow> FAnswers;  // timed by FClock
  lan::TDatagramGate FProbeGate;
  bool FReadsPaused = false;  // reads spent: the socket waits for the next second
  // An OnEndProfilesDiscovery is queued; later changes ride on it.
  bool FProfilesEventPending = false;
};

}  // namespace velloran
