/*
 * Makes a missing bench clip by starting the fixture generator with `--out`, the clip's folder and
 * its file name, waiting for it to end, and then requiring both a zero exit status and that the
 * file now exists.
 */
#include "ensureclip.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velloran::bench {

void EnsureClip(const std::filesystem::path& path) {
  if (std::filesystem::exists(path)) return;
  const std::string generator = VELLORAN_FIXTURE_GENERATOR;
  // A bare file name has an empty parent path, so it is generated into the current directory.
  const std::string dir = path.parent_path().empty() ? "." : path.parent_path().string();
  const std::string name = path.filename().string();
  std::fprintf(stderr, "generating %s\n", path.c_str());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the generator, stdout becomes a copy of this process's stderr.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  std::vector<std::string> args = {generator, "--out", dir, name};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, generator.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // posix_spawn returns an error number instead of setting pid, and the short-circuit keeps
  // waitpid from running when the spawn failed.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !std::filesystem::exists(path))
    throw std::runtime_error("could not generate " + path.string() + " with " + generator);
}

}  // namespace velloran::bench
