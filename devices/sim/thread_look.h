// What a thread saw of the readers when it last returned an event, for
// PellWaitForDevEvent: made at the thread's first wait, freed as it ends.
// Freed by a thread_local's destructor on Linux (posix/) and by the library's
// DllMain on Windows (win32/): a thread_local with a destructor there has the
// C++ runtime delete a thread key among the library's destructors at process
// end, which can wait for ever on a lock that a thread the exit ended held.
#pragma once

#include <filesystem>

#include "reader_events.h"

namespace varkel::sim {

struct ThreadLook {
  std::filesystem::path stateFolder;
  ReaderLook seen;
  bool started = false;
};

// This thread's; null when there is no memory for it.
ThreadLook* CurrentThreadLook();

#if defined(_WIN32)
// For DllMain: the calling thread ends, or the library is unloaded.
void ForgetThreadLook();
#endif

}  // namespace varkel::sim
