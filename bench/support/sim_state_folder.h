// A state folder of the simulated device library with one token image beside
// it, on a memory file system where there is one, so that an insertion costs
// what the kernel does rather than what a disk does. Removed with its object.
#pragma once

#include <filesystem>

namespace varkel::bench {

class SimStateFolder {
 public:
  SimStateFolder();
  ~SimStateFolder();
  SimStateFolder(const SimStateFolder&) = delete;
  SimStateFolder& operator=(const SimStateFolder&) = delete;

  // What VARKEL_SIM_DIR names for the library.
  const std::filesystem::path& State() const { return state_; }
  // Inserts the token into the reader, or removes what it holds: one event
  // for every waiter.
  void Toggle();

 private:
  std::filesystem::path root_;
  std::filesystem::path state_;
  std::filesystem::path image_;
};

}  // namespace varkel::bench
