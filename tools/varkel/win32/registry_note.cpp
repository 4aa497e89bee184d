#include "registry_note.h"

namespace varkel::cli {

std::string RegistryNote() {
  return {};
}

std::string RegistryTrouble() {
  return {};
}

}  // namespace varkel::cli
