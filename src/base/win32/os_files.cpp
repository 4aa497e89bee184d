#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/os_files.h"

namespace varkel::os {

namespace {

// Every open lets the others read, write and delete (rename over) the
// file, so that an atomic replacement never fails on a reader; whose file
// it is is the folder's business.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Handle(const File& file) {
  return reinterpret_cast<HANDLE>(file.Native());
}

File Own(HANDLE handle) {
  return File(reinterpret_cast<intptr_t>(handle));
}

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// The token's user (and the owner it gives new files), in one fetch.
struct TokenSids {
  std::vector<BYTE> user;
  std::vector<BYTE> owner;
};

std::vector<BYTE> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
  DWORD size = 0;
  GetTokenInformation(token, part, nullptr, 0, &size);
  std::vector<BYTE> bytes(size);
  if (size == 0 || !GetTokenInformation(token, part, bytes.data(), size, &size)) return {};
  return bytes;
}

std::vector<BYTE> CopySid(PSID sid) {
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return {bytes, bytes + GetLengthSid(sid)};
}

const TokenSids& Ours() {
  static const TokenSids sids = [] {
    TokenSids found;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return found;
    const auto user = TokenPart(token, TokenUser);
    const auto owner = TokenPart(token, TokenOwner);
    CloseHandle(token);
    if (!user.empty())
      found.user = CopySid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    if (!owner.empty()) {
      found.owner = CopySid(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
    }
    return found;
  }();
  return sids;
}

bool Same(PSID sid, const std::vector<BYTE>& known) {
  return !known.empty() && EqualSid(sid, const_cast<BYTE*>(known.data()));
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return IsWellKnownSid(sid, type) != FALSE;
}

// Only this user may use what is made with it (0700, 0600): a protected
// list that grants the user everything, inherited by what a folder holds.
class PrivateSecurity {
 public:
  PrivateSecurity() {
    const auto& user = Ours().user;
    LPWSTR text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(const_cast<BYTE*>(user.data()), &text)) return;
    const LocalMemory sidText(text);
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(text) + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      return;
    }
    descriptor_.reset(descriptor);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor;
  }
  // Null, the default security, only when the user is unknown.
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  LocalMemory descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

std::string Describe(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
      0, nullptr);
  const LocalMemory owned(text);
  std::string message = length ? std::string(text, length) : std::string();
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint32_t> count{0};
  std::random_device device;
  std::mt19937 random(device() ^ GetCurrentProcessId() ^ (count++ << 16));
  std::string suffix(6, 'A');
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

std::optional<std::filesystem::path> Environment(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return std::filesystem::path(value);
    }
    value.resize(length);
  }
}

// About a second in all.
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplacePauseMs = 10;

// Far past any content: LockFileEx's locks bar other handles from reading
// the bytes they cover.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// The count of holders a lock file has had, or 0 when it holds none.
uint64_t Holders(const File& file) {
  uint64_t count = 0;
  DWORD got = 0;
  OVERLAPPED start{};
  return ReadFile(Handle(file), &count, sizeof count, &got, &start) && got == sizeof count ? count
                                                                                           : 0;
}

}  // namespace

void File::Close() {
  if (Valid()) CloseHandle(Handle(*this));
  native_ = kNone;
}

std::string LastError() {
  return Describe(GetLastError());
}

File OpenToRead(const std::filesystem::path& path, uint64_t* size, std::string* error) {
  // The link itself, not what it names; a pipe or device is opened without
  // waiting and then refused by its type.
  File file = Own(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) {
    const DWORD fault = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *error = path.string() + " is not a regular file";
    } else {
      *error = "cannot open " + path.string() + ": " + Describe(fault);
    }
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(Handle(file)) != FILE_TYPE_DISK) {
    *error = path.string() + " is not a regular file";
    return File();
  }
  if (!GetFileInformationByHandle(Handle(file), &info)) {
    *error = "cannot read " + path.string() + ": " + LastError();
    return File();
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *error = path.string() + " is a symbolic link";
    return File();
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    *error = path.string() + " is not a regular file";
    return File();
  }
  *size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return file;
}

