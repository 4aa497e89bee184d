// A page's message as the host reads it: the envelope, then each argument as
// the variant the control gets. Nothing a page sends may crash the host.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failing_allocations.h"
#include "host/protocol.h"
#include "host/variant_json.h"
#include "platform/com_ptr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varkel::host;
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    MethodCall call;
    boost::json::value id;
    std::string error;
    if (!ParseMethodCall({reinterpret_cast<const char*>(data), size}, &call, &id, &error)) return;
    for (const auto& arg : call.args) {
      Variant v;
      JsonToVariant(arg, &v, &error);
    }
  });
  return 0;
}
