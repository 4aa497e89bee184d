/*
 * Settles which control the host uses and creates instances of it. The command-line options fill a
 * choice; loading applies the device first, then obtains either a module from a file or a class
 * factory through COM. A loaded source holds exactly one of the two, and creating a control
 * depends on which.
 */
#include "host/module_choice.h"

#include "control/identifiers.h"
#include "host/variant_json.h"
#include "platform/com_activation.h"

namespace varkel::host {

void AddModuleOptions(CLI::App& app, ModuleChoice& choice) {
  auto* module = app.add_option(
      "--module", choice.module,
      "Control module to load (default: libvarkel.so beside this program; on Windows "
      "the control registered as VARKEL.VarkelCtrl.1)");
  app.add_option("--progid", choice.progid,
                 "Program identifier of the control, looked up in the registry")
      ->excludes(module);
  app.add_option("--device", choice.device, "Device library: sim, pcsc or a path");
}

std::unique_ptr<ControlSource> ControlSource::Load(const ModuleChoice& choice, std::string* error) {
  if (!choice.device.empty() && !SelectDevice(choice.device, error)) return nullptr;
  auto source = std::make_unique<ControlSource>();
  // The default identifier is used only when neither option was given. If that is empty too, or a
  // module was named, the file is loaded instead.
  const std::string progid =
      choice.progid.empty() && choice.module.empty() ? DefaultProgId() : choice.progid;
  if (progid.empty()) {
    source->module_ =
        ControlModule::Load(choice.module.empty() ? DefaultModulePath() : choice.module, error);
    if (!source->module_) return nullptr;
    return source;
  }
  // The module loads here, once, rather than with the first page.
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(FromUtf8(progid).c_str(), &clsid);
  if (SUCCEEDED(hr)) {
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                          source->factory_.PutVoid());
  }
  // Covers both steps: when the identifier lookup fails, the factory is not asked for and the
  // lookup's result is the one reported.
  if (FAILED(hr)) {
    const char* name = HResultName(hr);
    *error = "cannot find the control " + progid + ": " + (name ? name : "HRESULT") + " (" +
             HResultText(hr) + ")";
    if (*LastActivationError()) *error += ": " + std::string(LastActivationError());
    return nullptr;
  }
  return source;
}

HRESULT ControlSource::CreateControl(ComPtr<IDispatch>* control) {
  // The factory is null whenever a module is held, so this test has to come first.
  if (module_) return module_->CreateControl(CLSID_Varkel, control);
  return factory_->CreateInstance(nullptr, IID_IDispatch, control->PutVoid());
}

}  // namespace varkel::host
