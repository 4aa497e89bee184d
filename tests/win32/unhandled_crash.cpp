// A program that dies of an unhandled exception. Under Wine that starts the
// crash debugger, which waits for ever unless the runner turned it off: the
// test passes when the program fails, well within its time limit.
#include <windows.h>

int main() {
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}
