/*
 * Keeps one context for its callers, established when none is valid and discarded once a caller
 * reports it lost. The mutex covers those two steps, not the calls made on the context in between.
 */
#include "service_context.h"

namespace varkel::pcsc {

ServiceContext::~ServiceContext() {
  if (valid_) api_.ReleaseContext(context_);
}

LONG ServiceContext::Acquire(SCARDCONTEXT* context) {
  std::lock_guard lock(mutex_);
  if (!valid_) {
    LONG result = api_.EstablishContext(&context_);
    if (result != SCARD_S_SUCCESS) return result;
    valid_ = true;
  }
  *context = context_;
  return SCARD_S_SUCCESS;
}

void ServiceContext::Drop(SCARDCONTEXT context) {
  std::lock_guard lock(mutex_);
  // Another thread may have made it anew already.
  if (!valid_ || context_ != context) return;
  api_.ReleaseContext(context_);
  valid_ = false;
}

}  // namespace varkel::pcsc
