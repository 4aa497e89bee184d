/*
 * Serves a simulated card to the local vpcd from a background task and stops it through an
 * eventfd. The counting wrapper signals that descriptor when the last allowed command arrives; the
 * destructor signals it when the result has not been collected.
 */
#include "short_lived_key.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>

namespace varkel::test {

class ShortLivedKey::CountingCard final : public token::SimCard {
 public:
  CountingCard(std::unique_ptr<token::SimCard> card, int commands, int stopFd)
      : card_(std::move(card)), left_(commands), stopFd_(stopFd) {}
  std::vector<uint8_t> Atr() const override { return card_->Atr(); }
  std::vector<uint8_t> Transmit(std::span<const uint8_t> command) override {
    // This answer still goes out; the key is gone before the next command.
    if (--left_ == 0) {
      uint64_t one = 1;
      if (write(stopFd_, &one, sizeof one) != sizeof one) throw std::runtime_error("eventfd");
    }
    return card_->Transmit(command);
  }
  void Reset() override { card_->Reset(); }

 private:
  std::unique_ptr<token::SimCard> card_;
  int left_;
  int stopFd_;
};

ShortLivedKey::ShortLivedKey(const fs::path& image, uint16_t port, int commands) {
  std::string error;
  auto sim = token::SimCard::Open(image, &error);
  if (!sim) throw std::runtime_error(error);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  card_ = std::make_unique<CountingCard>(std::move(sim), commands, stopFd_);
  socket_ = vcard::ConnectToVpcd("127.0.0.1", port, &error);
  if (socket_ < 0) throw std::runtime_error(error);
  // The task reads card_, stopFd_ and socket_ through this, so all three are set before it starts.
  served_ = std::async(std::launch::async, [this] {
    auto end = vcard::Serve(socket_, stopFd_, *card_);
    close(socket_);
    return end;
  });
}

ShortLivedKey::~ShortLivedKey() {
  // After Gone() the future is no longer valid: the task has ended and needs no signal.
  if (served_.valid()) {
    uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) == sizeof one) served_.wait();
  }
  close(stopFd_);
}

// Works only once, since get() takes the result out of the future.
vcard::ServeEnd ShortLivedKey::Gone() {
  return served_.get();
}

}  // namespace varkel::test
