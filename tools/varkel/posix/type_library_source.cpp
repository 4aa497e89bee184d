#include "type_library_source.h"

#include "control/identifiers.h"
#include "host/module_client.h"
#include "host/variant_json.h"

namespace varkel::cli {

namespace {

// The library lives in the module: the module stays loaded while it is read.
class ControlTypeLibrary final : public TypeLibrarySource {
 public:
  const TypeLibrary& Library() const override { return provider->Library(); }
  bool KnowsDispatchTypes() const override { return true; }

  std::unique_ptr<host::ControlModule> module;
  ComPtr<IDispatch> control;
  ComPtr<IVarkelTypeLibrary> provider;
};

}  // namespace

std::unique_ptr<TypeLibrarySource> OpenTypeLibrary(const std::string& module, std::string* error) {
  auto source = std::make_unique<ControlTypeLibrary>();
  source->module =
      host::ControlModule::Load(module.empty() ? host::DefaultModulePath() : module, error);
  if (!source->module) return nullptr;
  HRESULT hr = source->module->CreateControl(CLSID_Varkel, &source->control);
  if (SUCCEEDED(hr)) {
    hr = source->control->QueryInterface(IID_IVarkelTypeLibrary, source->provider.PutVoid());
  }
  if (FAILED(hr)) {
    const char* name = host::HResultName(hr);
    *error = std::string("the module hands out no type library: ") + (name ? name : "HRESULT") +
             " (" + host::HResultText(hr) + ")";
    return nullptr;
  }
  return source;
}

}  // namespace varkel::cli
