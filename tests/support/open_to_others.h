// Lets every user write a folder, which a state folder must not allow: the
// mode bits on POSIX, an entry for Everyone on Windows.
#pragma once

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>
#endif

namespace varkel::test {

inline bool OpenToOthers(const std::filesystem::path& folder) {
#if defined(_WIN32)
  PSECURITY_DESCRIPTOR everyone = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                            &everyone, nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  const bool done = GetSecurityDescriptorDacl(everyone, &present, &list, &defaulted) &&
                    SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION, nullptr, nullptr, list,
                                          nullptr) == ERROR_SUCCESS;
  LocalFree(everyone);
  return done;
#else
  std::error_code failure;
  std::filesystem::permissions(folder, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add, failure);
  return !failure;
#endif
}

}  // namespace varkel::test
