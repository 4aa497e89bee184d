// Windows: the TCP table names the process that holds each socket, and that
// process's token its user (a SID).
#include "host/server/socket_owner.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <vector>

namespace varkel::host {

namespace {

using tcp = boost::asio::ip::tcp;
namespace ip = boost::asio::ip;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::string LastError(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

std::optional<SocketOwner> OwnerOfToken(HANDLE token, std::string* error) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    *error = LastError("GetTokenInformation");
    return std::nullopt;
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) {
    *error = LastError("ConvertSidToStringSid");
    return std::nullopt;
  }
  SocketOwner owner{text, text};
  LocalFree(text);
  char name[256];
  char domain[256];
  DWORD nameSize = sizeof name;
  DWORD domainSize = sizeof domain;
  SID_NAME_USE use;
  if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    owner.name = domainSize ? std::string(domain) + "\\" + name : std::string(name);
  }
  return owner;
}

// Wine names only its own processes in the TCP table.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::optional<SocketOwner> OwnerOfProcess(DWORD pid, std::string* error) {
  if (pid == 0) {
    // Under Wine a program outside it (a Linux browser) has no process
    // here, and Wine has one user: ours. Windows has no such case.
    if (UnderWine()) return CurrentUser();
    *error = "the socket's process is not known";
    return std::nullopt;
  }
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  HANDLE token = nullptr;
  if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, &token)) {
    *error = LastError("opening the socket's process");
    return std::nullopt;
  }
  UniqueHandle owned(token);
  return OwnerOfToken(token, error);
}

// The TCP table of one family, with the owning process of each row.
template <class Table>
std::vector<unsigned char> TcpTable(ULONG family, TCP_TABLE_CLASS kind, std::string* error) {
  std::vector<unsigned char> table;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int tries = 0; tries < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++tries) {
    table.resize(size ? size : sizeof(Table));
    size = static_cast<DWORD>(table.size());
    result = GetExtendedTcpTable(table.data(), &size, FALSE, family, kind, 0);
  }
  if (result != NO_ERROR) {
    *error = "GetExtendedTcpTable failed (error " + std::to_string(result) + ")";
    table.clear();
  }
  return table;
}

ip::address Plain(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

uint16_t PortOf(DWORD port) {
  return ntohs(static_cast<u_short>(port));
}

// The owning process of the first row `matches` takes: (local, local port,
// remote, remote port, state).
template <class Matches>
std::optional<DWORD> FindProcess(const ip::address& family, TCP_TABLE_CLASS kind,
                                 const Matches& matches, std::string* error) {
  if (family.is_v4()) {
    const auto bytes = TcpTable<MIB_TCPTABLE_OWNER_PID>(AF_INET, kind, error);
    if (bytes.empty()) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      const auto local = ip::address_v4(ntohl(row.dwLocalAddr));
      const auto remote = ip::address_v4(ntohl(row.dwRemoteAddr));
      if (matches(ip::address(local), PortOf(row.dwLocalPort), ip::address(remote),
                  PortOf(row.dwRemotePort), row.dwState)) {
        return row.dwOwningPid;
      }
    }
    return std::nullopt;
  }
  const auto bytes = TcpTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, kind, error);
  if (bytes.empty()) return std::nullopt;
  const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(bytes.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& row = table->table[i];
    ip::address_v6::bytes_type local;
    ip::address_v6::bytes_type remote;
    std::copy(std::begin(row.ucLocalAddr), std::end(row.ucLocalAddr), local.begin());
    std::copy(std::begin(row.ucRemoteAddr), std::end(row.ucRemoteAddr), remote.begin());
    if (matches(Plain(ip::address_v6(local)), PortOf(row.dwLocalPort),
                Plain(ip::address_v6(remote)), PortOf(row.dwRemotePort), row.dwState)) {
      return row.dwOwningPid;
    }
  }
  return std::nullopt;
}

}  // namespace

SocketOwner CurrentUser() {
  HANDLE token = nullptr;
  std::string error;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    UniqueHandle owned(token);
    if (auto owner = OwnerOfToken(token, &error)) return *owner;
  }
  // No one else can be this.
  return {"(unknown)", "(unknown)"};
}

std::optional<SocketOwner> OwnerOfConnection(const tcp::endpoint& from, const tcp::endpoint& to,
                                             std::string* error) {
  const ip::address source = Plain(from.address());
  const ip::address destination = Plain(to.address());
  const auto pid = FindProcess(
      source, TCP_TABLE_OWNER_PID_CONNECTIONS,
      [&](const ip::address& local, uint16_t localPort, const ip::address& remote,
          uint16_t remotePort, DWORD) {
        return local == source && localPort == from.port() && remote == destination &&
               remotePort == to.port();
      },
      error);
  if (!pid) {
    if (error->empty()) *error = "no socket on port " + std::to_string(from.port());
    return std::nullopt;
  }
  return OwnerOfProcess(*pid, error);
}

std::optional<SocketOwner> OwnerOfListener(const tcp::endpoint& at, std::string* error) {
  const ip::address address = Plain(at.address());
  for (const ip::address& family : {ip::address(ip::address_v4()), ip::address(ip::address_v6())}) {
    const auto pid = FindProcess(
        family, TCP_TABLE_OWNER_PID_LISTENER,
        [&](const ip::address& local, uint16_t localPort, const ip::address&, uint16_t, DWORD) {
          return localPort == at.port() && (local == address || local.is_unspecified());
        },
        error);
    if (pid) return OwnerOfProcess(*pid, error);
  }
  if (error->empty()) *error = "nothing listens on port " + std::to_string(at.port());
  return std::nullopt;
}

}  // namespace varkel::host
