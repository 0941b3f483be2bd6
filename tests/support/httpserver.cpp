/*
 * Runs a loopback HTTP/1.1 server for tests that serves registered bodies under a per-path
 * behaviour, as normal or ranged replies, stalls, resets, cut-offs, slow drips, replies without
 * range or length headers, garbage, refusals and ICY streams with metadata. The constructor binds
 * a kernel-chosen port and starts an accept thread, and each accepted connection gets its own
 * thread running a Session. A Session reads one request and calls Lookup, which records stats and
 * copies out the entry and behaviour under the mutex, then answers and closes. Bodies are shared
 * through shared_ptr, so re-registering a path does not free a body that is still being sent.
 * Every wait also polls a wake pipe, so the destructor can stop all threads by setting stopping_
 * and writing one byte.
 */
#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace velloran::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Hard limits that keep a forgotten client from holding a thread forever.
constexpr auto kConnectionLifetime = std::chrono::minutes(2);
// The whole request head must arrive within 10 s of starting to read it.
constexpr auto kRequestTimeout = std::chrono::seconds(10);
// How long CloseGracefully waits for the client to close after the reply.
constexpr auto kDrainTimeout = std::chrono::seconds(2);
// Checked before each read, so a head can grow past this by up to one 2048-byte read before the
// session gives up.
constexpr size_t kMaxRequestBytes = 16 * 1024;
// Once 64 sessions are still running, new connections are closed as soon as they are accepted.
constexpr int kMaxLiveConnections = 64;
// After this many accepts the accept loop ends, and no further connections are served.
constexpr int kMaxConnections = 10000;

// Reads errno when it throws, so it must be called right after the failing call.
[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) ThrowErrno("fcntl");
}

std::string Lower(std::string text) {
  // The unsigned char cast keeps tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Trims spaces and tabs only. An all-blank string becomes empty.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Matches by case-sensitive suffix, and any unknown extension gets application/octet-stream.
std::string ContentType(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".mp4", "video/mp4"}, {".mkv", "video/x-matroska"}, {".avi", "video/x-msvideo"},
      {".aac", "audio/aac"}, {".mp3", "audio/mpeg"},       {".srt", "application/x-subrip"}};
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

// splitmix64, for reproducible garbage.
uint64_t NextRandom(uint64_t& state) {
  // Each call advances state, so the same seed always yields the same sequence.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Request {
  std::string method;
  std::string path;
  // ReadRequest trims and lower-cases names. When a header repeats, the last value wins.
  std::map<std::string, std::string> headers;  // lower-case names
};

// [first, last) of the body to send; `partial` when a Range asked for it.
struct Span {
  uint64_t first = 0;
  uint64_t last = 0;
  bool partial = false;
  // Set when the range starts at or past the end. ServeRanged answers 416 for it.
  bool unsatisfiable = false;
};

// Understands one "bytes=A-", "bytes=A-B" or "bytes=-N" range; anything else
// is served whole, as HTTP allows.
Span ResolveRange(const Request& request, uint64_t size) {
  // Starts as the whole body with partial false, and is returned unchanged for any Range it does
  // not understand.
  Span span{.first = 0, .last = size};
  const auto it = request.headers.find("range");
  if (it == request.headers.end()) return span;
  const std::string value = Trim(it->second);
  // A request for several ranges is served whole.
  if (!value.starts_with("bytes=") || value.find(',') != std::string::npos) return span;
  const std::string spec = value.substr(6);
  const size_t dash = spec.find('-');
  if (dash == std::string::npos) return span;
  const std::string a = Trim(spec.substr(0, dash));
  const std::string b = Trim(spec.substr(dash + 1));
  const auto number = [](const std::string& s, uint64_t& out) {
    const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be digits, so "" or "12x" makes the range ignored.
    return !s.empty() && err == std::errc() && end == s.data() + s.size();
  };
  uint64_t first = 0;
  uint64_t last = 0;
  // Suffix form: on a 1000-byte body "-200" gives [800, 1000), and "-5000" gives the whole body
  // marked partial. "-0" puts first at 1000, which is unsatisfiable.
  if (a.empty()) {
    if (!number(b, last)) return span;
    first = size - std::min(last, size);
    last = size;
  } else {
    if (!number(a, first)) return span;
    if (b.empty()) {
      last = size;
    } else {
      // The inclusive end B becomes exclusive and is clipped: on 1000 bytes, "100-199" gives [100,
      // 200) and "900-5000" gives [900, 1000). A B below A is served whole.
      if (!number(b, last) || last < first) return span;
      last = std::min(last + 1, size);
    }
  }
  span.partial = true;
  // "1000-" on a 1000-byte body is unsatisfiable, and so is any range on an empty body.
  if (first >= size) {
    span.unsatisfiable = true;
    return span;
  }
  span.first = first;
  span.last = last;
  return span;
}

}  // namespace

