// The module's global objects, defined in their load order: C++ constructs
// them in the order of definition within one file and destroys them in the
// reverse order, which is the order the module's start-up and unloading need.
#include "control/module.h"
#include "control/class_factory.h"
#include "control/exports.h"
#include "control/identifiers.h"
#include "control/prop_page.h"
#include "control/resources.h"
#include "control/varkel_ctrl.h"
#include "device/device_library.h"

namespace varkel {

// Plain state, set before any constructor runs.
std::atomic<long> g_objectCount{0};
std::atomic<long> g_lockCount{0};

namespace {

thread_local bool t_inModuleState = false;

// The framework's own objects: the module's resources.
struct ModuleFramework {
  ModuleFramework() { LoadModuleResources(); }
};

ModuleFramework g_framework;

}  // namespace

// The module object. Its start-up and shut-down do nothing of their own.
class CVarkelApp {};
CVarkelApp theApp;

namespace {
ClassFactory g_controlFactory(CLSID_Varkel, &CVarkelCtrl::CreateInstance);
}  // namespace

CDeviceLibrary g_deviceLibrary;

namespace {
ClassFactory g_propPageFactory(CLSID_VarkelPropPage, &CVarkelPropPage::CreateInstance);
}  // namespace

ModuleStateScope::ModuleStateScope() : previous_(t_inModuleState) {
  t_inModuleState = true;
}
ModuleStateScope::~ModuleStateScope() {
  t_inModuleState = previous_;
}
bool ModuleStateScope::Active() {
  return t_inModuleState;
}

}  // namespace varkel

using namespace varkel;

HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ClassFactory* factory = ClassFactory::Find(clsid);
  return factory ? factory->QueryInterface(riid, object) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return g_objectCount == 0 && g_lockCount == 0 ? S_OK : S_FALSE;
}
