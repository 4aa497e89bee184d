// The card engine. Each command is checked the way cards of this kind check
// it (class, instruction, P1 P2, then lengths), so a wrong command gets the
// status word a real key gives, and a change of the tries or of a PIN code
// is written to the image before the card answers.
#include "token/sim_card.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/os_files.h"
#include "card/card_type.h"
#include "token/card_type.h"
#include "token/command_apdu.h"
#include "token/token_image.h"

namespace varkel::token {

namespace {

constexpr uint16_t kOk = 0x9000;
constexpr uint16_t kEndOfFile = 0x6282;
constexpr uint16_t kMemoryFailure = 0x6581;
constexpr uint16_t kWrongLength = 0x6700;
constexpr uint16_t kSecurityNotSatisfied = 0x6982;
constexpr uint16_t kPinBlocked = 0x6983;
constexpr uint16_t kConditionsNotSatisfied = 0x6985;
constexpr uint16_t kNoCurrentFile = 0x6986;
constexpr uint16_t kWrongData = 0x6A80;
constexpr uint16_t kFileNotFound = 0x6A82;
constexpr uint16_t kWrongP1P2 = 0x6A86;
constexpr uint16_t kReferenceNotFound = 0x6A88;
constexpr uint16_t kOffsetOutside = 0x6B00;
constexpr uint16_t kInsNotSupported = 0x6D00;
constexpr uint16_t kClaNotSupported = 0x6E00;

constexpr uint8_t kSoPin = 0xF1;

struct Answer {
  std::vector<uint8_t> data;
  uint16_t sw = kOk;
};

Answer Status(uint16_t sw) {
  return {{}, sw};
}

// SW2 of 61xx and 6Cxx: a count of 256 (or more) is written 00.
uint16_t WithCount(uint16_t sw1, size_t count) {
  return static_cast<uint16_t>(sw1 << 8 | (std::min<size_t>(count, 256) & 0xFF));
}

// The file control parameters SELECT hands out: size, structure, identifier.
std::vector<uint8_t> ControlParameters(uint16_t id, size_t size) {
  return {0x62, 0x0B, 0x80, 0x02, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0x82,
          0x01, 0x01, 0x83, 0x02, static_cast<uint8_t>(id >> 8),   static_cast<uint8_t>(id)};
}

class ImageCard final : public SimCard {
 public:
  ImageCard(std::filesystem::path path, TokenImage image, std::optional<os::FileStamp> stamp)
      : path_(std::move(path)), image_(std::move(image)), stamp_(stamp) {}

  std::vector<uint8_t> Atr() const override { return image_.atr; }

  std::vector<uint8_t> Transmit(std::span<const uint8_t> command) override {
    ReloadIfReplaced();
    Answer answer = Dispatch(command);
    answer.data.push_back(static_cast<uint8_t>(answer.sw >> 8));
    answer.data.push_back(static_cast<uint8_t>(answer.sw));
    return std::move(answer.data);
  }

  void Reset() override {
    currentFile_.reset();
    verified_.clear();
    pending_.reset();
  }

 private:
  using Handler = Answer (ImageCard::*)(const CommandApdu&);

  Answer Dispatch(std::span<const uint8_t> command) {
    if (command.size() < 4) return Status(kWrongLength);
    const uint8_t cla = command[0];
    const uint8_t ins = command[1];
    // Data waits for GET RESPONSE only until the next command.
    if (!(cla == 0x00 && ins == 0xC0)) pending_.reset();

    if (cla != 0x00 && cla != 0x80) return Status(kClaNotSupported);
    const Handler handler = HandlerFor(cla, ins);
    if (!handler) return Status(kInsNotSupported);
    const auto apdu = ParseCommandApdu(command);
    if (!apdu) return Status(kWrongLength);
    return (this->*handler)(*apdu);
  }

  Handler HandlerFor(uint8_t cla, uint8_t ins) const {
    const int cardType = card::CardTypeOfAtr(image_.atr).value_or(0);
    if (cla == 0x00) {
      switch (ins) {
        case 0xA4:
          return &ImageCard::Select;
        case 0xB0:
          return &ImageCard::ReadBinary;
        case 0xC0:
          return &ImageCard::GetResponse;
        case 0x20:
          return &ImageCard::Verify;
      }
      return nullptr;
    }
    switch (ins) {
      case 0xCA:
        return image_.transferSize ? &ImageCard::TransferSize : nullptr;
      case 0x24:
        return cardType == 1 ? &ImageCard::ChangeSplitInHalves : nullptr;
      case 0x5E:
        return cardType != 1 ? &ImageCard::ChangeWithSeparator : nullptr;
      case 0xD4:
        return &ImageCard::WriteKey;
    }
    return nullptr;
  }

