// What the library must know of its own loading: its watcher thread runs its
// code, and at process end on Windows that thread is gone before our
// destructors run.
#pragma once

namespace varkel::pcsc {

// Keeps the library loaded until the process ends.
void KeepLoaded();
// The process is ending and its other threads are gone: none may be waited for.
bool ProcessEnding();

}  // namespace varkel::pcsc
