#include <windows.h>

#include "sim_fixture.h"

namespace varkel::sim {

// By its bare name and with the module's flags: the test's own folder,
// bin/sim, holds the simulated Ombrel.dll.
const Pell& SimLibrary() {
  static const Pell pell = [] {
    const HMODULE library = LoadLibraryExW(L"Ombrel.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_TRUE(library) << GetLastError();
    return Bind([library](const char* name) {
      return reinterpret_cast<void*>(GetProcAddress(library, name));
    });
  }();
  return pell;
}

void SetStateFolderVariable(const std::filesystem::path& folder) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VARKEL_SIM_DIR", folder.c_str()));
}

}  // namespace varkel::sim
