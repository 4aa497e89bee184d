/*
 * Loads the control module for the PC/SC device, creates one control and opens its device, then
 * makes each benchmark call by method name through IDispatch. Setup failures throw, so a
 * constructed session is ready for calls.
 */
#include "module_side.h"

#include <stdexcept>
#include <vector>

#include "control/identifiers.h"
#include "host/module_client.h"

namespace varkel::bench {

// Members are destroyed in reverse order, so the control is released before the module it came
// from; keep module declared first.
struct ModuleSession::Parts {
  std::unique_ptr<host::ControlModule> module;
  ComPtr<IDispatch> control;

  std::u16string Call(const std::u16string& method, std::vector<VARIANT> args = {}) {
    return host::CallMethod(control.Get(), method, args).result;
  }
  static VARIANT Integer(LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
  }
};

ModuleSession::ModuleSession() : parts_(std::make_unique<Parts>()) {
  host::SelectDevice("pcsc");
  std::string error;
  parts_->module = host::ControlModule::Load(host::DefaultModulePath(), &error);
  if (!parts_->module || FAILED(parts_->module->CreateControl(CLSID_Varkel, &parts_->control))) {
    throw std::runtime_error("cannot make the control: " + error);
  }
  if (parts_->Call(u"OpenDevice", {Parts::Integer(0)}) == u"FALSE") {
    throw std::runtime_error("OpenDevice failed");
  }
}

// Defaulted here, where Parts is complete, because unique_ptr needs the full type to delete it.
ModuleSession::~ModuleSession() = default;

std::u16string ModuleSession::ReadFileEx() {
  return parts_->Call(u"ReadFileEx");
}

std::u16string ModuleSession::GetUserName() {
  return parts_->Call(u"GetUserName", {Parts::Integer(0)});
}

}  // namespace varkel::bench
