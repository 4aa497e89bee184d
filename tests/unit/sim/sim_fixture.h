// The simulated device library as the module sees it: loaded from its
// file by the system's loader, over a state folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/pell.h"
#include "support/temp_folder.h"
#include "token/state_folder.h"
#include "token/token_init.h"

namespace varkel::sim {

// The types come from the header's declarations, so a changed signature carries over here.
// decltype doesn't evaluate its operand, so the test needn't link against the library.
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

// The exports by name, each found through lookup(name).
template <typename Lookup>
Pell Bind(Lookup lookup) {
  const auto get = [&lookup](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lookup(name));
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
}

// Loaded once for the process, as the module loads it (posix/, win32/).
const Pell& SimLibrary();
// Points VARKEL_SIM_DIR, which the library reads, at folder.
void SetStateFolderVariable(const std::filesystem::path& folder);

// A temp state folder (VARKEL_SIM_DIR) and the demo token image in it.
class StateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::NewTempFolder("varkel-sim-");
    ASSERT_FALSE(root_.empty());
    stateFolder_ = root_ / "state";
    SetStateFolderVariable(stateFolder_);
    image_ = root_ / "token.json";
    WriteDemoImage(image_);
  }
  void TearDown() override { test::RemoveTree(root_); }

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
    // A failed ASSERT leaves only this helper, and the test itself goes on. Inserting into a
    // reader that already holds a token is such a failure.
    ASSERT_TRUE(token::InsertToken(stateFolder_, reader, image_, &error)) << error;
  }
  void Remove(const std::string& reader) {
    std::string error;
    ASSERT_TRUE(token::RemoveToken(stateFolder_, reader, &error)) << error;
  }

  const Pell& pell_ = SimLibrary();
  std::filesystem::path root_;
  std::filesystem::path stateFolder_;
  std::filesystem::path image_;
};

}  // namespace varkel::sim
