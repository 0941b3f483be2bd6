#pragma once
// Routes FFmpeg's process-wide log callback to the player whose thread logged.
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace velloran {

enum class TAVLogLevel { llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// FFmpeg's numeric level for a log level; unknown ordinals map to debug (48).
int LevelToFFmpeg(TAVLogLevel level);

constexpr int kFFmpegErrorLevel = 16;
constexpr size_t kLogMessageLimit = 2048;

class IAVLogger {
 public:
  virtual ~IAVLogger() = default;
  // One formatted message, called on the thread that logged.
  virtual void Log(int level, const std::string& text) = 0;
  // The most verbose FFmpeg level accepted.
  virtual int GetLevel() = 0;
};

// Thread id -> logger. Safe for concurrent use; the logger must outlive its entries.
class TLoggerRegistry {
 public:
  // Throws EAVError when the thread already has an entry.
  void Add(std::thread::id thread, IAVLogger* logger);
  void Remove(std::thread::id thread);
  bool Contains(std::thread::id thread) const;
  IAVLogger* Find(std::thread::id thread) const;
  size_t Count() const;

 private:
  mutable std::mutex FLock;  // guards FEntries
  std::unordered_map<std::thread::id, IAVLogger*> FEntries;
};

TLoggerRegistry& LoggerRegistry();

// Registers `logger` for the calling thread for the guard's lifetime.
class TThreadLoggerScope {
 public:
  explicit TThreadLoggerScope(IAVLogger* logger);
  ~TThreadLoggerScope();
  TThreadLoggerScope(const TThreadLoggerScope&) = delete;
  TThreadLoggerScope& operator=(const TThreadLoggerScope&) = delete;

 private:
  std::thread::id FThread;
};

// The callback installed with av_log_set_callback.
void LogCallback(void* context, int level, const char* format, va_list args);

}  // namespace velloran
