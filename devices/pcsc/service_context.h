// The one context of the calls that do not wait (listing, state, connect,
// and the card calls on the handles it issues). Made on first use and made
// anew when pcscd has restarted under it.
#pragma once

#include <mutex>

#include "pcsc_api.h"

namespace varkel::pcsc {

class ServiceContext {
 public:
  explicit ServiceContext(PcscApi& api) : api_(api) {}
  ~ServiceContext();
  ServiceContext(const ServiceContext&) = delete;
  ServiceContext& operator=(const ServiceContext&) = delete;

  // Runs call(context). When pcscd no longer knows the context, the context
  // is made anew and the call tried once more; other results come back as
  // PC/SC gave them.
  template <class Call>
  LONG Run(Call&& call) {
    LONG result = SCARD_S_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCARDCONTEXT context = 0;
      result = Acquire(&context);
      if (result != SCARD_S_SUCCESS) return result;
      result = call(context);
      if (!IsServiceLoss(result)) return result;
      Drop(context);
    }
    return result;
  }

 private:
  LONG Acquire(SCARDCONTEXT* context);
  void Drop(SCARDCONTEXT context);

  PcscApi& api_;
  std::mutex mutex_;
  SCARDCONTEXT context_ = 0;
  bool valid_ = false;
};

}  // namespace varkel::pcsc
