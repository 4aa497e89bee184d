// varkel-vcard's own errors, before any vpcd is involved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct ToolRun {
  int status;
  std::string output;
};

// The tool is looked up beside the running test binary through /proc/self/exe, so the working
// directory does not matter. Joining stderr to stdout lets one string hold the error text too. The
// arguments pass through a shell unquoted, so a path in them must have no spaces.
ToolRun RunTool(const std::string& arguments) {
  const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "varkel-vcard";
  FILE* pipe = popen((tool.string() + " " + arguments + " 2>&1").c_str(), "r");
  std::string output;
  std::array<char, 256> chunk;
  while (fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit code: exit 1 comes back as 256 and is unpacked to 1.
  // An end other than a normal exit becomes -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(VcardTool, ABadImageOrNoVpcdIsAClearErrorAndExitStatus1) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto broken = dir / ("vcard-broken-" + std::to_string(getpid()) + ".json");
  // The unnamed stream closes at the end of the statement, so the file is complete before the tool
  // reads it.
  std::ofstream(broken) << "{ not json";
  const auto good = dir / ("vcard-good-" + std::to_string(getpid()) + ".json");
  std::ofstream(good) << R"({"atr": "3B020150", "files": {}, "pins": {}})";

  ToolRun missing = RunTool("/nonexistent/token.json");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("varkel-vcard: "), std::string::npos) << missing.output;
  ToolRun malformed = RunTool(broken.string());
  EXPECT_EQ(malformed.status, 1);
  // Port 1 on loopback: nothing listens there.
  ToolRun noVpcd = RunTool("--port 1 " + good.string());
  EXPECT_EQ(noVpcd.status, 1);
  EXPECT_NE(noVpcd.output.find("cannot connect to vpcd at 127.0.0.1:1"), std::string::npos)
      << noVpcd.output;
  // 70000 is above 65535, the largest port.
  ToolRun badPort = RunTool("--port 70000 " + good.string());
  EXPECT_NE(badPort.status, 0);
  std::filesystem::remove(broken);
  std::filesystem::remove(good);
}

}  // namespace
