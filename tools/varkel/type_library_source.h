// Where `varkel typelib` finds the control's type library: on Linux the
// module's control hands it out; on Windows the system reads the module's
// type library resource.
#pragma once

#include <memory>
#include <string>

#include "control/type_library.h"

namespace varkel::cli {

class TypeLibrarySource {
 public:
  virtual ~TypeLibrarySource() = default;
  virtual const TypeLibrary& Library() const = 0;
  // Whether each parameter's vt is what the dispatch takes: a type library
  // read by the system tells only the declared types.
  virtual bool KnowsDispatchTypes() const = 0;
};

// module: a path, or empty for the module beside this program. Null with
// *error set when it holds no type library.
std::unique_ptr<TypeLibrarySource> OpenTypeLibrary(const std::string& module, std::string* error);

}  // namespace varkel::cli