  // 00 A4 02 00 02 FH FL: select an elementary file by its identifier.
  Answer Select(const CommandApdu& apdu) {
    if ((apdu.p1 != 0x00 && apdu.p1 != 0x02) ||
        (apdu.p2 != 0x00 && apdu.p2 != 0x04 && apdu.p2 != 0x0C)) {
      return Status(kWrongP1P2);
    }
    if (apdu.data.size() != 2) return Status(kWrongLength);
    const uint16_t id = static_cast<uint16_t>(apdu.data[0] << 8 | apdu.data[1]);
    const auto file = image_.files.find(id);
    if (file == image_.files.end()) return Status(kFileNotFound);
    currentFile_ = id;
    if (apdu.p2 == 0x0C) return Status(kOk);
    return Deliver({ControlParameters(id, file->second.size()), kOk}, apdu);
  }

  // 00 B0 P1 P2 Le: Le bytes of the current file from offset P1 P2. (P1 with
  // bit 8 set would name a short file identifier; such offsets lie past the
  // end of every file we hold.)
  Answer ReadBinary(const CommandApdu& apdu) {
    if (!apdu.data.empty() || !apdu.hasLe) return Status(kWrongLength);
    const auto file = currentFile_ ? image_.files.find(*currentFile_) : image_.files.end();
    if (file == image_.files.end()) return Status(kNoCurrentFile);
    const std::vector<uint8_t>& content = file->second;
    const size_t offset = static_cast<size_t>(apdu.p1 << 8 | apdu.p2);
    if (offset >= content.size()) return Status(kOffsetOutside);
    const size_t count = std::min<size_t>(apdu.ne, content.size() - offset);
    const auto first = content.begin() + static_cast<std::ptrdiff_t>(offset);
    Answer answer{{first, first + static_cast<std::ptrdiff_t>(count)}, kOk};
    if (count < apdu.ne) answer.sw = kEndOfFile;
    return Deliver(std::move(answer), apdu);
  }

  // In 61xx mode the data waits for GET RESPONSE; otherwise it comes at once,
  // as much as Le asks.
  Answer Deliver(Answer answer, const CommandApdu& apdu) {
    if (image_.getResponse && !answer.data.empty()) {
      const size_t count = answer.data.size();
      pending_ = std::move(answer);
      return Status(WithCount(0x61, count));
    }
    if (answer.data.size() > apdu.ne) answer.data.resize(apdu.ne);
    return answer;
  }

  // 00 C0 00 00 Le: the data of the 61xx answer before.
  Answer GetResponse(const CommandApdu& apdu) {
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00) return Status(kWrongP1P2);
    if (!apdu.data.empty() || !apdu.hasLe) return Status(kWrongLength);
    if (!pending_) return Status(kConditionsNotSatisfied);
    std::vector<uint8_t>& waiting = pending_->data;
    if (apdu.ne > waiting.size()) return Status(WithCount(0x6C, waiting.size()));
    const auto cut = waiting.begin() + static_cast<std::ptrdiff_t>(apdu.ne);
    Answer answer{{waiting.begin(), cut}, pending_->sw};
    waiting.erase(waiting.begin(), cut);
    if (waiting.empty()) {
      pending_.reset();
    } else {
      answer.sw = WithCount(0x61, waiting.size());
    }
    return answer;
  }

  // 80 CA 00 0B 02: the card's transfer size, big-endian.
  Answer TransferSize(const CommandApdu& apdu) {
    if (apdu.p1 != 0x00 || apdu.p2 != 0x0B) return Status(kReferenceNotFound);
    if (!apdu.data.empty() || !apdu.hasLe) return Status(kWrongLength);
    if (apdu.ne < 2) return Status(WithCount(0x6C, 2));
    const uint16_t size = *image_.transferSize;
    return {{static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)}, kOk};
  }

  // 00 20 00 P2 Lc code; without data it asks for the tries left.
  Answer Verify(const CommandApdu& apdu) {
    if (apdu.p1 != 0x00) return Status(kWrongP1P2);
    const auto pin = image_.pins.find(apdu.p2);
    if (pin == image_.pins.end()) return Status(kReferenceNotFound);
    if (apdu.hasLe) return Status(kWrongLength);
    if (apdu.data.empty()) {
      if (verified_.count(apdu.p2)) return Status(kOk);
      if (pin->second.tries == 0) return Status(kPinBlocked);
      return Status(static_cast<uint16_t>(0x63C0 | pin->second.tries));
    }
    return Present(apdu.p2, apdu.data, std::nullopt);
  }

  // Card type 1: 80 24 00 F2 10, old code (8 bytes), new code (8 bytes).
  Answer ChangeSplitInHalves(const CommandApdu& apdu) {
    if (apdu.p1 != 0x00) return Status(kWrongP1P2);
    if (!image_.pins.count(apdu.p2)) return Status(kReferenceNotFound);
    const size_t size = apdu.data.size();
    if (apdu.hasLe || size < 2 || size % 2 != 0 || size > 2 * kMaxPinCodeBytes) {
      return Status(kWrongLength);
    }
    return Present(apdu.p2, apdu.data.first(size / 2), apdu.data.last(size / 2));
  }

