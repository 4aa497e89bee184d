// The browser's object model as a control walks it to reach its page:
// client site -> IServiceProvider -> top-level browser (IServiceProvider) ->
// web browser (IWebBrowser2) -> document (IHTMLDocument) -> script object.
// The script object knows the page's functions by name; invoking one hands
// the call to the page, which looks the function up itself.
#pragma once

#include <boost/json.hpp>
#include <memory>
#include <string_view>

#include "platform/com.h"
#include "platform/com_ptr.h"

namespace varkel::host {

// The names a page's script object answers to.
inline constexpr OleStringView kPageFunctions[] = {OLESTR("DevChangeEvent")};

// Where the script object sends a call of a page function, on the page's
// apartment thread; args are in call order (the first argument first).
class PageScript {
 public:
  virtual void CallPageFunction(std::string_view name, boost::json::array args) = 0;

 protected:
  ~PageScript() = default;
};

// Lets the page take its script away when it closes: a control that still
// holds a piece of the object model then reaches nothing.
class PageScriptLink {
 public:
  explicit PageScriptLink(PageScript* script) : script_(script) {}
  PageScript* Script() const { return script_; }
  void Detach() { script_ = nullptr; }

 private:
  PageScript* script_;
};

ComPtr<IOleClientSite> MakeClientSite(std::shared_ptr<PageScriptLink> link);

}  // namespace varkel::host
