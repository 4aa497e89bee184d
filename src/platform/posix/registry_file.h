// The registry: a tree of keys holding named string values, kept in one JSON
// file. Key and value names compare without regard to case, as the Windows
// registry's do; each keeps the spelling it was first written with. Paths are
// key names joined by backslashes ("CLSID\{...}\InprocServer32"); the default
// value of a key has the empty name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace varkel {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class RegistryKey {
 public:
  using Subkeys = std::map<std::string, RegistryKey, CaseInsensitiveLess>;
  using Values = std::map<std::string, std::string, CaseInsensitiveLess>;

  // Null when there is no such key or the path is malformed (an empty name).
  const RegistryKey* Find(std::string_view path) const;
  RegistryKey* Find(std::string_view path);
  // Creates the keys missing along path; null for a malformed path.
  RegistryKey* Create(std::string_view path);
  // Removes the key at path with everything under it; false when absent.
  bool Remove(std::string_view path);

  void SetValue(std::string_view name, std::string data);
  // Null when there is no such value.
  const std::string* Value(std::string_view name) const;

  const Subkeys& subkeys() const { return subkeys_; }
  const Values& values() const { return values_; }
  bool Empty() const { return subkeys_.empty() && values_.empty(); }

 private:
  friend class RegistryFormat;
  Subkeys subkeys_;
  Values values_;
};

// The file that holds the tree. Readers see the old file or the new one,
// never a half-written one: a change is written to a temporary file, flushed
// to disk and renamed over the old. Changes are serialized by a lock file
// beside it, so concurrent editors never lose each other's keys.
class RegistryFile {
 public:
  // VARKEL_REGISTRY, else $XDG_DATA_HOME/varkel/registry.json, else
  // ~/.local/share/varkel/registry.json; empty when none of them is known.
  static std::string DefaultPath();

  explicit RegistryFile(std::string path = DefaultPath());
  const std::string& path() const { return path_; }

  // A missing file reads as an empty tree. An unreadable or corrupt file
  // fails with what is wrong in *error; it is never replaced by an edit.
  bool Read(RegistryKey& root, std::string& error) const;
  // Under the lock: reads the tree, lets edit change it and writes it back
  // when it changed. The same tree always gives the same bytes.
  bool Edit(const std::function<void(RegistryKey& root)>& edit, std::string& error) const;

 private:
  std::string path_;
};

}  // namespace varkel
