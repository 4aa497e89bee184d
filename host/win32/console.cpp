#include "host/win32/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace varkel::host {

namespace {

// A handle the parent gave us (a pipe, a file): kept as it is.
bool Redirected(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void UseParentConsole() {
  const bool in = Redirected(STD_INPUT_HANDLE), out = Redirected(STD_OUTPUT_HANDLE),
             err = Redirected(STD_ERROR_HANDLE);
  if ((in && out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // Binary, as the streams of the console program were (process.cpp).
  if (!in && std::freopen("CONIN$", "rb", stdin)) _setmode(_fileno(stdin), _O_BINARY);
  if (!out && std::freopen("CONOUT$", "wb", stdout)) _setmode(_fileno(stdout), _O_BINARY);
  if (!err && std::freopen("CONOUT$", "wb", stderr)) _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace varkel::host
