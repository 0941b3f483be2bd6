/*
 * Tests the bridge from av_log to per-thread IAVLogger objects, which TThreadLoggerScope binds and
 * LoggerRegistry keeps by thread id. The bridge filters lines by the logger's level, cuts them at
 * 2048 bytes and drops them for threads with no logger, and a throwing logger does not let the
 * exception out of av_log. The fixture loads the media libraries first, because registration
 * installs the bridge.
 */
#include "logbridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "averror.h"
#include "avlib.h"

namespace velloran {
namespace {

struct TRecordingLogger : IAVLogger {
  // In LevelToFFmpeg's table 24 is the warning level.
  int Level = 24;
  std::vector<std::pair<int, std::string>> Lines;
  void Log(int level, const std::string& text) override { Lines.emplace_back(level, text); }
  int GetLevel() override { return Level; }
};

class LogBridge : public ::testing::Test {
 protected:
  void SetUp() override { LoadMediaLibraries(); }
};

TEST(LogLevels, MapToFFmpegLevels) {
  const std::pair<TAVLogLevel, int> table[] = {{TAVLogLevel::llPanic, 0},  {TAVLogLevel::llFatal, 8},
                                               {TAVLogLevel::llError, 16}, {TAVLogLevel::llWarning, 24},
                                               {TAVLogLevel::llInfo, 32},  {TAVLogLevel::llVerbose, 40},
                                               {TAVLogLevel::llDebug, 48}, {static_cast<TAVLogLevel>(99), 48}};
  for (auto [level, expected] : table) EXPECT_EQ(LevelToFFmpeg(level), expected);
}

TEST_F(LogBridge, FiltersByTheLoggersLevel) {
  TRecordingLogger logger;
  // At level 16 the warning (24) is dropped and the error (16) passes. The line is recorded with
  // its FFmpeg level number.
  logger.Level = 16;
  TThreadLoggerScope scope(&logger);
  av_log(nullptr, AV_LOG_WARNING, "a warning %d\n", 1);
  av_log(nullptr, AV_LOG_ERROR, "an error %d\n", 2);
  ASSERT_EQ(logger.Lines.size(), 1u);
  EXPECT_EQ(logger.Lines[0].first, 16);
  EXPECT_EQ(logger.Lines[0].second, "an error 2\n") << "no prefix added, line break kept";
}

TEST_F(LogBridge, CutsMessagesAt2048Bytes) {
  TRecordingLogger logger;
  TThreadLoggerScope scope(&logger);
  // A 2048-byte message passes whole, and a 3000-byte one keeps only its first 2048 bytes.
  const std::string exact(2048, 'a');
  const std::string longer(3000, 'b');
  av_log(nullptr, AV_LOG_ERROR, "%s", exact.c_str());
  av_log(nullptr, AV_LOG_ERROR, "%s", longer.c_str());
  ASSERT_EQ(logger.Lines.size(), 2u);
  EXPECT_EQ(logger.Lines[0].second, exact);
  EXPECT_EQ(logger.Lines[1].second, longer.substr(0, 2048));
}

TEST_F(LogBridge, DropsLinesOfUnregisteredThreads) {
  TRecordingLogger logger;
  { TThreadLoggerScope scope(&logger); }
  av_log(nullptr, AV_LOG_ERROR, "after unregistering\n");
  std::thread([] { av_log(nullptr, AV_LOG_ERROR, "from a foreign thread\n"); }).join();
  EXPECT_TRUE(logger.Lines.empty());
}

TEST_F(LogBridge, SwallowsAFailingLogger) {
  struct TThrowingLogger : IAVLogger {
    void Log(int, const std::string&) override { throw std::runtime_error("handler failed"); }
    int GetLevel() override { return 48; }
  } logger;
  TThreadLoggerScope scope(&logger);
  EXPECT_NO_THROW(av_log(nullptr, AV_LOG_ERROR, "boom\n"));
}

TEST(LoggerRegistry, RefusesDuplicatesAndIgnoresAbsentRemovals) {
  TRecordingLogger a, b;
  const auto id = std::this_thread::get_id();
  LoggerRegistry().Add(id, &a);
  // A second Add for the same thread throws and keeps the first logger. Removing an absent thread
  // twice is harmless.
  EXPECT_THROW(LoggerRegistry().Add(id, &b), EAVError);
  EXPECT_EQ(LoggerRegistry().Find(id), &a);
  LoggerRegistry().Remove(id);
  LoggerRegistry().Remove(id);
  EXPECT_FALSE(LoggerRegistry().Contains(id));
}

TEST_F(LogBridge, ConcurrentThreadsReachOnlyTheirOwnLoggers) {
  TRecordingLogger first, second;
  // Each thread binds its own logger. Every one of its 200 lines must reach only that logger,
  // which the rfind(tag, 0) == 0 check shows by the line's prefix.
  auto worker = [](TRecordingLogger* logger, const char* tag) {
    TThreadLoggerScope scope(logger);
    for (int i = 0; i < 200; ++i) av_log(nullptr, AV_LOG_ERROR, "%s %d\n", tag, i);
  };
  std::thread a(worker, &first, "first"), b(worker, &second, "second");
  a.join();
  b.join();
  ASSERT_EQ(first.Lines.size(), 200u);
  ASSERT_EQ(second.Lines.size(), 200u);
  for (auto& line : first.Lines) EXPECT_EQ(line.second.rfind("first", 0), 0u);
  for (auto& line : second.Lines) EXPECT_EQ(line.second.rfind("second", 0), 0u);
}

}  // namespace
}  // namespace velloran
