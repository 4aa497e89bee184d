// Card answers as the device library hands them over: any status words, any
// data, and any length reported for it, through the chunked reads of the
// user name (and the ATR behind the chunk size).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "card/user_name.h"
#include "failing_allocations.h"
#include "scripted_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    varkel::fuzz::UseScriptedCard({data, size});
    char name[varkel::card::kUserNameBufferSize];
    varkel::fuzz::Check(varkel::card::ReadUserName(0, name) != varkel::ResultCode::kOk ||
                        std::strlen(name) < sizeof name);
  });
  return 0;
}