  // Other types: 80 5E 01 F2 0D, old code (6 bytes), FF, new code (6 bytes).
  Answer ChangeWithSeparator(const CommandApdu& apdu) {
    if (apdu.p1 != 0x01) return Status(kWrongP1P2);
    if (!image_.pins.count(apdu.p2)) return Status(kReferenceNotFound);
    const size_t size = apdu.data.size();
    if (apdu.hasLe || size < 3 || size % 2 != 1 || size > 2 * kMaxPinCodeBytes + 1) {
      return Status(kWrongLength);
    }
    const size_t half = size / 2;
    if (apdu.data[half] != 0xFF) return Status(kWrongData);
    return Present(apdu.p2, apdu.data.first(half), apdu.data.last(half));
  }

  // 80 D4 00 00 Lc, key identifier, five attribute bytes, value: installs a
  // PIN code with its full tries. Only for the SO, verified in this session.
  Answer WriteKey(const CommandApdu& apdu) {
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00) return Status(kWrongP1P2);
    const size_t size = apdu.data.size();
    if (apdu.hasLe || size < 7 || size > 6 + kMaxPinCodeBytes) return Status(kWrongLength);
    if (!verified_.count(kSoPin)) return Status(kSecurityNotSatisfied);
    const uint8_t reference = apdu.data[0];
    if (!image_.pins.count(reference)) return Status(kReferenceNotFound);
    TokenImage next = image_;
    PinState& pin = next.pins[reference];
    pin.code.assign(apdu.data.begin() + 6, apdu.data.end());
    pin.tries = pin.maxTries;
    if (!Commit(std::move(next))) return Status(kMemoryFailure);
    verified_.erase(reference);
    return Status(kOk);
  }

  // Judges a presented code: a match restores the tries (and, for a change,
  // installs the new code); a miss leaves one try fewer, and at 0 the PIN is
  // blocked. As a card's counter, the try is taken on the card (written to
  // the image) before the code is judged: a code is never judged with its try
  // uncounted, whichever program holds the image, and an image that cannot
  // be written judges nothing.
  Answer Present(uint8_t reference, std::span<const uint8_t> presented,
                 std::optional<std::span<const uint8_t>> newCode) {
    if (image_.pins.at(reference).tries == 0) return Status(kPinBlocked);
    TokenImage counted = image_;
    --counted.pins[reference].tries;
    verified_.erase(reference);
    if (!Commit(std::move(counted))) return Status(kMemoryFailure);
    const PinState& pin = image_.pins.at(reference);
    if (!std::equal(presented.begin(), presented.end(), pin.code.begin(), pin.code.end())) {
      return Status(static_cast<uint16_t>(0x63C0 | pin.tries));
    }
    TokenImage next = image_;
    PinState& restored = next.pins[reference];
    restored.tries = restored.maxTries;
    if (newCode) restored.code.assign(newCode->begin(), newCode->end());
    // Unwritten, the try stays taken.
    if (!Commit(std::move(next))) return Status(kMemoryFailure);
    if (!newCode) verified_.insert(reference);
    return Status(kOk);
  }

  // The card's memory is the image: a change counts only once it is written.
  bool Commit(TokenImage next) {
    if (next == image_) return true;
    std::string error;
    if (!SaveTokenImage(path_, next, &error)) return false;
    image_ = std::move(next);
    stamp_ = os::StampOf(path_);
    return true;
  }

  // Another program (varkel token init, a second process) may have replaced
  // the image; the card then goes on from what the file holds. A file that
  // is gone or malformed leaves the card as it was.
  void ReloadIfReplaced() {
    const auto stamp = os::StampOf(path_);
    if (!stamp || stamp == stamp_) return;
    stamp_ = stamp;
    std::string error;
    if (auto image = LoadTokenImage(path_, &error)) image_ = std::move(*image);
  }

  const std::filesystem::path path_;
  TokenImage image_;
  std::optional<os::FileStamp> stamp_;

  // The card session, cleared by Reset.
  std::optional<uint16_t> currentFile_;
  std::set<uint8_t> verified_;
  std::optional<Answer> pending_;
};

}  // namespace

std::unique_ptr<SimCard> SimCard::Open(const std::filesystem::path& image, std::string* error) {
  std::error_code failure;
  const std::filesystem::path path = std::filesystem::absolute(image, failure);
  if (failure) {
    *error = image.string() + ": " + failure.message();
    return nullptr;
  }
  const auto stamp = os::StampOf(path);
  auto loaded = LoadTokenImage(path, error);
  if (!loaded) return nullptr;
  return std::make_unique<ImageCard>(path, std::move(*loaded), stamp);
}

}  // namespace varkel::token
