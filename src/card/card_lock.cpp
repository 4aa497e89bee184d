#include "card/card_lock.h"

namespace varkel {

std::mutex g_cardLock;

}  // namespace varkel
