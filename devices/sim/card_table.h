// Connections to simulated tokens. Each token in a reader is one card,
// shared by every connection to it (its current file and verified PINs are
// the card's, not the connection's). A card session starts when the first
// connection opens and ends when the last one closes, which lets the card
// go: the next connection loads the token afresh. A token taken out of
// its reader fails every later call on its handles, even once it is back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "token/sim_card.h"

namespace varkel::sim {

struct InsertedCard {
  std::filesystem::path stateFolder;
  std::string reader;
  uint64_t generation = 0;  // of the insertion this card came with
  std::mutex mutex;         // one command at a time, as on a real card
  std::unique_ptr<token::SimCard> card;
};

class CardTable {
 public:
  // Enough for any number of pages that close what they open; a caller that
  // never closes runs out rather than growing the table without end.
  static constexpr size_t kMaxConnections = 1024;

  uint32_t Connect(const std::filesystem::path& stateFolder, const std::string& reader,
                   uint32_t* handle);
  uint32_t Disconnect(uint32_t handle);
  // The card behind a handle while its token is still in the reader.
  uint32_t Find(uint32_t handle, std::shared_ptr<InsertedCard>* card);

 private:
  void DropRemoved();  // with mutex_ held
  uint32_t NewHandle();

  std::mutex mutex_;
  std::unordered_map<uint32_t, std::shared_ptr<InsertedCard>> connections_;
  uint32_t next_ = 1;
};

}  // namespace varkel::sim
