// The module has one card session, shared by the controls of every
// apartment: its selected file and verified PINs are shared state.
#pragma once

#include <mutex>

namespace varkel {

// Held for the card work of a method, so that the card work of controls on
// different apartments never interleaves.
extern std::mutex g_cardLock;

}  // namespace varkel
