// The libraries an ELF shared object names as needed (DT_NEEDED), read from
// its file: what the loader will look for when it is opened.
#pragma once

#include <string>
#include <vector>

namespace varkel {

// In the file's order; empty when the file is no ELF object of this machine's
// byte order, or names none.
std::vector<std::string> NeededLibraries(const std::string& path);

}  // namespace varkel
