// Linux: the socket-diagnostics netlink interface tells a TCP socket's owner
// (what `ss -e` shows); where it is not there, /proc/net/tcp{,6} does.
#include "host/server/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace varkel::host {

namespace {

using tcp = boost::asio::ip::tcp;
namespace ip = boost::asio::ip;

// The name starts as the number and is replaced only when the user database has an entry: uid 1000
// without one gives id "1000" and name "1000".
SocketOwner OwnerOf(uid_t uid) {
  SocketOwner owner{std::to_string(uid), std::to_string(uid)};
  // The strings of the found entry lie in this buffer, so the name is copied into the owner before
  // the function returns.
  std::array<char, 4096> buffer;
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    owner.name = found->pw_name;
  }
  return owner;
}

// A v4-mapped address is the IPv4 socket it stands for.
ip::address Plain(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

// The address as inet_diag and /proc/net hold it: 1 or 4 words in network order.
std::array<uint32_t, 4> Words(const ip::address& address) {
  // The words start as zero, so an IPv4 address fills the first and leaves the other three zero.
  // Callers can then copy all 16 bytes into a request whatever the family.
  std::array<uint32_t, 4> words{};
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::memcpy(words.data(), bytes.data(), bytes.size());
  } else {
    const auto bytes = address.to_v6().to_bytes();
    std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  return words;
}

// Closes the netlink socket on each way out of AskKernel. Copying is deleted because two holders
// would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Header and body lie together so that one send passes both; nlmsg_len in Request covers the whole
// struct.
struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// The sockets a request names, each given to `take`, which says whether to
// go on. False with *error when the kernel cannot be asked.
bool AskKernel(const DiagRequest& ask, const std::function<bool(const inet_diag_msg&)>& take,
               std::string* error) {
  FileDescriptor diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (diag.get() < 0 || send(diag.get(), &ask, sizeof ask, 0) != sizeof ask) {
    *error = std::string("socket diagnostics: ") + std::strerror(errno);
    return false;
  }
  // Messages are read in place through nlmsghdr pointers, so the buffer needs that type's
  // alignment.
  alignas(nlmsghdr) std::array<char, 16384> answer;
  for (;;) {
    const ssize_t got = recv(diag.get(), answer.data(), answer.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::string("socket diagnostics: ") + std::strerror(errno);
      return false;
    }
    size_t left = static_cast<size_t>(got);
    // One datagram can carry several messages. NLMSG_NEXT steps to the next and lowers `left`, and
    // NLMSG_OK stops before a header or body that would run past what was received.
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_DONE) return true;
      if (message->nlmsg_type == NLMSG_ERROR) {
        // The kernel reports the error as a negative errno, hence the comparison with -ENOENT and
        // the change of sign for strerror.
        const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        // No such socket: an answer, not a failure.
        if (failure->error == -ENOENT) return true;
        *error = std::string("socket diagnostics: ") + std::strerror(-failure->error);
        return false;
      }
      // A message of another type, or one too short to hold an inet_diag_msg, must not be read as
      // a socket.
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        continue;
      }
      // Stopping early is still success: the return value says whether the kernel could be asked,
      // and `take` keeps what was found.
      if (!take(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message)))) return true;
    }
    // An exact look-up answers in one message and no NLMSG_DONE.
    if (!(ask.header.nlmsg_flags & NLM_F_DUMP)) return true;
  }
}

// `family` gives only its address family; the address itself is not used. `states` has one bit for
// each TCP state: ~0u accepts every state, 1u << TCP_LISTEN listeners alone. Ports and addresses
// stay zero for the caller to fill in.
DiagRequest Request(const ip::address& family, uint32_t states, uint16_t flags) {
  DiagRequest ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | flags;
  ask.request.sdiag_family = family.is_v4() ? AF_INET : AF_INET6;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = states;
  // A cookie would tie the request to one particular socket; these values ask for a match by
  // addresses and ports alone.
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return ask;
}

// /proc/net/tcp{,6}: "sl local remote st ... uid ..." with each address as
// its words in hex, then ":" and the port in hex.
std::string ProcEndpoint(const ip::address& address, uint16_t port) {
  std::string text;
  const auto words = Words(address);
  char word[16];
  for (size_t i = 0; i < (address.is_v4() ? 1u : 4u); ++i) {
    std::snprintf(word, sizeof word, "%08X", words[i]);
    text += word;
  }
  std::snprintf(word, sizeof word, ":%04X", port);
  return text + word;
}

