// The PC/SC calls that hold a context, behind an interface so the reader
// watcher and the shared context can be driven without pcscd.
#pragma once

#include "scard.h"

#include <string>
#include <vector>

namespace varkel::pcsc {

// pcscd is gone or restarted: the context must be made anew.
inline bool IsServiceLoss(LONG result) {
  return result == SCARD_E_NO_SERVICE || result == SCARD_E_SERVICE_STOPPED ||
         result == SCARD_F_COMM_ERROR || result == SCARD_E_INVALID_HANDLE;
}

// The pseudo reader whose state changes when a reader comes or goes.
constexpr const char* kPnpReader = "\\\\?PnP?\\Notification";

class PcscApi {
 public:
  virtual ~PcscApi() = default;
  virtual LONG EstablishContext(SCARDCONTEXT* context) = 0;
  virtual LONG ReleaseContext(SCARDCONTEXT context) = 0;
  // No readers is success with an empty list.
  virtual LONG ListReaders(SCARDCONTEXT context, std::vector<std::string>* names) = 0;
  virtual LONG GetStatusChange(SCARDCONTEXT context, DWORD timeoutMs, SCARD_READERSTATE* states,
                               DWORD count) = 0;
  // Ends a GetStatusChange in progress on the context; may be called from any thread.
  virtual LONG Cancel(SCARDCONTEXT context) = 0;
};

// The real calls, on pcsc-lite.
PcscApi& PcscLite();

}  // namespace varkel::pcsc
