#include "registry_note.h"

#include "platform/posix/registry_file.h"

namespace varkel::cli {

std::string RegistryNote() {
  return " (registry " + RegistryFile().path() + ")";
}

std::string RegistryTrouble() {
  RegistryKey root;
  std::string why;
  return RegistryFile().Read(root, why) ? std::string() : why;
}

}  // namespace varkel::cli