// One accepted connection: reads the request and answers it as the path's
// behaviour says. Every wait polls the server's wake pipe as well.
class TTestHttpServer::Session {
 public:
  // The deadline is fixed here. Every later wait in the session is capped by it, 2 minutes in all.
  Session(TTestHttpServer& server, int fd) : server_(server), fd_(fd), deadline_(Clock::now() + kConnectionLifetime) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // ResetConnection sets fd_ to -1, so the socket is not closed twice.
  ~Session() {
    if (fd_ >= 0) close(fd_);
  }

  // Serves exactly one request per connection. Every header sent through Head says Connection:
  // close.
  void Run() {
    Request request;
    if (!ReadRequest(request)) return;
    const auto [entry, behaviour] = server_.Lookup(request.path, request.headers);
    // A null body means the path was never registered. Lookup has still counted the request.
    if (!entry.body) {
      Reply("404 Not Found", "text/plain", "not found\n");
      CloseGracefully();
      return;
    }
    const std::string& body = *entry.body;
    switch (behaviour.mode) {
      case Mode::Normal:
      case Mode::StallMidBody:
      case Mode::Reset:
      case Mode::SlowDrip:
      case Mode::CutOff: ServeRanged(request, entry, behaviour); return;
      // Plain 200 with no Accept-Ranges, ignoring any Range header. HEAD gets the headers only.
      case Mode::NoRange:
        if (SendAll(Head("200 OK",
                         {{"Content-Type", entry.contentType}, {"Content-Length", std::to_string(body.size())}})) &&
            request.method != "HEAD") {
          SendAll(body);
        }
        CloseGracefully();
        return;
      // Sends no Content-Length, so only the close marks the end of the body.
      case Mode::NoLength:
        if (SendAll(Head("200 OK", {{"Content-Type", entry.contentType}})) && request.method != "HEAD") {
          SendAll(body);
        }
        CloseGracefully();
        return;
      // Stays silent for stallTime, or until the client or the server stops. The destructor then
      // closes without any reply.
      case Mode::StallBeforeHeaders: Stall(behaviour.stallTime); return;
      // Closes right after reading the request, without a reply.
      case Mode::Refuse: return;
      case Mode::Forbidden:
        Reply("403 Forbidden", "text/plain", "forbidden\n");
        CloseGracefully();
        return;
      case Mode::Garbage:
        SendGarbage(behaviour.garbageBytes);
        CloseGracefully();
        return;
      case Mode::IcyStream:
        ServeIcy(request, entry, behaviour);
        CloseGracefully();
        return;
    }
  }

 private:
  enum class Ready { Yes, Stopped, TimedOut, Failed };

  // Waits for `events` on the socket until `until`, the session deadline or
  // the server stopping, whichever is first.
  Ready Wait(short events, Clock::time_point until) {
    until = std::min(until, deadline_);
    for (;;) {
      if (server_.stopping_) return Ready::Stopped;
      // Rounding up keeps a remaining fraction of a millisecond from counting as a timeout.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return Ready::TimedOut;
      pollfd fds[2] = {{fd_, events, 0}, {server_.wakeRead_, POLLIN, 0}};
      // Each poll lasts at most 1 s, so stopping_ is checked again at least once a second.
      const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
      if (n < 0 && errno != EINTR) return Ready::Failed;
      if (n <= 0) continue;
      // The wake byte is never read, so once the destructor writes it, every later poll in every
      // session sees it.
      if ((fds[1].revents & POLLIN) != 0) return Ready::Stopped;
      // Errors and hang-ups count as ready, so the recv or send that follows reports them.
      if ((fds[0].revents & (events | POLLERR | POLLHUP)) != 0) return Ready::Yes;
    }
  }

