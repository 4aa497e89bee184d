// The varkel tool run as a user runs it, over the test's state folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "sim_fixture.h"

extern char** environ;

namespace varkel::sim {

inline std::filesystem::path BesideTheTest(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

struct ToolRun {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string out;
  std::string err;
};

// Runs the varkel tool with the test's environment and `extra` on top; its
// output goes through files in root.
inline ToolRun RunVarkel(const std::filesystem::path& root, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra = {}) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (!extra.count(text.substr(0, text.find('=')))) env.push_back(text);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv = {BesideTheTest("varkel").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (auto& text : argv) argp.push_back(text.data());
  argp.push_back(nullptr);

  const std::string out = (root / "out.txt").string();
  const std::string err = (root / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  ToolRun run;
  const int spawned = ::posix_spawn(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << argp[0];
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

class ToolTest : public StateFolderTest {
 protected:
  ToolRun Varkel(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extra = {}) {
    return RunVarkel(root_, args, extra);
  }
};

}  // namespace varkel::sim
