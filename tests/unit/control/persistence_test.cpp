// The four persistence interfaces: the version alone, through each, and
// what a container may hand them that is broken or empty.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "control/identifiers.h"
#include "control/varkel_ctrl.h"

namespace varkel {
namespace {

template <class T>
ComPtr<T> NewPersist(REFIID riid) {
  ComPtr<T> p;
  EXPECT_EQ(CVarkelCtrl::CreateInstance(nullptr, riid, p.PutVoid()), S_OK);
  return p;
}

// The version 0x00010000 as four little-endian bytes; the property bag holds the same number as a
// VT_I4.
const std::vector<uint8_t> kVersionBytes = {0x00, 0x00, 0x01, 0x00};

// Reads move pos while writes append at the end and leave it alone, so a test can save and then
// load from the same stream without seeking. The owner is the test or the storage, and Release
// never deletes.
struct MemoryStream final : IStream {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // A short read still returns S_OK and only the count tells, so the control has to check the
  // count. The subtraction relies on pos never passing the size; otherwise it would wrap to a huge
  // number.
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    *read = static_cast<ULONG>(std::min<size_t>(size, bytes.size() - pos));
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (*read) std::memcpy(data, bytes.data() + pos, *read);
    pos += *read;
    return S_OK;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data),
                 static_cast<const uint8_t*>(data) + size);
    *written = size;
    return S_OK;
  }
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  ULONG refs = 1;
};

TEST(Persistence, EveryInterfaceNamesTheControlsClass) {
  auto control = NewPersist<IUnknown>(IID_IUnknown);
  for (const IID& iid :
       {IID_IPersistStreamInit, IID_IPersistPropertyBag, IID_IPersistStorage, IID_IPersistMemory}) {
    // Each of these interfaces derives from IPersist, whose methods come first in its table, so
    // one pointer type can call GetClassID on all four.
    ComPtr<IPersist> persist;
    ASSERT_EQ(control->QueryInterface(iid, persist.PutVoid()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Varkel);
    EXPECT_EQ(persist->GetClassID(nullptr), E_POINTER);
  }
}

TEST(Persistence, StreamHoldsOnlyTheVersion) {
  auto persist = NewPersist<IPersistStreamInit>(IID_IPersistStreamInit);
  MemoryStream stream;
  ASSERT_EQ(persist->Save(&stream, TRUE), S_OK);
  EXPECT_EQ(stream.bytes, kVersionBytes);
  EXPECT_EQ(persist->Load(&stream), S_OK);
  // An empty stream answers the read with S_OK and 0 bytes, which Load must turn into a failure.
  MemoryStream shortStream;
  EXPECT_EQ(persist->Load(&shortStream), E_FAIL);
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(persist->InitNew(), S_OK);
}

struct Bag final : IPropertyBag {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The bag lives on the stack, so the counts are constants and nothing is deleted.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
    const auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    // On entry var->vt names the type the caller wants. It is read before the conversion writes to
    // var, and text that cannot become that type makes the read fail.
    const VARTYPE wanted = var->vt;
    return VariantChangeType(var, &it->second, 0, wanted);
  }
  HRESULT Write(LPCOLESTR name, VARIANT* var) override {
    if (refuseWrites) return E_FAIL;
    // The caller keeps its own variant, so the bag stores a deep copy. VariantCopy clears its
    // target first, which is why the copy must be initialized.
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, var);
    values[name] = copy;
    return S_OK;
  }
  ~Bag() {
    for (auto& [name, value] : values) VariantClear(&value);
  }
  std::map<std::u16string, VARIANT> values;
  bool refuseWrites = false;
};