  bool ReadRequest(Request& request) {
    std::string text;
    const auto until = Clock::now() + kRequestTimeout;
    size_t end = std::string::npos;
    while ((end = text.find("\r\n\r\n")) == std::string::npos) {
      if (text.size() > kMaxRequestBytes || Wait(POLLIN, until) != Ready::Yes) return false;
      char buffer[2048];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return false;
      if (n < 0) {
        // The socket is non-blocking, so a spurious wake-up just loops back to Wait.
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    // Keeps the text up to the CRLF that ends the last header line. Any body bytes after the blank
    // line are dropped.
    text.resize(end + 2);

    size_t at = text.find("\r\n");
    const std::string line = text.substr(0, at);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    // The request line needs two spaces, as in "GET /a.mp4 HTTP/1.1", or the session ends with no
    // reply.
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    request.method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // The query is dropped, so "/a.mp4?x=1" looks up "/a.mp4".
    request.path = target.substr(0, target.find('?'));
    for (at += 2; at < text.size();) {
      const size_t next = text.find("\r\n", at);
      const std::string header = text.substr(at, next - at);
      at = next + 2;
      const size_t colon = header.find(':');
      // Header lines without a colon are skipped.
      if (colon == std::string::npos) continue;
      request.headers[Lower(Trim(header.substr(0, colon)))] = Trim(header.substr(colon + 1));
    }
    return true;
  }

  bool SendAll(const char* data, size_t size) {
    while (size > 0) {
      // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE in
      // the test process.
      const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Only EAGAIN waits for room, up to the session deadline. Any other error, a stop or a
        // timeout returns false.
        if (errno != EAGAIN || Wait(POLLOUT, deadline_) != Ready::Yes) return false;
        continue;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool SendAll(const std::string& data) { return SendAll(data.data(), data.size()); }

  // Sits out `length` unless the server stops or the client goes away;
  // true when the whole time passed.
  bool Pause(Clock::duration length) {
    const auto until = Clock::now() + length;
    for (;;) {
      switch (Wait(POLLIN, until)) {
        case Ready::TimedOut: return true;
        case Ready::Stopped:
        case Ready::Failed: return false;
        case Ready::Yes: break;
      }
      char buffer[512];
      // Reads and discards anything the client sends, so incoming data does not cut the pause
      // short. Only a close, an error or a stop does.
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    }
  }

  void Stall(std::chrono::milliseconds length) {
    // Tests can watch this counter while a session stalls. It is decremented however the pause
    // ends.
    ++server_.activeStalls_;
    Pause(length);
    --server_.activeStalls_;
  }

  std::string Head(const std::string& status, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = "HTTP/1.1 " + status + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    return head + "Connection: close\r\n\r\n";
  }

  void Reply(const std::string& status, const std::string& type, const std::string& body) {
    SendAll(Head(status, {{"Content-Type", type}, {"Content-Length", std::to_string(body.size())}}) + body);
  }

  // Half-closes, then waits briefly for the client to close first, so unread
  // request bytes do not turn the close into a reset that drops the reply.
  void CloseGracefully() {
    // Sends FIN after the reply. Pause then discards the client's remaining bytes until it closes
    // or 2 s pass.
    shutdown(fd_, SHUT_WR);
    Pause(kDrainTimeout);
  }

  // Lets the kernel hand over what was sent, then closes with a reset.
  void ResetConnection() {
    const auto until = Clock::now() + std::chrono::seconds(1);
    int pending = 0;
    // SIOCOUTQ gives the bytes still unsent in the socket queue. Waiting up to 1 s for it to empty
    // makes the client get the data before the reset.
    while (ioctl(fd_, SIOCOUTQ, &pending) == 0 && pending > 0 && Clock::now() < until && !server_.stopping_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SO_LINGER with a zero timeout makes close send a reset instead of a FIN.
    const linger hard{.l_onoff = 1, .l_linger = 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd_);
    fd_ = -1;
  }

  void ServeRanged(const Request& request, const Entry& entry, const Behaviour& behaviour) {
    const std::string& body = *entry.body;
    const Span span = ResolveRange(request, body.size());
    if (span.unsatisfiable) {
      SendAll(Head("416 Range Not Satisfiable",
                   {{"Content-Range", "bytes */" + std::to_string(body.size())}, {"Content-Length", "0"}}));
      CloseGracefully();
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", entry.contentType},
        {"Content-Length", std::to_string(span.last - span.first)},
        {"Accept-Ranges", "bytes"}};
    if (span.partial) {
      // The end is inclusive: the span [100, 200) of 1000 bytes gives "bytes 100-199/1000".
      headers.emplace_back("Content-Range", "bytes " + std::to_string(span.first) + "-" +
                                                std::to_string(span.last - 1) + "/" + std::to_string(body.size()));
    }
    if (!SendAll(Head(span.partial ? "206 Partial Content" : "200 OK", headers))) return;
    if (request.method == "HEAD") {
      CloseGracefully();
      return;
    }

    const bool cutShort =
        behaviour.mode == Mode::StallMidBody || behaviour.mode == Mode::Reset || behaviour.mode == Mode::CutOff;
    // stallAfter is an absolute body offset clamped into the span. With [100, 200) and stallAfter
    // 150, bytes 100 to 149 go out. A value at or past 200 sends the whole span, so no stall or
    // reset follows.
    const uint64_t stop = cutShort ? std::clamp(behaviour.stallAfter, span.first, span.last) : span.last;
    const char* data = body.data();
    bool sent = true;
    if (behaviour.mode == Mode::SlowDrip) {
      // Rates of 0 become 1 byte per second, so Drip never divides by zero.
      sent = Drip(data + span.first, stop - span.first, std::max<uint64_t>(behaviour.bytesPerSecond, 1));
    } else {
      sent = SendAll(data + span.first, stop - span.first);
    }
    if (!sent) return;
    // CutOff takes neither branch. It closes gracefully after the short body, so the client sees
    // the end before Content-Length is met.
    if (behaviour.mode == Mode::StallMidBody && stop < span.last) {
      Stall(behaviour.stallTime);
      return;
    }
    if (behaviour.mode == Mode::Reset && stop < span.last) {
      ResetConnection();
      return;
    }
    CloseGracefully();
  }

  // Sends in small slices, each no earlier than the rate allows.
  bool Drip(const char* data, uint64_t size, uint64_t bytesPerSecond) {
    // About 50 slices a second: at 10000 B/s each slice is 200 bytes, due 20 ms after the one
    // before.
    const uint64_t slice = std::max<uint64_t>(bytesPerSecond / 50, 1);
    const auto start = Clock::now();
    for (uint64_t done = 0; done < size;) {
      // Due times are measured from the start, not from the last send, so delays in sending do not
      // add up.
      const auto due = start + std::chrono::microseconds(done * 1000000 / bytesPerSecond);
      if (const auto now = Clock::now(); now < due && !Pause(due - now)) return false;
      const uint64_t n = std::min(slice, size - done);
      if (!SendAll(data + done, n)) return false;
      done += n;
    }
    return true;
  }

  void SendGarbage(uint64_t bytes) {
    std::string noise(bytes, '\0');
    uint64_t state = 0x5EED;
    // Fills eight bytes per random word, low byte first, and cuts the last word short when bytes
    // is not a multiple of eight. The fixed seed gives the same noise every time.
    for (size_t i = 0; i < noise.size(); i += 8) {
      const uint64_t word = NextRandom(state);
      for (size_t k = 0; k < 8 && i + k < noise.size(); ++k) noise[i + k] = static_cast<char>(word >> (8 * k));
    }
    SendAll(noise);
  }

  void ServeIcy(const Request& request, const Entry& entry, const Behaviour& behaviour) {
    const auto it = request.headers.find("icy-metadata");
    // Metadata goes out only when the client sent "Icy-MetaData: 1" and the behaviour sets a
    // positive interval.
    const bool withMeta = it != request.headers.end() && it->second == "1" && behaviour.icyMetaInt > 0;
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", entry.contentType}, {"icy-name", behaviour.icyName}, {"icy-genre", behaviour.icyGenre}};
    if (withMeta) headers.emplace_back("icy-metaint", std::to_string(behaviour.icyMetaInt));
    // The delay comes before the headers, and a stop or client close during it ends the session.
    if (behaviour.icyReplyDelay.count() > 0 && !Pause(behaviour.icyReplyDelay)) return;
    if (!SendAll(Head("200 OK", headers)) || request.method == "HEAD") return;

    const std::string& body = *entry.body;
    // An empty body sends headers only, and the offset modulo below never divides by zero.
    if (body.empty()) return;
    uint64_t sent = 0;
    uint64_t sinceMeta = 0;
    size_t offset = 0;
    size_t block = 0;
    const auto start = Clock::now();
    const uint64_t rate = behaviour.icyBytesPerSecond;
    // Repeats the body cyclically until icyByteCap audio bytes have gone out. Metadata blocks are
    // not counted.
    while (sent < behaviour.icyByteCap) {
      uint64_t n = std::min<uint64_t>(behaviour.icyByteCap - sent, body.size() - offset);
      // A chunk never crosses a metadata point, so a block follows exactly every icyMetaInt audio
      // bytes.
      if (withMeta) n = std::min<uint64_t>(n, behaviour.icyMetaInt - sinceMeta);
      // The first icyBurstBytes go out at full speed. After that, slices of rate/50 are due by the
      // bytes beyond the burst: with a 1000-byte burst at 5000 B/s, byte 2000 is due 200 ms after
      // start.
      if (rate > 0 && sent >= behaviour.icyBurstBytes) {
        n = std::min<uint64_t>(n, std::max<uint64_t>(rate / 50, 1));
        const auto due = start + std::chrono::microseconds((sent - behaviour.icyBurstBytes) * 1000000 / rate);
        if (const auto now = Clock::now(); now < due && !Pause(due - now)) return;
      }
      if (!SendAll(body.data() + offset, n)) return;
      sent += n;
      sinceMeta += n;
      offset = (offset + n) % body.size();
      if (withMeta && sinceMeta == behaviour.icyMetaInt) {
        if (!SendAll(MetadataBlock(behaviour, block++))) return;
        sinceMeta = 0;
      }
    }
  }

  // Length byte in 16-byte units, then the text padded with NULs.
  static std::string MetadataBlock(const Behaviour& behaviour, size_t index) {
    std::string text;
    if (!behaviour.icyTitles.empty()) {
      text = "StreamTitle='" + behaviour.icyTitles[index % behaviour.icyTitles.size()] + "';";
    }
    // The length byte counts 16-byte units: a 30-byte title text gives 2 units and a 33-byte
    // block. No titles give a single zero byte. The count is capped at 255 units, and longer text
    // is cut.
    const size_t units = std::min<size_t>((text.size() + 15) / 16, 255);
    text.resize(units * 16, '\0');
    return static_cast<char>(units) + text;
  }

  TTestHttpServer& server_;
  int fd_;
  const Clock::time_point deadline_;
};

TTestHttpServer::TTestHttpServer() : TTestHttpServer(Behaviour{}) {}

// The pipe is made first, so every later wait and the destructor can use it.
TTestHttpServer::TTestHttpServer(Behaviour defaultBehaviour) : default_(std::move(defaultBehaviour)) {
  int wake[2];
  if (pipe(wake) != 0) ThrowErrno("pipe");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];

  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) ThrowErrno("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, and getsockname reads it back into port_.
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    // Saves errno before the close calls can overwrite it.
    const int err = errno;
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
    throw std::system_error(err, std::generic_category(), "cannot listen on 127.0.0.1");
  }
  // A non-blocking listener keeps accept4 from blocking when a connection vanishes between poll
  // and accept.
  SetNonBlocking(listenFd_);
  port_ = ntohs(addr.sin_port);
  // The accept thread starts last, after every member it reads is set.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TTestHttpServer::~TTestHttpServer() {
  // Order: stop flag, wake byte, join the accept thread so connections_ stops changing, join each
  // session, and only then close the descriptors they poll.
  stopping_ = true;
  const char byte = 'x';
  while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
  acceptThread_.join();
  // Only the accept thread touches connections_, and it has been joined here, so no lock is
  // needed.
  for (Connection& c : connections_) c.thread.join();
  close(listenFd_);
  close(wakeRead_);
  close(wakeWrite_);
}

std::string TTestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TTestHttpServer::AddFile(const std::string& path, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  // Reads the whole file at registration, so later changes to the file are not served. No
  // behaviour means the server default.
  Register(path,
           std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
           std::nullopt);
}

void TTestHttpServer::AddFile(const std::string& path, const std::string& file, const Behaviour& behaviour) {
  AddFile(path, file);
  // Sets the behaviour on the entry that the call above just registered.
  std::lock_guard lock(mutex_);
  entries_[path].behaviour = behaviour;
}

void TTestHttpServer::AddBytes(const std::string& path, std::string bytes) {
  Register(path, std::make_shared<const std::string>(std::move(bytes)), std::nullopt);
}

void TTestHttpServer::AddBytes(const std::string& path, std::string bytes, const Behaviour& behaviour) {
  Register(path, std::make_shared<const std::string>(std::move(bytes)), behaviour);
}

void TTestHttpServer::Register(const std::string& path, std::shared_ptr<const std::string> body,
                               std::optional<Behaviour> behaviour) {
  std::lock_guard lock(mutex_);
  // Re-registering a path replaces its body, type and behaviour. The content type comes from the
  // path's suffix.
  entries_[path] = Entry{.body = std::move(body), .contentType = ContentType(path), .behaviour = std::move(behaviour)};
}

int TTestHttpServer::RequestCount(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = stats_.find(path);
  // Counts every request whose head was parsed, 404s included. Connections that timed out or sent
  // a malformed head are not counted.
  return it == stats_.end() ? 0 : it->second.requests;
}

std::map<std::string, std::string> TTestHttpServer::LastRequestHeaders(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = stats_.find(path);
  return it == stats_.end() ? std::map<std::string, std::string>{} : it->second.lastHeaders;
}

// Returns a loopback port that refuses connections: it binds a kernel-chosen port and closes it
// without listening.
uint16_t TTestHttpServer::RefusingPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  const int err = errno;
  close(fd);  // never listened on, so connecting is refused
  if (!ok) throw std::system_error(err, std::generic_category(), "cannot bind 127.0.0.1");
  return ntohs(addr.sin_port);
}

std::pair<TTestHttpServer::Entry, TTestHttpServer::Behaviour> TTestHttpServer::Lookup(
    const std::string& path, const std::map<std::string, std::string>& headers) {
  std::lock_guard lock(mutex_);
  // Creates a stats entry for any requested path, known or not.
  PathStats& stats = stats_[path];
  ++stats.requests;
  stats.lastHeaders = headers;
  const auto it = entries_.find(path);
  // An unknown path gets an empty Entry with a null body, which Run answers with 404, and the
  // default behaviour.
  if (it == entries_.end()) return {Entry{}, default_};
  // Uses the entry's own behaviour if it has one, else the server default.
  return {it->second, it->second.behaviour.value_or(default_)};
}

void TTestHttpServer::AcceptLoop() {
  int accepted = 0;
  while (!stopping_ && accepted < kMaxConnections) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int n = poll(fds, 2, 1000);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if ((fds[1].revents & POLLIN) != 0) break;
    // Failed accepts are skipped. Each new socket is non-blocking and close-on-exec.
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted;
    // Reaps finished sessions before checking the live count, so their slots are free again.
    ReapFinished();
    if (connections_.size() >= static_cast<size_t>(kMaxLiveConnections)) {
      close(fd);
      continue;
    }
    const int on = 1;
    // TCP_NODELAY sends the small drip and ICY slices at once instead of holding them back to
    // merge.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Set as the thread's last step, after the temporary Session's destructor has closed the
    // socket. ReapFinished then joins it without blocking.
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back(Connection{.thread = std::thread([this, fd, done] {
                                        Session(*this, fd).Run();
                                        *done = true;
                                      }),
                                      .done = done});
  }
}

void TTestHttpServer::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (*it->done) {
      // The done flag was set as the thread's last step, so this join returns promptly.
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace velloran::testing
