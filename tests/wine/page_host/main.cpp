// page_host: runs a page as a browser would, with Wine's JScript and the
// controls of its <object> elements, until the page calls done() or
// quit(code) or the time runs out. The page's log(text) lines go to stdout.
//
// Exit status: 0 after done(), the code of quit(code), 1 after a script
// error, 2 when the time ran out, 64 usage, 65 a malformed page, 66 an
// unreadable one, 69 no JScript engine to run it, 70 a control called the
// browser beyond what the page host offers.
#include <fcntl.h>
#include <io.h>

#include <cwchar>
#include <list>
#include <string>

#include "browser.h"
#include "embed.h"
#include "output.h"
#include "page.h"
#include "platform/codepage.h"
#include "script_engine.h"

namespace {

constexpr DWORD kDefaultSeconds = 30;

// Runs the messages of the page's thread until the page ends or the time is out.
void Pump(const Outcome& outcome, DWORD seconds) {
  const ULONGLONG deadline = GetTickCount64() + seconds * 1000ULL;
  while (!outcome.exitCode) {
    MSG message;
    while (!outcome.exitCode && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const ULONGLONG now = GetTickCount64();
    if (outcome.exitCode || now >= deadline) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
}

int RunPage(const Page& page, DWORD seconds) {
  Outcome outcome;
  try {
    ScriptEngine engine(outcome);
    IOleClientSite* site = page_client_site(engine.ScriptDispatch());
    // Declared after the engine: the controls leave the page before it closes.
    std::list<EmbeddedControl> controls;
    for (const PageObject& object : page.objects) {
      try {
        engine.AddItem(object.id, controls.emplace_back(object, site).Object());
      } catch (const EmbedRefused& refused) {
        // As a browser does: the page runs on without it.
        PrintLine(stderr, "page_host: <object id=\"" + ToAnsi(object.id, CP_UTF8) + "\"> " + refused.reason);
      }
    }
    engine.Start();
    for (const PageScript& script : page.scripts) {
      if (!engine.Run(script)) return 1;
      if (outcome.exitCode) break;
    }
    Pump(outcome, seconds);
    if (!outcome.exitCode) {
      PrintLine(stderr, "page_host: the page called neither done() nor quit() within " + std::to_string(seconds) +
                            " s");
      return 2;
    }
    return *outcome.exitCode;
  } catch (const EngineFailure& failure) {
    PrintLine(stderr, "page_host: " + failure.message);
    return 69;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // LF line ends: the page's lines are text, but no CRLF text.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  DWORD seconds = kDefaultSeconds;
  int at = 1;
  if (at + 1 < argc && std::wcscmp(argv[at], L"--timeout") == 0) {
    wchar_t* end = nullptr;
    seconds = std::wcstoul(argv[at + 1], &end, 10);
    if (*end != L'\0' || seconds == 0 || seconds > 3600) at = argc;
    at += 2;
  }
  if (at + 1 != argc) {
    PrintLine(stderr, "usage: page_host [--timeout SECONDS] PAGE.html");
    return 64;
  }

  Page page;
  try {
    page = ReadPage(argv[at]);
  } catch (const PageError& error) {
    PrintLine(stderr, "page_host: " + error.message);
    return error.exitCode;
  }
  if (FAILED(OleInitialize(nullptr))) {
    PrintLine(stderr, "page_host: no apartment for the page");
    return 69;
  }
  const int status = RunPage(page, seconds);
  OleUninitialize();
  return status;
}
