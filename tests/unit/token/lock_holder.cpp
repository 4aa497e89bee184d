// Holds a state folder's lock for another process's test: FOLDER READY
// RELEASE takes the lock, signals the event READY and lets go once the
// event RELEASE is signalled.
#include <windows.h>

#include <string>

#include "token/state_folder.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 64;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
  if (!ready || !release) return 2;
  std::string error;
  const auto lock = varkel::token::StateLock::Acquire(argv[1], &error);
  if (!lock) return 3;
  SetEvent(ready);
  WaitForSingleObject(release, INFINITE);
  return 0;
}
