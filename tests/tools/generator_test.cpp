// Runs velloran-fixtures itself: output must be byte-identical across runs,
// and an up-to-date file must be left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace velloran::testing {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string output;
};

// `env` is prepended to the command, e.g. "NAME=value ".
RunResult RunGenerator(const std::string& args, const std::string& env = "") {
  const std::string command = env + "'" + VELLORAN_FIXTURES_EXE + "' " + args + " 2>&1";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = pclose(pipe);
  return result;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velloran-fixturegen-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Out(const char* sub) const { return "--out '" + (root_ / sub).string() + "'"; }

  fs::path root_;
};

TEST_F(Generator, WritesIdenticalBytesEveryRun) {
  // One clip of each kind the generator writes, with a floor on its size.
  const std::vector<std::pair<std::string, size_t>> clips = {
      {"clip_h264_aac.mp4", 10000},    {"clip_mpeg4.avi", 10000},       {"clip_h264_noaudio.mkv", 10000},
      {"clip_sar_720x576.mkv", 10000}, {"subtitle_only.mkv", 100},      {"clip_h264_aac_truncated.mp4", 10000},
      {"garbage.bin", 65536},          {"clip_aac.aac", 10000},         {"tone_markers.mp4", 10000},
      {"audio_48k_6ch.mka", 10000},    {"audio_no_decoder.avi", 10000}, {"cover_art.mp3", 10000},
      {"audio_corrupt.mp4", 10000},    {"audio_zero_rate.wav", 17684},  {"subtitle_dvb.mkv", 10000},
      {"ogg_lying_audio.ogg", 10000},  {"mkv_restart.mkv", 10000},      {"asf_hole.asf", 10000},
      {"clip_chunked_cut.mp4", 10000}};
  std::string forward;
  std::string backward;
  for (const auto& [name, size] : clips) {
    forward += " " + name;
    backward = " " + name + backward;
  }
  const RunResult a = RunGenerator(Out("a") + forward);
  ASSERT_EQ(a.status, 0) << a.output;
  // The second run goes in the other order on a heap glibc fills with junk,
  // so output that depends on uninitialised memory or on the clips written
  // before differs.
  const RunResult b = RunGenerator(Out("b") + backward, "MALLOC_PERTURB_=165 ");
  ASSERT_EQ(b.status, 0) << b.output;
  for (const auto& [name, size] : clips) {
    SCOPED_TRACE(name);
    const std::string first = ReadBytes(root_ / "a" / name);
    ASSERT_GE(first.size(), size);
    EXPECT_TRUE(first == ReadBytes(root_ / "b" / name)) << "output differs between runs";
  }
}

TEST_F(Generator, RewritesOnlyMissingOrStaleFiles) {
  const fs::path file = root_ / "d" / "clip_h264_noaudio.mkv";
  const fs::path stamp = root_ / "d" / ".stamp-clip_h264_noaudio.mkv";
  const std::string args = Out("d") + " clip_h264_noaudio.mkv";

  RunResult run = RunGenerator(args);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("wrote"), std::string::npos) << run.output;

  // Unchanged: left alone, whatever the file holds.
  std::ofstream(file, std::ios::binary | std::ios::app) << "marker";
  run = RunGenerator(args);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("up to date"), std::string::npos) << run.output;
  EXPECT_TRUE(ReadBytes(file).ends_with("marker"));

  // A stamp from another generator version makes it stale.
  std::ofstream(stamp, std::ios::trunc) << "generator=0\n";
  run = RunGenerator(args);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("wrote"), std::string::npos) << run.output;
  EXPECT_FALSE(ReadBytes(file).ends_with("marker"));

  // A missing file is written again even though its stamp is current.
  fs::remove(file);
  run = RunGenerator(args);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(root_ / "d" / "clip_h264_noaudio.mkv.partial"));
}

TEST_F(Generator, RejectsUnknownClipNames) {
  const RunResult run = RunGenerator(Out("e") + " no_such_clip.mp4");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("no_such_clip.mp4"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(root_ / "e" / "no_such_clip.mp4"));
}

TEST_F(Generator, ListsOnDemandClipsOutsideTheDefaultSet) {
  const RunResult run = RunGenerator("--list");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("clip_h264_aac.mp4 (default)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("bench_1080p60.mp4\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace velloran::testing
