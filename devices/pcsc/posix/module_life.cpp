// dlclose runs our destructors while the watcher thread still lives, and
// they stop it; nothing to pin.
#include "module_life.h"

namespace varkel::pcsc {

void KeepLoaded() {}

bool ProcessEnding() {
  return false;
}

}  // namespace varkel::pcsc
