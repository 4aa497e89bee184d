/*
 * Ties handles to cards and cards to one insertion of a token, told apart by the slot's
 * generation. Connecting shares the card already open for that insertion or loads the image;
 * looking up a handle reads the slot again before reporting success. Entries share ownership, so a
 * card lives on while a caller still holds it.
 */
#include "card_table.h"

#include "results.h"
#include "token/state_folder.h"

namespace varkel::sim {

namespace {

// An image alone is not enough: a card opened at generation 3 fails once the slot reads 4.
bool StillInserted(const InsertedCard& card) {
  const auto slot = token::ReadSlot(card.stateFolder, card.reader);
  return slot && slot->image && slot->generation == card.generation;
}

}  // namespace

uint32_t CardTable::Connect(const std::filesystem::path& stateFolder, const std::string& reader,
                            uint32_t* handle) {
  // Read before locking. If the token changes before the entry is added, the card bears the old
  // generation and Find reports it removed.
  const auto slot = token::ReadSlot(stateFolder, reader);
  if (!slot) return kUnknownReader;
  if (!slot->image) return kNoSmartcard;

  std::lock_guard lock(mutex_);
  // Only a full table pays for reading the slot of every entry; if that frees none, the connection
  // is refused.
  if (connections_.size() >= kMaxConnections) DropRemoved();
  if (connections_.size() >= kMaxConnections) return kNoMemory;

  std::shared_ptr<InsertedCard> card;
  for (const auto& entry : connections_) {
    const InsertedCard& open = *entry.second;
    if (open.stateFolder == stateFolder && open.reader == reader &&
        open.generation == slot->generation) {
      card = entry.second;
      break;
    }
  }
  if (!card) {
    card = std::make_shared<InsertedCard>();
    std::string error;
    card->card = token::SimCard::Open(*slot->image, &error);
    // Neither the table nor *handle has been touched yet, so a failed load leaves nothing to undo.
    if (!card->card) return kUnresponsiveCard;
    card->stateFolder = stateFolder;
    card->reader = reader;
    card->generation = slot->generation;
  }
  *handle = NewHandle();
  connections_[*handle] = std::move(card);
  return kSuccess;
}

uint32_t CardTable::Disconnect(uint32_t handle) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(handle);
  if (found == connections_.end()) return kInvalidHandle;
  connections_.erase(found);
  return kSuccess;
}

uint32_t CardTable::Find(uint32_t handle, std::shared_ptr<InsertedCard>* card) {
  {
    std::lock_guard lock(mutex_);
    const auto found = connections_.find(handle);
    if (found == connections_.end()) return kInvalidHandle;
    *card = found->second;
  }
  // Checked after the lock is released, so reading the folder holds up no other thread. *card is
  // set even when the result is kRemovedCard.
  return StillInserted(**card) ? kSuccess : kRemovedCard;
}

void CardTable::DropRemoved() {
  for (auto entry = connections_.begin(); entry != connections_.end();) {
    if (StillInserted(*entry->second)) {
      ++entry;
    } else {
      entry = connections_.erase(entry);
    }
  }
}

uint32_t CardTable::NewHandle() {
  // Handles are not reused until the 32-bit count wraps, so a stale handle
  // does not reach another card.
  for (;;) {
    const uint32_t handle = next_++;
    // After 0xFFFFFFFF the counter goes to 1, as 0 is never issued. The search ends because
    // Connect keeps the table below kMaxConnections before calling, with mutex_ held.
    if (next_ == 0) next_ = 1;
    if (handle != 0 && !connections_.count(handle)) return handle;
  }
}

}  // namespace varkel::sim
