#include "card/card_handle.h"

namespace varkel {

uint32_t g_hCard = 0;

}  // namespace varkel
