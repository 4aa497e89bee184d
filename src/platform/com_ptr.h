// Owning smart pointers for interfaces and strings.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com.h"

// Holds one reference; Release on destruction.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* Detach() { return std::exchange(p_, nullptr); }

  // The object's interface iid, or null when it has none. What a failed
  // query leaves in its out parameter is not taken.
  template <class U>
  ComPtr<U> TryQuery(REFIID iid) const {
    void* object = nullptr;
    if (!p_ || FAILED(p_->QueryInterface(iid, &object))) return nullptr;
    return ComPtr<U>::Adopt(static_cast<U*>(object));
  }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR (possibly null).
class BStr {
 public:
  BStr() = default;
  explicit BStr(OleStringView text)
      : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  static BStr Adopt(BSTR s) {
    BStr r;
    r.s_ = s;
    return r;
  }
  BStr(const BStr&) = delete;
  BStr& operator=(const BStr&) = delete;
  BStr(BStr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  BStr& operator=(BStr&& o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~BStr() { SysFreeString(s_); }

  BSTR Get() const { return s_; }
  BSTR Detach() { return std::exchange(s_, nullptr); }
  BSTR* Put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  OleStringView View() const { return s_ ? OleStringView(s_, SysStringLen(s_)) : OLESTR(""); }

 private:
  BSTR s_ = nullptr;
};

// Owns one VARIANT; VariantClear on destruction.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(this); }
};
