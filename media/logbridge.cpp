/*
 * Bridges FFmpeg's single log callback to per-thread loggers. TThreadLoggerScope adds the calling
 * thread's logger to a mutex-guarded registry for its lifetime. LogCallback looks up the logger of
 * whichever thread logged, drops messages above that logger's level, and formats the rest into a
 * bounded buffer.
 */
#include "logbridge.h"

#include <cstdio>
#include <cstring>

#include "averror.h"

namespace velloran {

int LevelToFFmpeg(TAVLogLevel level) {
  switch (level) {
    case TAVLogLevel::llPanic: return 0;
    case TAVLogLevel::llFatal: return 8;
    case TAVLogLevel::llError: return 16;
    case TAVLogLevel::llWarning: return 24;
    case TAVLogLevel::llInfo: return 32;
    case TAVLogLevel::llVerbose: return 40;
    case TAVLogLevel::llDebug: return 48;
  }
  return 48;
}

void TLoggerRegistry::Add(std::thread::id thread, IAVLogger* logger) {
  std::lock_guard lock(FLock);
  // emplace keeps the existing entry, so a second scope on the same thread throws rather than
  // replacing the first logger.
  if (!FEntries.emplace(thread, logger).second) throw EAVError("Duplicates not allowed");
}

void TLoggerRegistry::Remove(std::thread::id thread) {
  std::lock_guard lock(FLock);
  FEntries.erase(thread);
}

bool TLoggerRegistry::Contains(std::thread::id thread) const {
  std::lock_guard lock(FLock);
  return FEntries.count(thread) != 0;
}

IAVLogger* TLoggerRegistry::Find(std::thread::id thread) const {
  std::lock_guard lock(FLock);
  auto it = FEntries.find(thread);
  return it == FEntries.end() ? nullptr : it->second;
}

size_t TLoggerRegistry::Count() const {
  std::lock_guard lock(FLock);
  return FEntries.size();
}

TLoggerRegistry& LoggerRegistry() {
  static TLoggerRegistry registry;
  return registry;
}

TThreadLoggerScope::TThreadLoggerScope(IAVLogger* logger) : FThread(std::this_thread::get_id()) {
  LoggerRegistry().Add(FThread, logger);
}

TThreadLoggerScope::~TThreadLoggerScope() { LoggerRegistry().Remove(FThread); }

void LogCallback(void* /*context*/, int level, const char* format, va_list args) {
  try {
    IAVLogger* logger = LoggerRegistry().Find(std::this_thread::get_id());
    // Higher FFmpeg numbers are more verbose, so a level-40 message is dropped by a logger whose
    // level is 32.
    if (logger == nullptr || level > logger->GetLevel()) return;
    // One spare byte keeps the text terminated when formatting fills all 2048 characters; longer
    // messages are truncated.
    char buffer[kLogMessageLimit + 1];
    std::memset(buffer, 0, sizeof buffer);
    va_list copy;
    // Formatting uses a copy so the caller's va_list is left unconsumed.
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    logger->Log(level, std::string(buffer, strnlen(buffer, kLogMessageLimit)));
  } catch (...) {
    // A failing logger never reaches FFmpeg.
  }
}

}  // namespace velloran
