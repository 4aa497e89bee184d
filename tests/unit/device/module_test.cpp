// The real module, loaded by module_probe in a process of its own per case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kPatienceMs = 30000;
constexpr char kBoxText[] = "Load PellCommand dll file failed.";

std::string OutputFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

struct Probe {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs module_probe COMMAND with VARKEL_DEVICE_LIB set to deviceLib; bounded.
Probe RunProbe(const std::string& command, const std::string& deviceLib) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("VARKEL_DEVICE_LIB=")) env.emplace_back(*e);
  }
  env.push_back("VARKEL_DEVICE_LIB=" + deviceLib);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = OutputFolder() + "module_probe";
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(command.c_str()),
                          nullptr};

  Probe probe;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return probe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned == 0) {
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[] = {&probe.out, &probe.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    int open = 2;
    while (open > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
        kill(pid, SIGKILL);  // hung
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, static_cast<size_t>(n));
        } else {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    waitpid(pid, &probe.status, 0);
  }
  close(out[0]);
  close(err[0]);
  return probe;
}

size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Names of string 3 and what each binds: shorter than three characters falls
// back to PellCommand.dll beside the module; three characters are tried as
// they stand, with no fallback.
struct NameCase {
  const char* name;
  const char* setting;
  bool fallback;
};
// Named in the test's name and its messages.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class ModuleName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ModuleName, BindsTheNamedOrTheFallbackLibrary) {
  const Probe probe = RunProbe("fallback", GetParam().setting);
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, GetParam().fallback ? "fallback\n" : "none\n");
  EXPECT_EQ(Occurrences(probe.err, kBoxText), GetParam().fallback ? 0u : 1u) << probe.err;
}

INSTANTIATE_TEST_SUITE_P(Names, ModuleName,
                         ::testing::Values(NameCase{"OneCharacter", "a", true},
                                           NameCase{"TwoCharacters", "ab", true},
                                           NameCase{"ThreeCharacters", "a.z", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Module, WithoutADeviceLibraryShowsOneMessageAndStillAnswers) {
  const Probe probe = RunProbe("answers", "/nonexistent/libvarkel-none.so");
  ASSERT_EQ(probe.status, 0) << probe.err;
  // The version, StartMonitor's empty answer, and no thread started.
  EXPECT_EQ(probe.out, "1.0.0.3 [] 0\n");
  EXPECT_EQ(Occurrences(probe.err, kBoxText), 1u) << probe.err;
  EXPECT_EQ(Occurrences(probe.err, "Error"), 1u) << probe.err;
  // The box names neither the file nor the reason; the log line does.
  EXPECT_NE(probe.err.find("varkel: /nonexistent/libvarkel-none.so did not load: "
                           "/nonexistent/libvarkel-none.so: cannot open shared object file"),
            std::string::npos)
      << probe.err;
}

// A vendor's library by path whose dependency beside it has no soname: the
// system's loader cannot take it, and the log says why and what to change.
TEST(Module, TheLogSaysWhyADependencyWithoutASonameIsNotFound) {
  const Probe probe = RunProbe("answers", UNNAMED_VENDOR_LIBRARY_PATH);
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(Occurrences(probe.err, kBoxText), 1u) << probe.err;
  EXPECT_NE(probe.err.find("libvarkel-unnamed-helper.so is in the library's folder, but its "
                           "soname is not libvarkel-unnamed-helper.so"),
            std::string::npos)
      << probe.err;
}

// A monitor thread holds the module after the page let it go, and releases
// it when it ends: the module is then unloaded, from under no running code.
TEST(Module, MonitorThreadHoldsTheModuleUntilItEnds) {
  const Probe probe = RunProbe("hold", "libvarkel-fake-events.so");
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out, "started held released ended\n") << probe.err;
}

}  // namespace
