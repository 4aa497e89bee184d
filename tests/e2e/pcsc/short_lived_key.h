// A simulated key served from the test itself that goes away by itself once
// it has answered a given number of commands: the key pulled at a known
// point in the middle of a method.
#pragma once

#include <future>
#include <memory>

#include "private_stack.h"
#include "token/sim_card.h"
#include "vpcd_link.h"

namespace varkel::test {

class ShortLivedKey {
 public:
  ShortLivedKey(const fs::path& image, uint16_t port, int commands);
  ~ShortLivedKey();
  ShortLivedKey(const ShortLivedKey&) = delete;
  ShortLivedKey& operator=(const ShortLivedKey&) = delete;

  // Returns once the key has gone; how the serving ended.
  vcard::ServeEnd Gone();

 private:
  class CountingCard;
  std::unique_ptr<CountingCard> card_;
  int stopFd_ = -1;
  int socket_ = -1;
  std::future<vcard::ServeEnd> served_;
};

}  // namespace varkel::test
