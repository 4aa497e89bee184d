/*
 * Forwards the interface's calls to the SCard functions and hands back their result codes. Listing
 * does more: it asks for the size, fetches, and turns the packed names into strings. No state is
 * kept here, so contexts stay the caller's to release.
 */
#include <cstring>

#include "pcsc_api.h"

namespace varkel::pcsc {

namespace {

class PcscLiteApi final : public PcscApi {
 public:
  LONG EstablishContext(SCARDCONTEXT* context) override {
    return SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, context);
  }
  LONG ReleaseContext(SCARDCONTEXT context) override { return SCardReleaseContext(context); }

  LONG ListReaders(SCARDCONTEXT context, std::vector<std::string>* names) override {
    names->clear();
    // A reader may come between the size query and the fetch; ask again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
      DWORD size = 0;
      LONG result = SCardListReaders(context, nullptr, nullptr, &size);
      if (result == SCARD_E_NO_READERS_AVAILABLE) return SCARD_S_SUCCESS;
      if (result != SCARD_S_SUCCESS) return result;
      // One byte more than reported, all zero, so the walk below meets an empty name and stops
      // even if size is 0.
      std::vector<char> list(size + 1, '\0');
      result = SCardListReaders(context, nullptr, list.data(), &size);
      if (result == SCARD_E_INSUFFICIENT_BUFFER) continue;
      if (result == SCARD_E_NO_READERS_AVAILABLE) return SCARD_S_SUCCESS;
      if (result != SCARD_S_SUCCESS) return result;
      // Each name ends in a zero and an empty name ends the list: "A\0B\0\0" gives A, then B, in
      // steps of 2 bytes.
      for (const char* name = list.data(); *name; name += std::strlen(name) + 1) {
        names->emplace_back(name);
      }
      return SCARD_S_SUCCESS;
    }
    // Each of the three fetches found its buffer too small; names is still empty.
    return SCARD_E_INSUFFICIENT_BUFFER;
  }

  LONG GetStatusChange(SCARDCONTEXT context, DWORD timeoutMs, SCARD_READERSTATE* states,
                       DWORD count) override {
    return SCardGetStatusChange(context, timeoutMs, states, count);
  }
  LONG Cancel(SCARDCONTEXT context) override { return SCardCancel(context); }
};

}  // namespace

PcscApi& PcscLite() {
  static PcscLiteApi api;
  return api;
}

}  // namespace varkel::pcsc
