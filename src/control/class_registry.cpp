#include "control/class_registry.h"

#include "control/identifiers.h"
#include "control/resources.h"
#include "platform/codepage.h"
#include "platform/com_activation.h"
#include "platform/string_resources.h"

namespace varkel {

namespace {

constexpr int kToolboxBitmap = 1;  // IDB_VARKEL

std::string Utf8(OleStringView text) {
  return ToAnsi(text, CP_UTF8);
}

std::string LoadUtf8(UINT id) {
  OLECHAR text[256] = {};
  LoadStringW(id, text, 256);
  return Utf8(text);
}

std::string VersionText(WORD major, WORD minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::vector<ClassRegistryEntry> ClassRegistryEntries(const std::string& module) {
  const std::string control = "CLSID\\" + GuidText(CLSID_Varkel);
  const std::string page = "CLSID\\" + GuidText(CLSID_VarkelPropPage);
  const std::string progId = Utf8(kControlProgId);
  const std::string name = LoadUtf8(IDS_VARKEL);
  return {
      {control, "", name},
      {control + "\\ProgID", "", progId},
      {control + "\\InprocServer32", "", module},
      {control + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {control + "\\ToolboxBitmap32", "", module + ", " + std::to_string(kToolboxBitmap)},
      {control + "\\MiscStatus\\1", "", std::to_string(kControlMiscStatus)},
      {control + "\\Control", "", std::nullopt},
      {control + "\\TypeLib", "", GuidText(LIBID_VarkelLib)},
      {control + "\\Version", "", VersionText(kTypeLibMajor, kTypeLibMinor)},
      {progId, "", name},
      {progId + "\\CLSID", "", GuidText(CLSID_Varkel)},
      {page, "", LoadUtf8(IDS_VARKEL_PPG)},
      {page + "\\InprocServer32", "", module},
  };
}

std::vector<std::string> ClassRegistryKeys() {
  return {"CLSID\\" + GuidText(CLSID_Varkel), Utf8(kControlProgId),
          "CLSID\\" + GuidText(CLSID_VarkelPropPage)};
}

}  // namespace varkel
