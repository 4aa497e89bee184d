// The module's side of the benchmark: one control on the PC/SC device
// library with a card session open. Kept apart from pcsc-lite's headers,
// whose Windows-like types differ from the platform layer's.
#pragma once

#include <memory>
#include <string>

namespace varkel::bench {

class ModuleSession {
 public:
  ModuleSession();
  ~ModuleSession();
  std::u16string ReadFileEx();
  std::u16string GetUserName();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The same commands as the control sends, straight through pcsc-lite.
class DirectSession {
 public:
  explicit DirectSession(const std::string& reader);
  ~DirectSession();
  // SELECT 0001, then a read of 16 bytes as the control makes it.
  void ReadFileEx();
  // SELECT FF02, then reads of the 2 length bytes and of the 5 name bytes.
  void GetUserName();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace varkel::bench
