// The container's side of a control module: load it, make controls, call
// their methods by name or dispatch identifier.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/com.h"
#include "platform/com_ptr.h"
#include "platform/library.h"

namespace varkel::host {

// Names the device library for this run: "sim", "pcsc" or a path. False,
// with *error set, on Windows: there the module loads the library its string
// 3 names (Ombrel.dll), beside itself or from the system's search.
bool SelectDevice(const std::string& device, std::string* error = nullptr);
// The device library chosen for this run as --device names it ("sim",
// "pcsc" or a path); empty when the module's own setting decides.
std::string SelectedDevice();

// libvarkel.so beside the running program, else in the installation's library
// folder; on Windows Varkel.dll beside the program.
std::string DefaultModulePath();
// What a container creates the control by when no module is named: on
// Windows its registered program identifier; empty on Linux, where the
// module is loaded by path.
std::string DefaultProgId();

class ControlModule {
 public:
  // Null with *error set when the module cannot be loaded.
  static std::unique_ptr<ControlModule> Load(const std::string& path, std::string* error);
  ~ControlModule();
  ControlModule(const ControlModule&) = delete;
  ControlModule& operator=(const ControlModule&) = delete;

  // A new control of the module's class clsid.
  HRESULT CreateControl(REFCLSID clsid, ComPtr<IDispatch>* control);

 private:
  explicit ControlModule(HMODULE module);
  HMODULE module_;
  HRESULT(STDMETHODCALLTYPE* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
};

// As a container makes a control: the registry leads from the program
// identifier to the class and its module. *error says why it failed.
HRESULT CreateControlByProgId(const std::string& progId, ComPtr<IDispatch>* control,
                              std::string* error);

using MethodName = std::variant<OleString, DISPID>;

struct CallOutcome {
  HRESULT hr = S_OK;
  OleString result;      // when hr succeeded
  OleString message;     // exception text when hr is DISP_E_EXCEPTION
  HRESULT scode = S_OK;  // the exception's code
};

// args in call order (the first argument first).
CallOutcome CallMethod(IDispatch* control, const MethodName& method, std::vector<VARIANT>& args);

}  // namespace varkel::host
