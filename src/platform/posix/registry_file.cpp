#include "platform/posix/registry_file.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/atomic_file.h"
#include "base/os_files.h"

namespace varkel {

namespace json = boost::json;

namespace {

constexpr std::string_view kFormat = "varkel-registry/1";
// Past this the file cannot be ours; reading it whole would only waste memory.
constexpr size_t kMaxFileSize = 16 << 20;
// Windows allows 512 levels of keys; each level is two levels of JSON.
constexpr size_t kMaxJsonDepth = 2 * 512 + 2;
// Registrations hold the lock for milliseconds; one holder keeping it this
// long means a stuck process, which the user should hear about rather than
// wait on. Many editors in turn may keep a waiter longer: that is progress.
constexpr auto kLockPatience = std::chrono::seconds(10);

char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// No empty path and no empty name in it.
bool WellFormed(std::string_view path) {
  return !path.empty() && path.front() != '\\' && path.back() != '\\' &&
         path.find("\\\\") == std::string_view::npos;
}

// Calls visit(name, last) for each name of "A\B\C" until it returns false;
// false for a malformed path, which visits nothing.
template <class Visit>
bool ForEachName(std::string_view path, Visit visit) {
  if (!WellFormed(path)) return false;
  while (true) {
    const size_t slash = path.find('\\');
    const bool last = slash == std::string_view::npos;
    if (!visit(path.substr(0, slash), last) || last) return true;
    path.remove_prefix(slash + 1);
  }
}

// Missing: true with *exists false. Unreadable: false with error set.
bool ReadWhole(const std::string& path, std::string& text, bool& exists, std::string& error) {
  text.clear();
  std::error_code ec;
  exists =
      std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
  if (!exists) return true;
  if (!ReadSmallFile(path, kMaxFileSize, &text, &error)) {
    error = "cannot read the registry file " + path + ": " + error;
    return false;
  }
  return true;
}

std::string ParentOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = Fold(a[i]);
    const char y = Fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

const RegistryKey* RegistryKey::Find(std::string_view path) const {
  const RegistryKey* key = this;
  const bool wellFormed = ForEachName(path, [&](std::string_view name, bool) {
    const auto it = key->subkeys_.find(name);
    key = it == key->subkeys_.end() ? nullptr : &it->second;
    return key != nullptr;
  });
  return wellFormed ? key : nullptr;
}

RegistryKey* RegistryKey::Find(std::string_view path) {
  return const_cast<RegistryKey*>(std::as_const(*this).Find(path));
}

RegistryKey* RegistryKey::Create(std::string_view path) {
  RegistryKey* key = this;
  const bool wellFormed = ForEachName(path, [&](std::string_view name, bool) {
    auto it = key->subkeys_.find(name);
    if (it == key->subkeys_.end())
      it = key->subkeys_.emplace(std::string(name), RegistryKey()).first;
    key = &it->second;
    return true;
  });
  return wellFormed ? key : nullptr;
}

bool RegistryKey::Remove(std::string_view path) {
  RegistryKey* parent = this;
  bool removed = false;
  ForEachName(path, [&](std::string_view name, bool last) {
    const auto it = parent->subkeys_.find(name);
    if (it == parent->subkeys_.end()) return false;
    if (last) {
      parent->subkeys_.erase(it);
      removed = true;
    }
    parent = &it->second;
    return !last;
  });
  return removed;
}

void RegistryKey::SetValue(std::string_view name, std::string data) {
  const auto it = values_.find(name);
  if (it == values_.end()) {
    values_.emplace(std::string(name), std::move(data));
  } else {
    it->second = std::move(data);
  }
}

const std::string* RegistryKey::Value(std::string_view name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

// The file's form: {"format": "varkel-registry/1", "values": {...}, "keys": {...}},
// where each key is {"values": {name: text}, "keys": {name: key}} and empty
// members are left out. Names are written in their sorted order, so one tree
// has one text.
class RegistryFormat {
 public:
  static std::string Write(const RegistryKey& root) {
    std::string out = "{\n  \"format\": " + json::serialize(json::string_view(kFormat));
    WriteMembers(root, out, 1);
    out += "\n}\n";
    return out;
  }

  // False with error saying what is wrong (the caller adds the file's name).
  static bool Read(std::string_view text, RegistryKey& root, std::string& error) {
    json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    json::stream_parser parser({}, options);
    boost::system::error_code ec;
    const size_t used = parser.write(text.data(), text.size(), ec);
    if (!ec) parser.finish(ec);
    if (ec) {
      const size_t at = std::min(used, text.size());
      const auto line =
          1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n');
      error = ec.message() + " at line " + std::to_string(line);
      return false;
    }
    const json::value document = parser.release();
    const json::object* top = document.if_object();
    if (!top) {
      error = "not a JSON object";
      return false;
    }
    const json::value* format = top->if_contains("format");
    if (!format || !format->is_string() || format->get_string() != kFormat) {
      error = "its format is not " + std::string(kFormat);
      return false;
    }
    root = RegistryKey();
    return ReadKey(*top, root, "", true, error);
  }

 private:
  static void Indent(std::string& out, int depth) {
    out.append(2 * static_cast<size_t>(depth), ' ');
  }

  static void WriteMembers(const RegistryKey& key, std::string& out, int depth) {
    if (!key.values_.empty()) {
      out += ",\n";
      Indent(out, depth);
      out += "\"values\": {";
      const char* separator = "\n";
      for (const auto& [name, data] : key.values_) {
        out += separator;
        Indent(out, depth + 1);
        out += json::serialize(json::string_view(name)) + ": " +
               json::serialize(json::string_view(data));
        separator = ",\n";
      }
      out += "\n";
      Indent(out, depth);
      out += "}";
    }
    if (!key.subkeys_.empty()) {
      out += ",\n";
      Indent(out, depth);
      out += "\"keys\": {";
      const char* separator = "\n";
      for (const auto& [name, subkey] : key.subkeys_) {
        out += separator;
        Indent(out, depth + 1);
        out += json::serialize(json::string_view(name)) + ": {";
        std::string members;
        WriteMembers(subkey, members, depth + 2);
        if (!members.empty()) {
          out += members.substr(1);  // drop the leading comma
          out += "\n";
          Indent(out, depth + 1);
        }
        out += "}";
        separator = ",\n";
      }
      out += "\n";
      Indent(out, depth);
      out += "}";
    }
  }

  static bool ReadKey(const json::object& object, RegistryKey& key, const std::string& path,
                      bool top, std::string& error) {
    const std::string where = path.empty() ? "the root key" : "key " + path;
    for (const auto& [member, value] : object) {
      if (member == "values") {
        const json::object* values = value.if_object();
        if (!values) return Fail(error, where + ": \"values\" is not an object");
        for (const auto& [name, data] : *values) {
          if (!data.is_string())
            return Fail(error, where + ": value \"" + std::string(name) + "\" is not a string");
          if (key.values_.count(name))
            return Fail(error, where + ": value \"" + std::string(name) + "\" appears twice");
          key.values_.emplace(std::string(name), std::string(data.get_string()));
        }
      } else if (member == "keys") {
        const json::object* subkeys = value.if_object();
        if (!subkeys) return Fail(error, where + ": \"keys\" is not an object");
        for (const auto& [name, child] : *subkeys) {
          const std::string childPath =
              path.empty() ? std::string(name) : path + "\\" + std::string(name);
          if (name.empty() || name.find('\\') != json::string_view::npos) {
            return Fail(error, "key name \"" + childPath + "\" is not valid");
          }
          if (key.subkeys_.count(name)) return Fail(error, "key " + childPath + " appears twice");
          const json::object* childObject = child.if_object();
          if (!childObject) return Fail(error, "key " + childPath + " is not an object");
          RegistryKey& created =
              key.subkeys_.emplace(std::string(name), RegistryKey()).first->second;
          if (!ReadKey(*childObject, created, childPath, false, error)) return false;
        }
      } else if (!(top && member == "format")) {
        return Fail(error, where + ": unknown member \"" + std::string(member) + "\"");
      }
    }
    return true;
  }

  static bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
  }
};

std::string RegistryFile::DefaultPath() {
  if (const char* path = std::getenv("VARKEL_REGISTRY"); path && *path) return path;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    return std::string(data) + "/varkel/registry.json";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/share/varkel/registry.json";
  }
  return {};
}

RegistryFile::RegistryFile(std::string path) : path_(std::move(path)) {}

bool RegistryFile::Read(RegistryKey& root, std::string& error) const {
  if (path_.empty()) {
    error = "no place for the registry: set VARKEL_REGISTRY or HOME";
    return false;
  }
  std::string text;
  bool exists = false;
  if (!ReadWhole(path_, text, exists, error)) return false;
  root = RegistryKey();
  if (!exists) return true;
  if (!RegistryFormat::Read(text, root, error)) {
    error = "the registry file " + path_ + " is corrupt: " + error;
    return false;
  }
  return true;
}

bool RegistryFile::Edit(const std::function<void(RegistryKey&)>& edit, std::string& error) const {
  if (path_.empty()) {
    error = "no place for the registry: set VARKEL_REGISTRY or HOME";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(ParentOf(path_), ec);
  if (ec) {
    error = "cannot make the registry folder " + ParentOf(path_) + ": " + ec.message();
    return false;
  }
  const os::File lock = os::LockExclusively(path_ + ".lock", &error, kLockPatience);
  if (!lock.Valid()) return false;
  std::string before;
  bool exists = false;
  if (!ReadWhole(path_, before, exists, error)) return false;
  RegistryKey root;
  if (exists && !RegistryFormat::Read(before, root, error)) {
    error = "the registry file " + path_ + " is corrupt: " + error;
    return false;
  }
  edit(root);
  const std::string after = RegistryFormat::Write(root);
  if (exists && after == before) return true;
  if (!WriteFileAtomically(path_, after, &error, NewFileAccess::kAsBefore)) {
    error = "cannot write the registry file " + path_ + ": " + error;
    return false;
  }
  return true;
}

}  // namespace varkel