int64_t Read(const File& file, char* buffer, size_t size) {
  DWORD got = 0;
  if (!ReadFile(Handle(file), buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
  return got;
}

bool WriteAll(const File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(Handle(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool Flush(const File& file) {
  return FlushFileBuffers(Handle(file)) != FALSE;
}

// The writer's open shares no writing, so while it holds the temp an open
// that shares nothing (a sweep's) fails; it shares reading, as the temp is
// the file in place from the rename until it is closed, and deletion, which
// the rename needs.
File CreateTemp(const std::filesystem::path& folder, const std::string& prefix,
                std::filesystem::path* temp) {
  PrivateSecurity security;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path name = folder / (prefix + RandomSuffix());
    File file = Own(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                security.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Valid()) {
      *temp = name;
      return file;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return File();
}

// Opened sharing nothing, which fails while a writer holds it, and removed
// as it is closed.
void RemoveAbandoned(const std::filesystem::path& temp) {
  const File file =
      Own(CreateFileW(temp.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Write-through: the rename is on disk when the call returns. A file that
// is open cannot be replaced, even when its opener shares deletion; readers
// hold one for a moment, so that is waited out for a while.
bool Replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD fault = GetLastError();
    if ((fault != ERROR_ACCESS_DENIED && fault != ERROR_SHARING_VIOLATION) ||
        attempt == kReplaceAttempts) {
      return false;
    }
    Sleep(kReplacePauseMs);
  }
}

void FlushFolder(const std::filesystem::path&) {}

bool ShareLike(const File&, const std::filesystem::path&) {
  return true;
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  const File file = Own(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.Valid() || !GetFileInformationByHandle(Handle(file), &info)) return std::nullopt;
  const auto join = [](DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; };
  return FileStamp{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                   join(info.nFileSizeHigh, info.nFileSizeLow),
                   join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

bool IsPlainFileName(std::string_view name) {
  if (name.find_first_of("\\:*?\"<>|") != std::string_view::npos) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  // A device's name opens the device, whatever the extension.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  for (const auto device : kDevices) {
    if (stem == device) return false;
  }
  const bool numbered = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                        stem[3] >= '0' && stem[3] <= '9';
  return !numbered;
}

std::filesystem::path UserRuntimeFolder(const std::string& name) {
  if (auto local = Environment(L"LOCALAPPDATA")) return *local / name;
  return std::filesystem::temp_directory_path() / name;
}

std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
  return Environment(std::wstring(name, name + std::strlen(name)).c_str());
}

bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error) {
  PrivateSecurity security;
  if (!CreateDirectoryW(folder.c_str(), security.Attributes()) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = "cannot create " + folder.string() + ": " + LastError();
    return false;
  }
  return true;
}

// The owner is this user (or the owner its token gives, the administrators
// when elevated), and no entry lets anyone else but the system and the
// administrators add, remove or rename what it holds, or change who may.
bool OursAlone(const std::filesystem::path& folder, std::string* error) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = "cannot use the state folder " + folder.string() + ": " + LastError();
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = "the state folder " + folder.string() + " is not a folder";
    return false;
  }
  const auto refuse = [&] {
    *error = "the state folder " + folder.string() +
             " must belong to this user and be writable by nobody else";
    return false;
  };
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          &owner, nullptr, &list, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    *error = "cannot use the state folder " + folder.string() + ": " + Describe(got);
    return false;
  }
  const LocalMemory held(descriptor);
  const TokenSids& ours = Ours();
  if (!owner || !(Same(owner, ours.user) || Same(owner, ours.owner))) return refuse();
  if (!list) return refuse();  // no list: everyone may do everything
  constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                  DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD index = 0; index < list->AceCount; ++index) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(list, index, reinterpret_cast<void**>(&header))) return refuse();
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if (!(ace->Mask & kWrites)) continue;
    if (Same(sid, ours.user) || Same(sid, ours.owner) || IsWellKnown(sid, WinLocalSystemSid) ||
        IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinCreatorOwnerSid)) {
      continue;
    }
    return refuse();
  }
  return true;
}

File LockExclusively(const std::filesystem::path& path, std::string* error,
                     std::optional<std::chrono::milliseconds> patience) {
  PrivateSecurity security;
  File file = Own(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                              security.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const auto fail = [&] {
    *error = "cannot lock " + path.string() + ": " + LastError();
    return File();
  };
  if (!file.Valid()) return fail();
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (!patience) {
    if (!LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return fail();
  } else {
    uint64_t holder = Holders(file);
    auto deadline = std::chrono::steady_clock::now() + *patience;
    while (!LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at)) {
      if (GetLastError() != ERROR_LOCK_VIOLATION) return fail();
      const auto now = std::chrono::steady_clock::now();
      if (const uint64_t next = Holders(file); next != holder) {
        holder = next;
        deadline = now + *patience;
      } else if (now >= deadline) {
        *error = path.string() + " is locked by another process";
        return File();
      }
      Sleep(5);
    }
  }
  // Only a hint for waiters: a lock file we cannot write still locks.
  const uint64_t next = Holders(file) + 1;
  OVERLAPPED start{};
  DWORD written = 0;
  (void)WriteFile(Handle(file), &next, sizeof next, &written, &start);
  return file;
}

}  // namespace varkel::os
