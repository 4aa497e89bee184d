#include "platform/posix/iconv_codec.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <concepts>

#include "base/wiped.h"
#include "platform/ascii_runs.h"

namespace varkel::codepage {

iconv_t IconvPool::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      iconv_t cd = idle_.back();
      idle_.pop_back();
      return cd;
    }
  }
  return iconv_open(to_.c_str(), from_.c_str());
}

void IconvPool::Give(iconv_t cd) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  std::lock_guard lock(mutex_);
  idle_.push_back(cd);
}

namespace {

class IconvLease {
 public:
  explicit IconvLease(IconvPool& pool) : pool_(pool), cd_(pool.Take()) {}
  ~IconvLease() {
    if (cd_ != kNoIconv) pool_.Give(cd_);
  }
  IconvLease(const IconvLease&) = delete;
  IconvLease& operator=(const IconvLease&) = delete;

  explicit operator bool() const { return cd_ != kNoIconv; }
  iconv_t Get() const { return cd_; }

 private:
  IconvPool& pool_;
  iconv_t cd_;
};

// Where converted units go: the caller's buffer while they fit, then a
// scratch buffer that only counts (the result is then too big anyway) and is
// wiped, as it may have held a PIN.
template <class Unit>
class Output {
 public:
  Output(Unit* data, size_t capacity) : data_(data), capacity_(data ? capacity : 0) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  size_t Size() const { return size_; }

  void Put(Unit unit) {
    if (size_ < capacity_) data_[size_] = unit;
    ++size_;
  }

  // Takes the leading run of ASCII units of in (wide to bytes only); returns its length.
  size_t PutAsciiRun(const char16_t* in, size_t n) requires std::same_as<Unit, char> {
    const size_t room = capacity_ - std::min(size_, capacity_);
    size_t run;
    if (room >= n) {
      run = NarrowAscii(in, n, data_ + size_);
    } else {
      run = AsciiPrefix(in, n);
      if (run <= room) {
        NarrowAscii(in, run, data_ + size_);
      } else {
        capacity_ = 0;
      }
    }
    size_ += run;
    return run;
  }

  // Converts in through cd. What cd cannot convert becomes replacement, one
  // per `unit` bytes skipped.
  void Convert(iconv_t cd, const char* in, size_t inSize, size_t unit, Unit replacement,
               bool* usedReplacement) {
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = inSize;
    for (bool flushing = false;;) {
      const bool direct = size_ < capacity_;
      Unit* target = direct ? data_ + size_ : scratch_->data();
      const size_t room = (direct ? capacity_ - size_ : scratch_->size()) * sizeof(Unit);
      char* outPtr = reinterpret_cast<char*>(target);
      size_t outLeft = room;
      const size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
      size_ += (room - outLeft) / sizeof(Unit);
      if (r != static_cast<size_t>(-1)) {
        if (flushing) return;
        flushing = inLeft == 0;
        continue;
      }
      if (errno == E2BIG) {
        if (direct) capacity_ = 0;  // whatever follows is only counted
        continue;
      }
      // EILSEQ, or EINVAL for a sequence cut off at the end.
      Put(replacement);
      if (usedReplacement) *usedReplacement = true;
      const size_t skip = std::min(unit, inLeft);
      inPtr += skip;
      inLeft -= skip;
    }
  }

 private:
  Unit* data_;
  size_t capacity_;
  size_t size_ = 0;
  Wiped<std::array<Unit, 512>> scratch_;
};

}  // namespace

size_t IconvEncode(IconvPool& pool, bool asciiTransparent, std::u16string_view in, char* out,
                   size_t capacity, char defaultChar, bool* usedDefault) {
  IconvLease cd(pool);
  if (!cd) return kFailed;
  Output<char> output(out, capacity);
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    size_t end = n;
    if (asciiTransparent) {
      i += output.PutAsciiRun(in.data() + i, n - i);
      if (i == n) break;
      end = i;
      while (end < n && in[end] >= 0x80) ++end;
    }
    output.Convert(cd.Get(), reinterpret_cast<const char*>(in.data() + i),
                   (end - i) * sizeof(char16_t), sizeof(char16_t), defaultChar, usedDefault);
    i = end;
  }
  return output.Size();
}

// Whole text through iconv: a trail byte may look like ASCII, so there is no
// safe place to split it without parsing it.
size_t IconvDecode(IconvPool& pool, std::string_view in, char16_t* out, size_t capacity) {
  IconvLease cd(pool);
  if (!cd) return kFailed;
  Output<char16_t> output(out, capacity);
  output.Convert(cd.Get(), in.data(), in.size(), 1, u'?', nullptr);
  return output.Size();
}

}  // namespace varkel::codepage
