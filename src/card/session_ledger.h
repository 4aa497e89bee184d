// Which card sessions each control opened. OpenDevice opens a new session
// every time and only g_hCard is ever used, so a page that never calls
// CloseDevice would use up the device library's sessions (pcscd's 200) for
// every program. A control keeps at most kSessionsPerControl of its own: past
// that its oldest, never the module's current one, ends, leaving the card as
// it is; and what it opened ends when it goes. Under g_cardLock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varkel::card {

// Who opened a session: the control, by its address.
using SessionOwner = const void*;

// Two: the second OpenDevice still leaves the first session open.
constexpr size_t kSessionsPerControl = 2;

// Before a session is opened: the room to record it (may throw bad_alloc),
// so that recording it cannot fail once it is open.
void RoomForSession();
// `owner` opened `handle` (now g_hCard).
void SessionOpened(SessionOwner owner, uint32_t handle);
// `handle` was disconnected, whoever opened it.
void SessionClosed(uint32_t handle);
// `owner` is gone: the module's current session, if it is one of its own,
// is disconnected as CloseDevice does (g_hCard keeps its value); the others
// are released, leaving the card as it is for whoever uses it.
void EndSessionsOf(SessionOwner owner);
// How many sessions `owner` holds.
size_t SessionsOf(SessionOwner owner);

}  // namespace varkel::card
