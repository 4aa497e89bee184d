// One owner for secret bytes (PIN codes, keys, card answers, digest states):
// what it holds is wiped when it goes, on every way out of its scope.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace varkel {

// Zeroes size bytes. The empty asm that may read them is what keeps the
// compiler from dropping a store nothing reads afterwards (both compilers we
// build with, on both platforms).
inline void SecureWipe(void* bytes, size_t size) {
  std::memset(bytes, 0, size);
  asm volatile("" : : "r"(bytes) : "memory");
}

// A value whose bytes are secret: a trivially copyable one (an array, a key
// schedule, a digest state) or a contiguous container (std::string,
// std::vector), whose elements are wiped. Not copyable: a copy would be a
// second owner that nothing wipes.
template <class T>
class Wiped {
 public:
  Wiped() : value_{} {}
  // Takes value over; a moved container leaves no copy of its elements behind.
  explicit Wiped(T value) : value_(std::move(value)) {}
  ~Wiped() { Wipe(); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  // Wipes now; a container keeps its (zeroed) elements.
  void Wipe() {
    if constexpr (std::is_trivially_copyable_v<T>) {
      SecureWipe(&value_, sizeof value_);
    } else if (!value_.empty()) {
      SecureWipe(value_.data(), value_.size() * sizeof *value_.data());
    }
  }

 private:
  T value_;
};

// N secret bytes in place, zeroed at first.
template <size_t N>
using SecureBytes = Wiped<std::array<uint8_t, N>>;

// Secret bytes on the heap, of a size fixed when made. Only what was written
// is wiped: the holder marks how far it wrote, so that a large area that was
// mostly unused is not swept whole.
class SecureBuffer {
 public:
  // Not cleared. Throws std::bad_alloc.
  explicit SecureBuffer(size_t size) : bytes_(new uint8_t[size]), size_(size) {}
  // Zeroed and wiped whole; data() is null when memory runs out.
  static SecureBuffer TryZeroed(size_t size) noexcept {
    SecureBuffer buffer;
    buffer.bytes_.reset(new (std::nothrow) uint8_t[size]());
    if (buffer.bytes_) buffer.size_ = buffer.written_ = size;
    return buffer;
  }
  ~SecureBuffer() {
    if (bytes_) SecureWipe(bytes_.get(), written_);
  }
  SecureBuffer(SecureBuffer&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        size_(std::exchange(other.size_, 0)),
        written_(std::exchange(other.written_, 0)) {}
  SecureBuffer& operator=(SecureBuffer&&) = delete;
  SecureBuffer(const SecureBuffer&) = delete;
  SecureBuffer& operator=(const SecureBuffer&) = delete;

  uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  // The first end bytes (at most size()) may hold secrets; never lowers the mark.
  void Written(size_t end) { written_ = std::max(written_, std::min(end, size_)); }

 private:
  SecureBuffer() = default;

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t written_ = 0;
};

}  // namespace varkel