// Returns the uid of the first row that `is` accepts. Nullopt means either no such row or an
// unreadable table, and only the latter adds to *error. The text is appended because AskKernel has
// already put its own reason there.
std::optional<uid_t> ProcLookUp(
    const ip::address& family,
    const std::function<bool(const std::string& local, const std::string& remote, int state)>& is,
    std::string* error) {
  const char* path = family.is_v4() ? "/proc/net/tcp" : "/proc/net/tcp6";
  std::ifstream table(path);
  if (!table) {
    *error += std::string("; cannot read ") + path;
    return std::nullopt;
  }
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, queues, timer, retransmits;
    int state = 0;
    uid_t uid = 0;
    // The state is in hex and the uid in decimal, so the base is switched between them: a
    // listener's "0A" reads as 10, which is TCP_LISTEN. The columns between hold colons or are not
    // needed, and are taken as plain text.
    fields >> slot >> local >> remote >> std::hex >> state >> queues >> timer >> retransmits >>
        std::dec >> uid;
    // A row that did not parse in full is passed over, since its uid could not be relied on.
    if (fields && is(local, remote, state)) return uid;
  }
  return std::nullopt;
}

}  // namespace

SocketOwner CurrentUser() {
  return OwnerOf(geteuid());
}

std::optional<SocketOwner> OwnerOfConnection(const tcp::endpoint& from, const tcp::endpoint& to,
                                             std::string* error) {
  const ip::address source = Plain(from.address());
  const ip::address destination = Plain(to.address());
  // With no dump flag this is an exact look-up by both endpoints, in any state, and AskKernel
  // returns after one answer.
  DiagRequest ask = Request(source, ~0u, 0);
  ask.request.id.idiag_sport = htons(from.port());
  ask.request.id.idiag_dport = htons(to.port());
  const auto sourceWords = Words(source);
  const auto destinationWords = Words(destination);
  std::memcpy(ask.request.id.idiag_src, sourceWords.data(), sizeof ask.request.id.idiag_src);
  std::memcpy(ask.request.id.idiag_dst, destinationWords.data(), sizeof ask.request.id.idiag_dst);
  std::optional<uid_t> uid;
  // /proc is read only when the kernel could not be asked. An answer of "no such socket" leaves
  // uid empty and is reported below without a second search.
  if (!AskKernel(
          ask,
          [&](const inet_diag_msg& found) {
            uid = found.idiag_uid;
            return false;
          },
          error)) {
    const std::string local = ProcEndpoint(source, from.port());
    const std::string remote = ProcEndpoint(destination, to.port());
    uid = ProcLookUp(
        source,
        [&](const std::string& l, const std::string& r, int) { return l == local && r == remote; },
        error);
    if (!uid) return std::nullopt;
    // The table gave the owner, so the reason left by the failed netlink request no longer
    // applies.
    error->clear();
  }
  if (!uid) {
    *error = "no socket on " + from.address().to_string() + " port " + std::to_string(from.port());
    return std::nullopt;
  }
  return OwnerOf(*uid);
}

std::optional<SocketOwner> OwnerOfListener(const tcp::endpoint& at, std::string* error) {
  const ip::address address = Plain(at.address());
  // A listener on the address, or on every address of either family.
  const auto listens = [&](const ip::address& bound) {
    return bound == address || bound.is_unspecified();
  };
  std::optional<uid_t> uid;
  // Both families are searched because an IPv6 socket on the unspecified address can also take
  // IPv4 connections. The IPv4 table comes first, so its listener is named when both have one.
  for (const ip::address& family : {ip::address(ip::address_v4()), ip::address(ip::address_v6())}) {
    DiagRequest ask = Request(family, 1u << TCP_LISTEN, NLM_F_DUMP);
    ask.request.id.idiag_sport = htons(at.port());
    const bool asked = AskKernel(
        ask,
        [&](const inet_diag_msg& found) {
          // The port is compared here as well, so the result does not depend on the dump having
          // been narrowed by idiag_sport.
          if (ntohs(found.id.idiag_sport) != at.port()) return true;
          ip::address bound;
          if (found.idiag_family == AF_INET) {
            ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), found.id.idiag_src, bytes.size());
            bound = ip::address_v4(bytes);
          } else {
            ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), found.id.idiag_src, bytes.size());
            bound = Plain(ip::address_v6(bytes));
          }
          if (!listens(bound)) return true;
          uid = found.idiag_uid;
          return false;
        },
        error);
    if (!asked) {
      const std::string exact = ProcEndpoint(address, at.port());
      // The unspecified address is written in the table's own family: eight zero digits for IPv4,
      // 32 for IPv6. An IPv4 `exact` therefore cannot match a row of the IPv6 table, but `any`
      // can.
      const std::string any = ProcEndpoint(
          family.is_v4() ? ip::address(ip::address_v4::any()) : ip::address(ip::address_v6::any()),
          at.port());
      uid = ProcLookUp(
          family,
          [&](const std::string& local, const std::string&, int state) {
            return state == TCP_LISTEN && (local == exact || local == any);
          },
          error);
    }
    if (uid) return OwnerOf(*uid);
  }
  // A reason left by a failed look-up says more than this text, so it is kept.
  if (error->empty()) *error = "nothing listens on port " + std::to_string(at.port());
  return std::nullopt;
}

}  // namespace varkel::host
