#include "host/wipe.h"

#include <new>

#include "base/wiped.h"

namespace varkel::host {

namespace {

// Boost.JSON frees an object key with another alignment than it asked for
// (1, then 16); up to the default alignment plain new and delete take any.
class WipingResource final : public boost::container::pmr::memory_resource {
  static bool Plain(size_t align) { return align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__; }
  void* do_allocate(size_t bytes, size_t align) override {
    if (Plain(align)) return ::operator new(bytes);
    return ::operator new(bytes, std::align_val_t(align));
  }
  void do_deallocate(void* p, size_t bytes, size_t align) override {
    SecureWipe(p, bytes);
    if (Plain(align)) return ::operator delete(p);
    ::operator delete(p, std::align_val_t(align));
  }
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

void Wipe(std::string& text) {
  SecureWipe(text.data(), text.size());
  text.clear();
}

void Wipe(OleString& text) {
  SecureWipe(text.data(), text.size() * sizeof(OLECHAR));
  text.clear();
}

void Wipe(boost::json::value& value) {
  if (auto* text = value.if_string()) {
    SecureWipe(text->data(), text->size());
  } else if (auto* values = value.if_array()) {
    Wipe(*values);
  } else if (auto* object = value.if_object()) {
    for (auto& entry : *object) Wipe(entry.value());
  }
}

void Wipe(boost::json::array& values) {
  for (auto& item : values) Wipe(item);
}

void Wipe(VARIANT& value) {
  if (value.vt == VT_BSTR && value.bstrVal) {
    SecureWipe(value.bstrVal, SysStringLen(value.bstrVal) * sizeof(OLECHAR));
  }
}

void Reserve(std::string& text, size_t more) {
  if (text.capacity() - text.size() >= more) return;
  std::string bigger;
  bigger.reserve(std::max(text.size() + more, 2 * text.capacity()));
  bigger.assign(text);
  SecureWipe(text.data(), text.size());
  text.swap(bigger);
}

void WipeAndShrink(std::string& text, size_t keep) {
  Wipe(text);
  if (text.capacity() <= keep) return;
  std::string smaller;
  smaller.reserve(keep);
  text.swap(smaller);
}

boost::json::storage_ptr WipingStorage() {
  // Static because a storage_ptr built from a raw pointer does not own the resource, which must
  // outlive each value that uses it.
  static WipingResource resource;
  return boost::json::storage_ptr(&resource);
}

}  // namespace varkel::host
