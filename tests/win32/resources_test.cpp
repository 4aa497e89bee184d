// The control's resources as Windows reads them: from the module named on
// the command line, else from this program, which links the same script.
#include <windows.h>
// After windows.h, whose types it uses.
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Set by main before the tests run. While it is empty, ModulePath falls back to this program's own
// file.
std::wstring g_path;

std::wstring ModulePath() {
  if (!g_path.empty()) return g_path;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

class Resources : public testing::Test {
 protected:
  void SetUp() override {
    // Mapping as a data file is enough for resource lookups and neither runs the module's DllMain
    // nor loads its imports.
    module_ = LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override { FreeLibrary(module_); }

  // The bytes of one resource in one language.
  std::vector<BYTE> Raw(LPCWSTR type, LPCWSTR name, WORD language) {
    HRSRC found = FindResourceExW(module_, type, name, language);
    // An empty vector stands for a missing resource, so callers check the size before they read
    // fields.
    if (!found) return {};
    // The pointer leads into the mapped module, so nothing is freed here, and the bytes are copied
    // because they would vanish with FreeLibrary.
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module_, found)));
    return std::vector<BYTE>(bytes, bytes + SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

// The sublanguage sits above the low ten bits: English (US) comes to 0x0409 and simplified Chinese
// to 0x0804.
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// String id of a block of sixteen counted strings.
std::wstring FromBlock(const std::vector<BYTE>& block, UINT id) {
  const wchar_t* at = reinterpret_cast<const wchar_t*>(block.data());
  // Each string is a count and then that many UTF-16 units, without a terminator. Stepping over
  // "Varkel Control" moves 1 + 14 units, and an absent string is a lone zero count that moves one.
  for (UINT i = 0; i < id % 16; ++i) at += 1 + *at;
  return std::wstring(at + 1, *at);
}

TEST_F(Resources, StringsInEnglishAndSimplifiedChinese) {
  const struct {
    WORD language;
    UINT id;
    const wchar_t* text;
  } kStrings[] = {
      {kEnglish, 1, L"Varkel Control"},
      {kEnglish, 2, L"Varkel Property Page"},
      {kEnglish, 3, L"Ombrel.dll"},
      // The same user type names in every locale.
      {kChinese, 1, L"Varkel Control"},
      {kChinese, 2, L"Varkel Property Page"},
      {kChinese, 3, L"Ombrel.dll"},
  };
  for (const auto& s : kStrings) {
    // Blocks are numbered from 1: ids 1 to 3 fall in block 1, and id 16 would open block 2.
    const std::vector<BYTE> block = Raw(RT_STRING, MAKEINTRESOURCEW(s.id / 16 + 1), s.language);
    ASSERT_FALSE(block.empty()) << s.language;
    EXPECT_EQ(FromBlock(block, s.id), s.text) << s.language << " / " << s.id;
  }
  wchar_t text[64];
  // LoadStringW returns the length without the terminator, ten for this text.
  ASSERT_EQ(LoadStringW(module_, 3, text, 64), 10);
  EXPECT_STREQ(text, L"Ombrel.dll");
  // Id 4 falls in the same block as id 3, so the block is found and it is the zero count that
  // gives 0.
  EXPECT_EQ(LoadStringW(module_, 4, text, 64), 0) << "no string 4";
}

TEST_F(Resources, ToolboxBitmapIs16By15In16Colours) {
  const std::vector<BYTE> raw = Raw(RT_BITMAP, MAKEINTRESOURCEW(1), kEnglish);
  ASSERT_GE(raw.size(), sizeof(BITMAPINFOHEADER));
  // A bitmap resource has no file header; it starts straight at the info header.
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(raw.data());
  EXPECT_EQ(header->biWidth, 16);
  EXPECT_EQ(header->biHeight, 15);
  // Four bits a pixel give 2^4 = 16 colours.
  EXPECT_EQ(header->biBitCount, 4);
  // Loading it through the system as well shows that Windows accepts the whole bitmap, not just
  // its header. Zero sizes without a default-size flag keep the size stored in the resource.
  HBITMAP bitmap =
      static_cast<HBITMAP>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 15);
  DeleteObject(bitmap);
}

// Reads a dialog template field by field.
class TemplateReader {
 public:
  // The reader only borrows the bytes, so the vector must outlive it.
  explicit TemplateReader(const std::vector<BYTE>& bytes)
      : at_(bytes.data()), end_(at_ + bytes.size()) {}
  template <typename T>
  T Get() {
    T value{};
    // memcpy is used because a field need not be aligned for its type. A value that would run past
    // the end reads as zero.
    if (at_ + sizeof(T) <= end_) std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::wstring Text() {
    std::wstring text;
    // The terminator is consumed too, so the next Get starts right after it. Past the end Get
    // yields zero, which also ends the loop.
    for (wchar_t c; (c = Get<wchar_t>()) != 0 && at_ <= end_;) text += c;
    return text;
  }
  // Alignment counts from the start of the template, not from the address in memory: offset 62
  // moves on to 64, and 64 stays.
  void AlignToDword(const BYTE* base) {
    while ((at_ - base) % 4) ++at_;
  }

 private:
  const BYTE* at_;
  const BYTE* end_;
};

TEST_F(Resources, PropertyPageTemplateIsDialog200) {
  const std::vector<BYTE> raw = Raw(RT_DIALOG, MAKEINTRESOURCEW(200), kEnglish);
  ASSERT_GE(raw.size(), sizeof(DLGTEMPLATE));
  TemplateReader in(raw);
  const DWORD style = in.Get<DWORD>();
  // DS_SETFONT also decides the layout: only with it do a point size and a font name follow the
  // title.
  EXPECT_EQ(style & (DS_SETFONT | WS_CHILD), DWORD(DS_SETFONT | WS_CHILD));
  // WS_CAPTION is made of two bits, border and dialog frame, so zero rules out both.
  EXPECT_EQ(style & WS_CAPTION, 0u);
  in.Get<DWORD>();  // extended style
  EXPECT_EQ(in.Get<WORD>(), 1) << "one control";
  EXPECT_EQ(in.Get<short>(), 0);
  EXPECT_EQ(in.Get<short>(), 0);
  EXPECT_EQ(in.Get<short>(), 250);
  EXPECT_EQ(in.Get<short>(), 62);
  // A zero word in the menu or class place means none is given. Any other value there would change
  // how many words follow.
  EXPECT_EQ(in.Get<WORD>(), 0) << "no menu";
  EXPECT_EQ(in.Get<WORD>(), 0) << "the standard class";
  EXPECT_EQ(in.Text(), L"") << "no title";
  // The point size of the font.
  EXPECT_EQ(in.Get<WORD>(), 8);
  EXPECT_EQ(in.Text(), L"MS Shell Dlg");
  // An item starts on a DWORD boundary. Here 18 bytes of header, 6 for menu, class and title, 2
  // for the size and 26 for the font name make 52, which is already a multiple of 4.
  in.AlignToDword(raw.data());
  const DWORD itemStyle = in.Get<DWORD>();
  // SS_LEFT is zero, so it can only be checked by masking out the whole type field and comparing.
  EXPECT_EQ(itemStyle & (WS_VISIBLE | WS_GROUP | SS_TYPEMASK),
            DWORD(WS_VISIBLE | WS_GROUP | SS_LEFT));
  in.Get<DWORD>();
  EXPECT_EQ(in.Get<short>(), 7);
  EXPECT_EQ(in.Get<short>(), 25);
  EXPECT_EQ(in.Get<short>(), 229);
  EXPECT_EQ(in.Get<short>(), 16);
  EXPECT_EQ(in.Get<WORD>(), 0xFFFF) << "identifier -1";
  // 0xFFFF announces that the class follows as a number instead of a name.
  EXPECT_EQ(in.Get<WORD>(), 0xFFFF);
  EXPECT_EQ(in.Get<WORD>(), 0x0082) << "a static control";
  EXPECT_EQ(in.Text(),
            L"TODO: Place controls to manipulate properties of Varkel Control on this dialog.");
}

// Takes over the string and frees it, so a BSTR may be passed here only once. Null reads as empty,
// and SysFreeString accepts it.
std::wstring Text(BSTR text) {
  std::wstring out = text ? text : L"";
  SysFreeString(text);
  return out;
}

TEST(TypeLibrary, IsVarkelLibWithItsThreeTypes) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library without registering it, so the test leaves the registry as it
  // was.
  ASSERT_EQ(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  const GUID kLibid = {
      0x5F3D2911, 0x751E, 0x46C8, {0x84, 0x69, 0x70, 0xD5, 0xAB, 0x00, 0xE0, 0x17}};
  EXPECT_TRUE(IsEqualGUID(attr->guid, kLibid));
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_TRUE(attr->wLibFlags & LIBFLAG_FCONTROL);
  // The attributes belong to the library and must go back to it; attr may not be read after this.
  library->ReleaseTLibAttr(attr);

  BSTR name = nullptr, doc = nullptr, file = nullptr;
  // Index -1 asks about the library itself, while indexes from 0 ask about its types.
  ASSERT_EQ(library->GetDocumentation(-1, &name, &doc, nullptr, &file), S_OK);
  EXPECT_EQ(Text(name), L"VarkelLib");
  EXPECT_EQ(Text(doc), L"Varkel ActiveX Control module");
  EXPECT_EQ(Text(file), L"Varkel.hlp");

  const struct {
    const wchar_t* name;
    TYPEKIND kind;
    const wchar_t* doc;
  } kTypes[] = {
      {L"_DVarkel", TKIND_DISPATCH, L"Dispatch interface for Varkel Control"},
      {L"_DVarkelEvents", TKIND_DISPATCH, L"Event interface for Varkel Control"},
      {L"Varkel", TKIND_COCLASS, L"Varkel Control"},
  };
  // Asserted before the loop because i indexes both the library and kTypes. The order of the types
  // is therefore part of the check.
  ASSERT_EQ(library->GetTypeInfoCount(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    TYPEKIND kind;
    ASSERT_EQ(library->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, kTypes[i].kind);
    ASSERT_EQ(library->GetDocumentation(i, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), kTypes[i].name);
    EXPECT_EQ(Text(doc), kTypes[i].doc);
  }

  // The methods by name, with their DISPIDs, in the table's order.
  ITypeInfo* dispatch = nullptr;
  // Type 0 is _DVarkel, as the loop above has just checked.
  ASSERT_EQ(library->GetTypeInfo(0, &dispatch), S_OK);
  // The order is that of the function table, not of the ids: ReadFileEx with id 10 stands before
  // OrvSHA1 with id 9.
  const struct {
    const wchar_t* name;
    DISPID id;
    SHORT params;
  } kMethods[] = {
      {L"StartMonitor", 1, 1}, {L"OpenDevice", 2, 1},    {L"CloseDevice", 3, 1},
      {L"GetDevState", 4, 1},  {L"VerifyUserPin", 5, 2}, {L"UnLockUserPin", 6, 2},
      {L"GetUserName", 7, 1},  {L"ChangeUserPin", 8, 3}, {L"ReadFileEx", 10, 0},
      {L"OrvSHA1", 9, 2},      {L"OrvCrypt", 11, 5},     {L"GetLibVersion", 12, 0},
  };
  TYPEATTR* type = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->cFuncs, 12);
  dispatch->ReleaseTypeAttr(type);
  for (UINT i = 0; i < 12; ++i) {
    FUNCDESC* func = nullptr;
    ASSERT_EQ(dispatch->GetFuncDesc(i, &func), S_OK);
    EXPECT_EQ(func->memid, kMethods[i].id);
    EXPECT_EQ(func->cParams, kMethods[i].params);
    EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_BSTR);
    // A type info looks documentation up by member id, where the library above took an index.
    ASSERT_EQ(dispatch->GetDocumentation(func->memid, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), kMethods[i].name);
    EXPECT_EQ(Text(doc), std::wstring(L"method ") + kMethods[i].name);
    // Comes after the last use of func->memid, since the description is gone once it is released.
    dispatch->ReleaseFuncDesc(func);
  }
  dispatch->Release();
  library->Release();
}

TEST(Version, Is1003InUsEnglish1252) {
  const std::wstring path = ModulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointers VerQueryValueW returns lead into info, so they are not freed and last only as
  // long as that vector.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD holds two 16-bit parts: 0x00010000 is 1.0 and 0x00000003 is 0.3, together 1.0.0.3.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000003u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000003u);
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // Four bytes are one pair of language and code page, so the module has just one translation.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);
  wchar_t* text = nullptr;
  // The block name is that pair in hex: 0409 for the language and 04E4 for 1252.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904E4\\FileVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_STREQ(text, L"1.0.0.3");
}

}  // namespace

int main(int argc, char** argv) {
  // GoogleTest takes its own flags out of argv first, so what is left in argv[1] is the module's
  // path.
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) {
    const std::string path = argv[1];
    // Each char is widened on its own, which is only right for an ASCII path.
    g_path.assign(path.begin(), path.end());
  }
  return RUN_ALL_TESTS();
}
