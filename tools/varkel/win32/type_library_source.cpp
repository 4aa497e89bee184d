// The module's type library as the system reads it (LoadTypeLibEx), in the
// form the printer takes.
#include <deque>
#include <vector>

#include "host/module_client.h"
#include "host/variant_json.h"
#include "platform/com_ptr.h"
#include "type_library_source.h"

namespace varkel::cli {

namespace {

// BSTRs from the system, freed as they are taken.
OleString Take(BSTR text) {
  OleString taken = text ? OleString(text, SysStringLen(text)) : OleString();
  SysFreeString(text);
  return taken;
}

class ReadTypeLibrary final : public TypeLibrarySource {
 public:
  const TypeLibrary& Library() const override { return library; }
  bool KnowsDispatchTypes() const override { return false; }

  bool Read(ITypeLib* lib, std::string* error);

  TypeLibrary library;

 private:
  bool ReadType(ITypeLib* lib, UINT index, std::string* error);
  bool ReadFunctions(ITypeInfo* info, const TYPEATTR& attr, TypeDescription* type);
  bool ReadInterfaces(ITypeInfo* info, const TYPEATTR& attr, TypeDescription* type);

  // What the library's MethodEntry and MethodParam point to.
  std::deque<OleString> names_;
  std::deque<std::vector<MethodParam>> params_;
  std::deque<MethodEntry> methods_;
};

// The file name of the library that holds the interfaces a dispatch
// interface is built on (stdole2.tlb), as its registration gives it.
OleString ImportedLibrary(ITypeInfo* info) {
  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> base;
  ComPtr<ITypeLib> lib;
  UINT index = 0;
  if (FAILED(info->GetRefTypeOfImplType(0, &ref)) ||
      FAILED(info->GetRefTypeInfo(ref, base.Put())) ||
      FAILED(base->GetContainingTypeLib(lib.Put(), &index))) {
    return {};
  }
  TLIBATTR* attr = nullptr;
  if (FAILED(lib->GetLibAttr(&attr))) return {};
  BSTR path = nullptr;
  const HRESULT hr =
      QueryPathOfRegTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, &path);
  lib->ReleaseTLibAttr(attr);
  if (FAILED(hr)) return {};
  OleString file = Take(path);
  const auto slash = file.find_last_of(L"\\/");
  return slash == OleString::npos ? file : file.substr(slash + 1);
}

bool ReadTypeLibrary::Read(ITypeLib* lib, std::string* error) {
  TLIBATTR* attr = nullptr;
  if (FAILED(lib->GetLibAttr(&attr))) {
    *error = "the type library has no attributes";
    return false;
  }
  library.libid = attr->guid;
  library.major = attr->wMajorVerNum;
  library.minor = attr->wMinorVerNum;
  library.lcid = attr->lcid;
  library.flags = attr->wLibFlags;
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, help = nullptr, helpFile = nullptr;
  lib->GetDocumentation(-1, &name, &help, nullptr, &helpFile);
  library.name = Take(name);
  library.helpString = Take(help);
  library.helpFile = Take(helpFile);
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    if (!ReadType(lib, i, error)) return false;
  }
  return true;
}

bool ReadTypeLibrary::ReadType(ITypeLib* lib, UINT index, std::string* error) {
  ComPtr<ITypeInfo> info;
  TYPEATTR* attr = nullptr;
  if (FAILED(lib->GetTypeInfo(index, info.Put())) || FAILED(info->GetTypeAttr(&attr))) {
    *error = "type " + std::to_string(index) + " of the type library cannot be read";
    return false;
  }
  TypeDescription type{
      attr->typekind == TKIND_COCLASS ? TypeKind::kClass : TypeKind::kDispatchInterface,
      {},
      attr->guid,
      {},
      attr->wTypeFlags,
      {},
      {}};
  BSTR name = nullptr, help = nullptr;
  info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr);
  type.name = Take(name);
  type.helpString = Take(help);
  bool ok = true;
  if (attr->typekind == TKIND_DISPATCH) {
    ok = ReadFunctions(info.Get(), *attr, &type);
    if (library.importedLibrary.empty()) library.importedLibrary = ImportedLibrary(info.Get());
  } else if (attr->typekind == TKIND_COCLASS) {
    ok = ReadInterfaces(info.Get(), *attr, &type);
  } else {
    *error = "the type library holds a kind of type the control's has not";
    ok = false;
  }
  info->ReleaseTypeAttr(attr);
  if (ok) library.types.push_back(std::move(type));
  return ok;
}

bool ReadTypeLibrary::ReadFunctions(ITypeInfo* info, const TYPEATTR& attr, TypeDescription* type) {
  for (UINT i = 0; i < attr.cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) return false;
    std::vector<BSTR> names(static_cast<size_t>(func->cParams) + 1, nullptr);
    UINT got = 0;
    info->GetNames(func->memid, names.data(), static_cast<UINT>(names.size()), &got);
    std::vector<OleString> taken;
    for (BSTR n : names) taken.push_back(Take(n));
    auto& params = params_.emplace_back();
    for (SHORT p = 0; p < func->cParams; ++p) {
      const TYPEDESC& t = func->lprgelemdescParam[p].tdesc;
      const bool byRef = t.vt == VT_PTR && t.lptdesc;
      const VARTYPE vt = byRef ? t.lptdesc->vt : t.vt;
      params.push_back(
          {names_.emplace_back(taken[static_cast<size_t>(p) + 1]).c_str(), vt, vt, byRef});
    }
    BSTR help = nullptr;
    info->GetDocumentation(func->memid, nullptr, &help, nullptr, nullptr);
    const MethodEntry& method = methods_.emplace_back(MethodEntry{
        names_.emplace_back(taken[0]).c_str(), func->memid, params, false, false, nullptr});
    type->functions.push_back({&method, func->elemdescFunc.tdesc.vt, Take(help)});
    info->ReleaseFuncDesc(func);
  }
  return true;
}

bool ReadTypeLibrary::ReadInterfaces(ITypeInfo* info, const TYPEATTR& attr, TypeDescription* type) {
  for (UINT i = 0; i < attr.cImplTypes; ++i) {
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> implemented;
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    INT flags = 0;
    if (FAILED(info->GetRefTypeOfImplType(i, &ref)) ||
        FAILED(info->GetRefTypeInfo(ref, implemented.Put())) ||
        FAILED(implemented->GetContainingTypeLib(lib.Put(), &index)) ||
        FAILED(info->GetImplTypeFlags(i, &flags))) {
      return false;
    }
    type->interfaces.push_back({index, flags});
  }
  return true;
}

}  // namespace

std::unique_ptr<TypeLibrarySource> OpenTypeLibrary(const std::string& module, std::string* error) {
  const std::string path = module.empty() ? host::DefaultModulePath() : module;
  ComPtr<ITypeLib> lib;
  const HRESULT hr = LoadTypeLibEx(host::FromUtf8(path).c_str(), REGKIND_NONE, lib.Put());
  if (FAILED(hr)) {
    const char* name = host::HResultName(hr);
    *error = "no type library in " + path + ": " + (name ? name : "HRESULT") + " (" +
             host::HResultText(hr) + ")";
    return nullptr;
  }
  auto source = std::make_unique<ReadTypeLibrary>();
  if (!source->Read(lib.Get(), error)) return nullptr;
  return source;
}

}  // namespace varkel::cli
