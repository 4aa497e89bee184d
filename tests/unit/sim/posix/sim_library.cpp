#include <dlfcn.h>
#include <stdlib.h>

#include "tool_fixture.h"

namespace varkel::sim {

const Pell& SimLibrary() {
  static const Pell pell = [] {
    void* library = ::dlopen(BesideTheTest("libvarkel-sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_TRUE(library) << ::dlerror();
    return Bind([library](const char* name) { return ::dlsym(library, name); });
  }();
  return pell;
}

void SetStateFolderVariable(const std::filesystem::path& folder) {
  ASSERT_EQ(::setenv("VARKEL_SIM_DIR", folder.c_str(), 1), 0);
}

}  // namespace varkel::sim
