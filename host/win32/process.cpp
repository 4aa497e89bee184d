// The process of varkel.exe and varkel-host.exe: its main thread is a
// single-threaded apartment, as a container's is, so the control's class is
// made there directly. What it writes is what the Linux programs write, byte
// for byte (--stdio, native messaging): the C runtime's text mode would turn
// each line end into CR LF. Linked into each program, not the library, so
// that it is always in.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/com.h"

namespace {

const bool prepared = [] {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}();

}  // namespace
