// varkel token init|insert|remove|list: simulated tokens, and the simulated
// readers they sit in (the state folder of VARKEL_SIM_DIR).
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/hex.h"
#include "base/wiped.h"
#include "command.h"
#include "platform/codepage.h"
#include "token/state_folder.h"
#include "token/token_init.h"

namespace varkel::cli {

namespace {

namespace fs = std::filesystem;

// Shared default of insert and remove, so that both address the same reader when --reader is left
// out.
constexpr char kDefaultReader[] = "Varkel Virtual Reader 0";

// Prints the message itself and throws rather than exits: unwinding runs the WipedOnExit
// destructors, and CLI11_PARSE in main turns the exception into exit status 2.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "error: %s\n", message.c_str());
  throw CLI::RuntimeError(2);
}

// Text typed here (UTF-8) in the system's ANSI code page, the form the
// control gives the card. A character the page lacks would become '?',
// which is not what was typed, so it is refused.
std::string InSystemCodePage(const std::string& typed, const std::string& what) {
  const Wiped<OleString> wide(FromAnsi(typed, CP_UTF8));
  if (GetACP() == CP_UTF8) return ToAnsi(*wide, CP_UTF8);
  BOOL lacking = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, 0, wide->data(), static_cast<int>(wide->size()),
                                       nullptr, 0, nullptr, &lacking);
  if (lacking || (size == 0 && !wide->empty())) {
    Fail(what + " has characters that code page " + std::to_string(GetACP()) + " lacks");
  }
  return ToAnsi(*wide, CP_ACP);
}

// A path as UTF-8 on either form (Windows' own paths are UTF-16).
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A path typed here (UTF-8); a plain string would be the ANSI code page's on
// Windows.
fs::path PathOfUtf8(const std::string& typed) {
  return fs::path(std::u8string(typed.begin(), typed.end()));
}

struct InitOptions {
  std::string file;
  int cardType = 2;
  Wiped<std::string> userPin{std::string("1234")};
  Wiped<std::string> soPin{std::string("12345678")};
  std::string name = "Alice";
  std::string key = "00112233445566778899AABBCCDDEEFF";
  std::string transferSize = "250";
  bool getResponse = false;
};

void Init(InitOptions& options) {
  token::TokenSpec spec;
  spec.cardType = options.cardType;
  *spec.userPin = InSystemCodePage(*options.userPin, "the user PIN");
  *spec.soPin = InSystemCodePage(*options.soPin, "the SO PIN");
  spec.name = InSystemCodePage(options.name, "the name");
  const auto key = ParseHex(options.key);
  if (!key) Fail("the key is not hex: " + options.key);
  spec.key = *key;
  if (options.transferSize == "none") {
    spec.transferSize.reset();
  } else {
    size_t used = 0;
    unsigned long size = 0;
    try {
      size = std::stoul(options.transferSize, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != options.transferSize.size() || size > 0xFFFF) {
      Fail("the transfer size must be 0 to 65535 or none: " + options.transferSize);
    }
    spec.transferSize = static_cast<uint16_t>(size);
  }
  spec.getResponse = options.getResponse;

  std::string error;
  const auto image = token::MakeTokenImage(spec, &error);
  if (!image) Fail(error);
  if (!token::SaveTokenImage(PathOfUtf8(options.file), *image, &error)) Fail(error);
}

fs::path PreparedStateFolder() {
  const fs::path folder = token::StateFolder();
  std::string error;
  if (!token::PrepareStateFolder(folder, &error)) Fail(error);
  return folder;
}

void Insert(const std::string& file, const std::string& reader) {
  std::string error;
  if (!token::InsertToken(token::StateFolder(), reader, PathOfUtf8(file), &error)) Fail(error);
}

void Remove(const std::string& reader) {
  std::string error;
  if (!token::RemoveToken(token::StateFolder(), reader, &error)) Fail(error);
}

void List() {
  for (const auto& slot : token::ReadSlots(PreparedStateFolder())) {
    std::printf("%s\t%s\n", slot.name.c_str(), slot.image ? Utf8(*slot.image).c_str() : "(empty)");
  }
}

void AddTokenCommand(CLI::App& app) {
  // Where DefaultStateFolder() looks, in its order.
#ifdef _WIN32
  constexpr char kStateFolders[] =
      "VARKEL_SIM_DIR, else %LOCALAPPDATA%\\varkel-sim, else varkel-sim in the temporary folder";
#else
  constexpr char kStateFolders[] =
      "VARKEL_SIM_DIR, else $XDG_RUNTIME_DIR/varkel-sim, else /tmp/varkel-sim-UID";
#endif
  CLI::App* command = app.add_subcommand(
      "token", std::string("Simulated tokens and readers (state folder: ") + kStateFolders + ")");
  command->require_subcommand(1);

  auto init = std::make_shared<InitOptions>();
  CLI::App* initCommand = command->add_subcommand(
      "init",
      "Write a token image. The defaults are demo values, not secrets: card type 2, user PIN "
      "1234, SO PIN 12345678, name Alice, key 00112233445566778899AABBCCDDEEFF");
  initCommand->add_option("FILE", init->file, "The image to write (replaced if it exists)")
      ->required();
  initCommand->add_option("--type", init->cardType, "Card type, 1 to 4")->capture_default_str();
  initCommand->add_option("--user-pin", *init->userPin, "User PIN, 1 to 16 bytes (demo: 1234)");
  initCommand->add_option("--so-pin", *init->soPin, "SO PIN, 1 to 16 bytes (demo: 12345678)");
  initCommand->add_option("--name", init->name,
                          "User name, stored in the system's ANSI code page (demo: Alice)");
  initCommand->add_option("--key", init->key, "Key file 0001, 16 bytes in hex (demo key)");
  initCommand
      ->add_option("--transfer-size", init->transferSize,
                   "Answer to the transfer-size query, 0 to 65535, or none")
      ->capture_default_str();
  initCommand->add_flag("--get-response", init->getResponse,
                        "Hand SELECT and READ BINARY data out through GET RESPONSE (61xx)");
  initCommand->callback([init] { Init(*init); });

  auto file = std::make_shared<std::string>();
  auto insertReader = std::make_shared<std::string>(kDefaultReader);
  CLI::App* insertCommand = command->add_subcommand("insert", "Put a token into a reader");
  insertCommand->add_option("FILE", *file, "The token image")->required();
  insertCommand->add_option("--reader", *insertReader, "Reader name")->capture_default_str();
  insertCommand->callback([file, insertReader] { Insert(*file, *insertReader); });

  auto removeReader = std::make_shared<std::string>(kDefaultReader);
  CLI::App* removeCommand = command->add_subcommand("remove", "Take the token out of a reader");
  removeCommand->add_option("--reader", *removeReader, "Reader name")->capture_default_str();
  removeCommand->callback([removeReader] { Remove(*removeReader); });

  command->add_subcommand("list", "Show each reader and the image in it")->callback(List);
}

// Its initializer adds the command to the list that main walks before parsing. The list is a
// function-local static, so the order in which source files are initialized does not matter.
const bool registered = RegisterCommand(&AddTokenCommand);

}  // namespace

}  // namespace varkel::cli
