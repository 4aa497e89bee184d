#include "token/state_folder.h"

#include <algorithm>
#include <boost/json.hpp>

#include "base/atomic_file.h"
#include "base/os_files.h"
#include "token/sim_card.h"

namespace varkel::token {

namespace json = boost::json;

namespace {

constexpr size_t kMaxSlotBytes = 64 * 1024;

bool MakeFolder(const std::filesystem::path& folder, std::string* error) {
  return os::MakePrivateFolder(folder, error) && os::OursAlone(folder, error);
}

std::optional<ReaderSlot> ParseSlot(std::string_view name, std::string_view text) {
  json::parse_options options;
  options.allow_invalid_utf8 = true;  // paths are bytes
  boost::system::error_code failure;
  const json::value document =
      json::parse(json::string_view(text.data(), text.size()), failure, {}, options);
  if (failure || !document.is_object()) return std::nullopt;
  const json::object& object = document.get_object();
  const json::value* generation = object.if_contains("generation");
  const json::value* image = object.if_contains("image");
  if (!generation || !image) return std::nullopt;
  ReaderSlot slot;
  slot.name = name;
  if (generation->is_uint64()) {
    slot.generation = generation->get_uint64();
  } else if (generation->is_int64() && generation->get_int64() >= 0) {
    slot.generation = static_cast<uint64_t>(generation->get_int64());
  } else {
    return std::nullopt;
  }
  if (image->is_string()) {
    // UTF-8 on Windows (the path's own text elsewhere), not the code page.
    const json::string& utf8 = image->get_string();
    slot.image = std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } else if (!image->is_null()) {
    return std::nullopt;
  }
  return slot;
}

std::optional<ReaderSlot> ReadSlotIn(const std::filesystem::path& readers, std::string_view name) {
  if (!IsReaderName(name)) return std::nullopt;
  std::string text;
  std::string error;
  if (!ReadSmallFile(readers / name, kMaxSlotBytes, &text, &error)) return std::nullopt;
  return ParseSlot(name, text);
}

bool Trusted(const std::filesystem::path& folder) {
  std::string error;
  return os::OursAlone(folder, &error) && os::OursAlone(ReadersFolder(folder), &error);
}

}  // namespace

std::filesystem::path StateFolder() {
  return os::PathFromEnvironment("VARKEL_SIM_DIR").value_or(os::UserRuntimeFolder("varkel-sim"));
}

std::filesystem::path ReadersFolder(const std::filesystem::path& stateFolder) {
  return stateFolder / "readers";
}

bool IsReaderName(std::string_view name) {
  if (name.empty() || name.size() > 127 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7E && c != '/'; }) &&
         os::IsPlainFileName(name);
}

bool PrepareStateFolder(const std::filesystem::path& folder, std::string* error) {
  return MakeFolder(folder, error) && MakeFolder(ReadersFolder(folder), error);
}

std::vector<ReaderSlot> ReadSlots(const std::filesystem::path& folder) {
  std::vector<ReaderSlot> slots;
  if (!Trusted(folder)) return slots;
  const std::filesystem::path readers = ReadersFolder(folder);
  std::error_code failure;
  for (std::filesystem::directory_iterator entry(readers, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    std::string name;
    try {
      name = entry->path().filename().string();
    } catch (const std::exception&) {
      continue;  // no reader's name
    }
    if (!IsReaderName(name)) continue;  // temp files
    if (auto slot = ReadSlotIn(readers, name)) slots.push_back(std::move(*slot));
  }
  std::sort(slots.begin(), slots.end(),
            [](const ReaderSlot& a, const ReaderSlot& b) { return a.name < b.name; });
  return slots;
}

std::optional<ReaderSlot> ReadSlot(const std::filesystem::path& folder, std::string_view name) {
  if (!Trusted(folder)) return std::nullopt;
  return ReadSlotIn(ReadersFolder(folder), name);
}

bool WriteSlot(const std::filesystem::path& folder, const ReaderSlot& slot, std::string* error) {
  if (!IsReaderName(slot.name)) {
    *error = "not a reader name: " + slot.name;
    return false;
  }
  json::object object;
  object["generation"] = slot.generation;
  if (slot.image) {
    const std::u8string text = slot.image->u8string();
    object["image"] = json::string_view(reinterpret_cast<const char*>(text.data()), text.size());
  } else {
    object["image"] = nullptr;
  }
  return WriteFileAtomically(ReadersFolder(folder) / slot.name, json::serialize(object) + "\n",
                             error);
}

bool InsertToken(const std::filesystem::path& folder, const std::string& reader,
                 const std::filesystem::path& image, std::string* error) {
  if (!IsReaderName(reader)) {
    *error = "not a reader name: \"" + reader +
             "\" (1 to 127 printable ASCII characters, no '/', not starting with '.')";
    return false;
  }
  std::error_code failure;
  const std::filesystem::path absolute =
      std::filesystem::absolute(image, failure).lexically_normal();
  if (failure) {
    *error = image.string() + ": " + failure.message();
    return false;
  }
  if (!SimCard::Open(absolute, error) || !PrepareStateFolder(folder, error)) return false;
  const auto lock = StateLock::Acquire(folder, error);
  if (!lock) return false;
  ReaderSlot slot;
  slot.name = reader;
  if (auto known = ReadSlot(folder, reader)) slot = std::move(*known);
  if (slot.image) {
    *error = "reader \"" + reader + "\" already holds " + slot.image->string();
    return false;
  }
  ++slot.generation;
  slot.image = absolute;
  return WriteSlot(folder, slot, error);
}

bool RemoveToken(const std::filesystem::path& folder, const std::string& reader,
                 std::string* error) {
  if (!PrepareStateFolder(folder, error)) return false;
  const auto lock = StateLock::Acquire(folder, error);
  if (!lock) return false;
  auto slot = ReadSlot(folder, reader);
  if (!slot) {
    *error = "there is no reader \"" + reader + "\"";
    return false;
  }
  if (!slot->image) {
    *error = "reader \"" + reader + "\" holds no token";
    return false;
  }
  ++slot->generation;
  slot->image.reset();
  return WriteSlot(folder, *slot, error);
}

std::optional<StateLock> StateLock::Acquire(const std::filesystem::path& folder,
                                            std::string* error) {
  os::File file = os::LockExclusively(folder / "lock", error);
  if (!file.Valid()) return std::nullopt;
  return StateLock(std::move(file));
}

}  // namespace varkel::token
