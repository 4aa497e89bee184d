#include "card/reader_scan.h"

#include <algorithm>
#include <new>
#include <vector>

#include "device/device_calls.h"
#include "device/pell.h"

namespace varkel::card {

ResultCode FindReaderWithKey(std::optional<std::string>* reader) {
  if (!reader) return ResultCode::kBadBuffer;
  reader->reset();
  uint32_t size = 0;
  uint32_t word = 0;
  if (const ResultCode code = device::ListReaders(nullptr, &size, &word); Failed(code)) return code;
  // An empty list holds no reader; a zero-sized area would be a size query.
  if (size == 0) return ResultCode::kOk;

  std::vector<char> list;
  try {
    list.resize(size);
  } catch (const std::bad_alloc&) {
    return ResultCode::kNoMemory;
  }
  uint32_t filled = size;
  if (const ResultCode code = device::ListReaders(list.data(), &filled, &word); Failed(code)) {
    return code;
  }

  // The walk stays inside the area: a name is asked about only when its NUL
  // is in the list, whether or not the list's final empty name is there.
  const char* const end = list.data() + list.size();
  for (const char* name = list.data(); name < end && *name;) {
    const char* const nul = std::find(name, end, '\0');
    if (nul == end) break;
    uint32_t state = 0;
    if (const ResultCode code = device::GetDevState(name, &state); Failed(code)) return code;
    if (state == pell::kStatePresent) {
      reader->emplace(name, nul);
      return ResultCode::kOk;
    }
    name = nul + 1;
  }
  return ResultCode::kOk;
}

}  // namespace varkel::card
