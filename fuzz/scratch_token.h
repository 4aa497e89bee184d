// A simulated card on a token image in a folder of the fuzz run's own (in
// TMPDIR, else on a memory file system where there is one, since the card
// syncs every change). Each input gets the card as if just inserted: no
// input sees what an earlier one changed.
#pragma once

#include <cstdint>

#include "token/sim_card.h"

namespace varkel::fuzz {

// The card on the image a flags byte picks: bit 0 data by GET RESPONSE,
// bits 1-2 the card type (1 to 4), bit 3 no transfer-size query, bits 4 and
// 5 the user and the SO PIN blocked.
token::SimCard& FreshScratchCard(uint8_t flags);

// Whether what the card holds now reads back as an image.
bool ScratchImageLoads();

}  // namespace varkel::fuzz