// The returned variant owns its string. Stored in a bag's map, it is freed by the bag's
// destructor.
VARIANT Text(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

TEST(Persistence, PropertyBagHoldsTheVersionAsTheFrameworkNamesIt) {
  auto persist = NewPersist<IPersistPropertyBag>(IID_IPersistPropertyBag);
  Bag bag;
  ASSERT_EQ(persist->Save(&bag, TRUE, TRUE), S_OK);
  ASSERT_EQ(bag.values.size(), 1u);
  EXPECT_EQ(bag.values.begin()->first, u"_Version");
  EXPECT_EQ(bag.values.begin()->second.vt, VT_I4);
  EXPECT_EQ(bag.values.begin()->second.lVal, 0x00010000);
  EXPECT_EQ(persist->Load(&bag, nullptr), S_OK);

  // A page's <param>s: any version, none at all, or one that is no number.
  Bag params;
  // Unlike the stream, a bag without a version loads: the failed read is tolerated, and so is the
  // failed conversion below.
  EXPECT_EQ(persist->Load(&params, nullptr), S_OK) << "no version";
  params.values[u"_Version"] = Text(u"not a number");
  params.values[u"Other"] = Text(u"ignored");
  EXPECT_EQ(persist->Load(&params, nullptr), S_OK);

  Bag full;
  // A refused write must come back as the result of Save.
  full.refuseWrites = true;
  EXPECT_EQ(persist->Save(&full, TRUE, TRUE), E_FAIL);
  EXPECT_EQ(persist->Load(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(persist->Save(nullptr, TRUE, TRUE), E_POINTER);
  EXPECT_EQ(persist->InitNew(), S_OK);
}

struct Storage final : IStorage {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateStream(LPCOLESTR name, DWORD, DWORD, DWORD, IStream** stream) override {
    if (refuse) return refuse;
    auto& s = streams[name];
    s.bytes.clear();
    s.pos = 0;
    ++s.refs;
    *stream = &s;
    return S_OK;
  }
  HRESULT OpenStream(LPCOLESTR name, void*, DWORD, DWORD, IStream** stream) override {
    *stream = nullptr;
    const auto it = streams.find(name);
    if (it == streams.end()) return STG_E_FILENOTFOUND;
    it->second.pos = 0;
    ++it->second.refs;
    *stream = &it->second;
    return S_OK;
  }
  std::map<std::u16string, MemoryStream> streams;
  HRESULT refuse = S_OK;
};

TEST(Persistence, StorageHoldsTheVersionInItsContentsStream) {
  auto persist = NewPersist<IPersistStorage>(IID_IPersistStorage);
  Storage storage;
  EXPECT_EQ(persist->InitNew(&storage), S_OK);
  ASSERT_EQ(persist->Save(&storage, TRUE), S_OK);
  ASSERT_EQ(storage.streams.count(u"Contents"), 1u);
  EXPECT_EQ(storage.streams[u"Contents"].bytes, kVersionBytes);
  // Creation raised the count to 2, so 1 means that Save released its reference.
  EXPECT_EQ(storage.streams[u"Contents"].refs, 1u) << "the stream is released";
  EXPECT_EQ(persist->SaveCompleted(&storage), S_OK);
  EXPECT_EQ(persist->HandsOffStorage(), S_OK);
  EXPECT_EQ(persist->Load(&storage), S_OK);

  Storage empty;
  // A missing stream passes on the storage's own error, while one that is too short gives E_FAIL.
  EXPECT_EQ(persist->Load(&empty), STG_E_FILENOTFOUND);
  empty.streams[u"Contents"];  // there, but shorter than the version
  EXPECT_EQ(persist->Load(&empty), E_FAIL);
  Storage readOnly;
  readOnly.refuse = STG_E_MEDIUMFULL;
  EXPECT_EQ(persist->Save(&readOnly, TRUE), STG_E_MEDIUMFULL);
  EXPECT_EQ(persist->Load(static_cast<IStorage*>(nullptr)), E_POINTER);
  EXPECT_EQ(persist->InitNew(nullptr), E_POINTER);
}

TEST(Persistence, MemoryHoldsTheVersionInTheBlockItIsGiven) {
  auto persist = NewPersist<IPersistMemory>(IID_IPersistMemory);
  ULONG max = 0;
  ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
  EXPECT_EQ(max, 4u);
  uint8_t block[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(persist->Save(block, TRUE, sizeof block), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 4), kVersionBytes);
  EXPECT_EQ(block[4], 0xEE) << "nothing past the version";
  EXPECT_EQ(persist->Load(block, 4), S_OK);
  // Blocks too small to hold the version: a failure, never a read or write past them.
  EXPECT_EQ(persist->Load(block, 3), E_FAIL);
  EXPECT_EQ(persist->Save(block, TRUE, 3), E_FAIL);
  EXPECT_EQ(persist->Load(nullptr, 4), E_POINTER);
  EXPECT_EQ(persist->GetSizeMax(nullptr), E_POINTER);
  EXPECT_EQ(persist->InitNew(), S_OK);
}

}  // namespace
}  // namespace varkel
