#include "support/sim_state_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "token/state_folder.h"
#include "token/token_init.h"

namespace varkel::bench {

namespace fs = std::filesystem;

namespace {

constexpr char kReader[] = "Varkel Virtual Reader 0";

}  // namespace

SimStateFolder::SimStateFolder() {
  const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
  std::string pattern = (base / "varkel-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  root_ = pattern;
  state_ = root_ / "state";
  image_ = root_ / "token.json";
  token::TokenSpec spec;
  *spec.userPin = "1234";
  *spec.soPin = "5678";
  spec.name = "Alice";
  spec.key.assign(token::kKeyBytes, 0x11);
  std::string error;
  const auto image = token::MakeTokenImage(spec, &error);
  if (!image || !token::SaveTokenImage(image_, *image, &error)) std::abort();
}

SimStateFolder::~SimStateFolder() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void SimStateFolder::Toggle() {
  std::string error;
  if (!token::InsertToken(state_, kReader, image_, &error) &&
      !token::RemoveToken(state_, kReader, &error)) {
    std::abort();
  }
}

}  // namespace varkel::bench
