#pragma once
// A small HTTP/1.1 server for tests that read media over the network. It
// listens on 127.0.0.1 only, answers one request per connection
// ("Connection: close"), and can misbehave per path the ways real servers do.
// Every wait a connection makes ends when the server is destroyed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velloran::testing {

class TTestHttpServer {
 public:
  enum class Mode {
    Normal,              // 200 with Content-Length; "Range: bytes=" gets 206, so clients can seek
    NoLength,            // 200 without Content-Length or ranges; the end of the body is the close
    StallBeforeHeaders,  // reads the request, sends nothing for stallTime, closes
    StallMidBody,        // as Normal up to file offset stallAfter, then silent for stallTime, closes
    Refuse,              // reads the request and closes without a reply
    Reset,               // as Normal up to file offset stallAfter, then resets the connection (RST)
    SlowDrip,            // as Normal, paced at bytesPerSecond
    Garbage,             // garbageBytes of pseudo-random bytes instead of a reply
    IcyStream,           // the body looped endlessly as an ICY radio stream, up to icyByteCap
    NoRange,             // 200 with Content-Length, the whole body whatever Range asks: cannot seek
    CutOff,              // as Normal up to file offset stallAfter, then closes: the body ends short
    Forbidden,           // 403 Forbidden, whatever is registered
  };

  struct Behaviour {
    Mode mode = Mode::Normal;
    std::chrono::milliseconds stallTime{60000};
    uint64_t stallAfter = 0;
    uint64_t bytesPerSecond = 64 * 1024;
    uint64_t garbageBytes = 4096;
    // IcyStream: with "Icy-MetaData: 1" in the request the reply carries
    // icy-metaint and a "StreamTitle='...';" block after every icyMetaInt body
    // bytes, the titles taken in turn. icy-name and icy-genre are always sent.
    uint32_t icyMetaInt = 8192;
    std::string icyName = "Velloran Test Radio";
    std::string icyGenre = "Test Tones";
    std::vector<std::string> icyTitles = {"Tone One", "Tone Two"};
    uint64_t icyByteCap = 4 * 1024 * 1024;  // body bytes, not counting metadata
    // IcyStream: silence before the reply, then icyBurstBytes at once and the rest paced at
    // icyBytesPerSecond, as a radio server sends in real time (0: as fast as it is read).
    std::chrono::milliseconds icyReplyDelay{0};
    uint64_t icyBurstBytes = 0;
    uint64_t icyBytesPerSecond = 0;
  };

  // Paths registered without a behaviour of their own get `defaultBehaviour`
  // (Normal when not given).
  TTestHttpServer();
  explicit TTestHttpServer(Behaviour defaultBehaviour);
  TTestHttpServer(const TTestHttpServer&) = delete;
  TTestHttpServer& operator=(const TTestHttpServer&) = delete;
  // Stops accepting, ends every connection and joins all threads.
  ~TTestHttpServer();

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  // Serves the file's bytes (read now; throws if it cannot be read) or the
  // given bytes at `path`, with the server's default behaviour or `behaviour`.
  // Paths not registered get 404. Registering again replaces the entry.
  void AddFile(const std::string& path, const std::string& file);
  void AddFile(const std::string& path, const std::string& file, const Behaviour& behaviour);
  void AddBytes(const std::string& path, std::string bytes);
  void AddBytes(const std::string& path, std::string bytes, const Behaviour& behaviour);

  // Requests seen for `path` (query string ignored), registered or not.
  int RequestCount(const std::string& path) const;
  // Headers of the last request for `path`, keyed by lower-case name.
  std::map<std::string, std::string> LastRequestHeaders(const std::string& path) const;

  // Connections sitting in a StallBeforeHeaders or StallMidBody stall now.
  int ActiveStalls() const { return activeStalls_; }

  // A port on 127.0.0.1 that nothing listens on: connecting is refused.
  // (Another process could take it meanwhile; unlikely within one test.)
  static uint16_t RefusingPort();

 private:
  struct Entry {
    std::shared_ptr<const std::string> body;
    std::string contentType;
    std::optional<Behaviour> behaviour;
  };
  struct PathStats {
    int requests = 0;
    std::map<std::string, std::string> lastHeaders;
  };
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  class Session;

  void Register(const std::string& path, std::shared_ptr<const std::string> body, std::optional<Behaviour> behaviour);
  // Counts the request and returns what to serve; a null body means 404.
  std::pair<Entry, Behaviour> Lookup(const std::string& path, const std::map<std::string, std::string>& headers);
  void AcceptLoop();
  void ReapFinished();

  Behaviour default_;
  int listenFd_ = -1;
  int wakeRead_ = -1;  // readable once the server stops
  int wakeWrite_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> activeStalls_{0};

  mutable std::mutex mutex_;  // guards entries_ and stats_
  std::map<std::string, Entry> entries_;
  std::map<std::string, PathStats> stats_;

  std::list<Connection> connections_;  // touched by the accept thread, then the destructor
  std::thread acceptThread_;
};

}  // namespace velloran::testing
