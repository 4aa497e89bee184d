// Wine's JScript engine set up as a browser sets it up for a page: safe for
// untrusted data, with a security manager that the host does not offer, so
// the page creates no objects of its own (no ActiveXObject). The host's
// named item "pageHost" lends the page log(text), done() and quit(code).
#pragma once

#include <optional>
#include <string>

#include "page.h"
#include "platform/com_ptr.h"
// After windows.h, whose types it uses.
#include <activscp.h>

// How the page ends: done() 0, quit(code), a script error 1.
struct Outcome {
  std::optional<int> exitCode;
};

// Why the engine cannot run the page.
struct EngineFailure {
  std::string message;
};

class ScriptEngine {
 public:
  // Throws EngineFailure.
  explicit ScriptEngine(Outcome& outcome);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // The page's script object, whose members are the page's globals.
  IDispatch* ScriptDispatch() const { return script_.Get(); }
  // A visible named item, as <object id="name"> is. Before Start.
  void AddItem(const std::wstring& name, IUnknown* object);
  // Throws EngineFailure.
  void Start();
  // Runs one block; false when it failed (reported on stderr, outcome 1).
  bool Run(const PageScript& script);

 private:
  class Site;
  void Name(const std::wstring& name, IUnknown* object, DWORD flags);

  ComPtr<Site> site_;
  ComPtr<IActiveScript> engine_;
  ComPtr<IActiveScriptParse> parse_;
  ComPtr<IDispatch> script_;
};
