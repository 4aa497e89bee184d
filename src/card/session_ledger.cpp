#include "card/session_ledger.h"

#include <algorithm>
#include <vector>

#include "card/card_handle.h"
#include "device/device_calls.h"

namespace varkel::card {

namespace {

struct OpenSession {
  SessionOwner owner;
  uint32_t handle;
};

// Oldest first; a few per open control.
std::vector<OpenSession>& Ledger() {
  static std::vector<OpenSession> ledger;
  return ledger;
}

}  // namespace

void SessionOpened(SessionOwner owner, uint32_t handle) {
  auto& ledger = Ledger();  // with room made by RoomForSession
  // A handle the library hands out again is a new session.
  SessionClosed(handle);
  ledger.push_back({owner, handle});
  if (SessionsOf(owner) <= kSessionsPerControl) return;
  const auto oldest = std::find_if(ledger.begin(), ledger.end(),
                                   [&](const OpenSession& s) { return s.owner == owner; });
  const uint32_t stale = oldest->handle;
  ledger.erase(oldest);
  device::ReleaseDev(stale);
}

void SessionClosed(uint32_t handle) {
  std::erase_if(Ledger(), [&](const OpenSession& s) { return s.handle == handle; });
}

void RoomForSession() {
  Ledger().reserve(Ledger().size() + 1);
}

void EndSessionsOf(SessionOwner owner) {
  // Runs as a control is destroyed: nothing here may throw.
  auto& ledger = Ledger();
  for (;;) {
    const auto found = std::find_if(ledger.begin(), ledger.end(),
                                    [&](const OpenSession& s) { return s.owner == owner; });
    if (found == ledger.end()) return;
    const uint32_t handle = found->handle;
    ledger.erase(found);
    // The current session ends as CloseDevice ends it: a PIN verified on it
    // does not outlive the page.
    if (handle == g_hCard) {
      device::DisconnectDev(handle);
    } else {
      device::ReleaseDev(handle);
    }
  }
}

size_t SessionsOf(SessionOwner owner) {
  const auto& ledger = Ledger();
  return static_cast<size_t>(std::count_if(ledger.begin(), ledger.end(),
                                           [&](const OpenSession& s) { return s.owner == owner; }));
}

}  // namespace varkel::card
