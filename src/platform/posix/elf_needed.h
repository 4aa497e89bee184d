// The libraries an ELF shared object names as needed (DT_NEEDED) and its own
// name (DT_SONAME), read from its file: what the loader will look for when it
// is opened, and the name by which it finds it loaded already.
#pragma once

#include <string>
#include <vector>

namespace varkel {

struct DynamicNames {
  std::vector<std::string> needed;  // DT_NEEDED, in the file's order
  std::string soname;               // DT_SONAME; empty when it has none
};

// Both empty when the file is no ELF object of this machine's byte order.
DynamicNames ReadDynamicNames(const std::string& path);
// In the file's order; empty when the file is no ELF object of this machine's
// byte order, or names none.
std::vector<std::string> NeededLibraries(const std::string& path);

}  // namespace varkel
