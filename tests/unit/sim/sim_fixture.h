// The simulated device library as the module sees it: loaded with dlopen
// from beside the test, over a state folder of the test's own.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "device/pell.h"
#include "token/state_folder.h"
#include "token/token_init.h"

extern char** environ;

namespace varkel::sim {

inline std::filesystem::path BesideTheTest(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

struct Pell {
  decltype(&PellListReaders) ListReaders;
  decltype(&PellGetDevState) GetDevState;
  decltype(&PellConnectDev) ConnectDev;
  decltype(&PellDisconnectDev) DisconnectDev;
  decltype(&PellTransmit) Transmit;
  decltype(&PellGetATR) GetATR;
  decltype(&PellWaitForDevEvent) WaitForDevEvent;
  decltype(&PellWatchDevEvents) WatchDevEvents;
};

// Loaded once for the process, as the module loads it.
inline const Pell& SimLibrary() {
  static const Pell pell = [] {
    void* library = ::dlopen(BesideTheTest("libvarkel-sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_TRUE(library) << ::dlerror();
    const auto get = [library](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
      EXPECT_TRUE(slot) << name;
    };
    Pell loaded{};
    get(loaded.ListReaders, "PellListReaders");
    get(loaded.GetDevState, "PellGetDevState");
    get(loaded.ConnectDev, "PellConnectDev");
    get(loaded.DisconnectDev, "PellDisconnectDev");
    get(loaded.Transmit, "PellTransmit");
    get(loaded.GetATR, "PellGetATR");
    get(loaded.WaitForDevEvent, "PellWaitForDevEvent");
    get(loaded.WatchDevEvents, "PellWatchDevEvents");
    return loaded;
  }();
  return pell;
}

struct ToolRun {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string out;
  std::string err;
};

// A temp state folder (VARKEL_SIM_DIR) and the demo token image in it.
class StateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "varkel-sim-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    root_ = pattern;
    stateFolder_ = root_ / "state";
    ASSERT_EQ(::setenv("VARKEL_SIM_DIR", stateFolder_.c_str(), 1), 0);
    image_ = root_ / "token.json";
    WriteDemoImage(image_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static void WriteDemoImage(const std::filesystem::path& path) {
    token::TokenSpec spec;
    *spec.userPin = "1234";
    *spec.soPin = "12345678";
    spec.name = "Alice";
    spec.key = std::vector<uint8_t>(16, 0x11);
    std::string error;
    const auto image = token::MakeTokenImage(spec, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(token::SaveTokenImage(path, *image, &error)) << error;
  }

  void Insert(const std::string& reader) {
    std::string error;
    ASSERT_TRUE(token::InsertToken(stateFolder_, reader, image_, &error)) << error;
  }
  void Remove(const std::string& reader) {
    std::string error;
    ASSERT_TRUE(token::RemoveToken(stateFolder_, reader, &error)) << error;
  }

  // Runs the varkel tool with the test's environment and `extra` on top.
  ToolRun Varkel(const std::vector<std::string>& args,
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

    const std::string out = (root_ / "out.txt").string();
    const std::string err = (root_ / "err.txt").string();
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

  static std::string ReadAll(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  const Pell& pell_ = SimLibrary();
  std::filesystem::path root_;
  std::filesystem::path stateFolder_;
  std::filesystem::path image_;
};

}  // namespace varkel::sim
