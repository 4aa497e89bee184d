// Who holds a loopback socket, for our own sockets and another user's.
#include "host/server/socket_owner.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>

#include "other_user.h"
#endif

namespace varkel::host {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

TEST(SocketOwnerTest, NamesTheUserOfEitherEndAndOfTheListener) {
  net::io_context io;
  for (const char* loopback : {"127.0.0.1", "::1"}) {
    tcp::acceptor listener(io, {net::ip::make_address(loopback), 0});
    tcp::socket client(io);
    client.connect(listener.local_endpoint());
    tcp::socket accepted = listener.accept();
    std::string error;
    const auto mine = CurrentUser();
    const auto client_end =
        OwnerOfConnection(client.local_endpoint(), client.remote_endpoint(), &error);
    ASSERT_TRUE(client_end) << loopback << ": " << error;
    EXPECT_EQ(*client_end, mine) << loopback;
    const auto listening = OwnerOfListener(listener.local_endpoint(), &error);
    ASSERT_TRUE(listening) << loopback << ": " << error;
    EXPECT_EQ(listening->name, mine.name) << loopback;
    // A connection that is not there has no owner, and says so.
    error.clear();
    EXPECT_FALSE(
        OwnerOfConnection(client.local_endpoint(), {client.remote_endpoint().address(), 1}, &error))
        << loopback;
    EXPECT_FALSE(error.empty()) << loopback;
  }
}

#ifndef _WIN32
TEST(SocketOwnerTest, NamesAnotherUsersSockets) {
  if (!CanRunAsOtherUser()) GTEST_SKIP() << "only root can run a test process as another user";
  net::io_context io;
  tcp::acceptor listener(io, {net::ip::make_address("127.0.0.1"), 0});
  const uint16_t ours = listener.local_endpoint().port();
  // The child connects to us and listens itself, then says on which ports,
  // and holds both until we have looked.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  OtherUserChild child([&](int out) {
    close(hold[1]);
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(ours);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 1) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    const std::string text = std::to_string(ntohs(address.sin_port));
    [[maybe_unused]] auto written = write(out, text.data(), text.size());
    close(out);
    char wait;
    [[maybe_unused]] auto got = read(hold[0], &wait, 1);
  });
  close(hold[0]);
  const std::string& ports = child.Output();
  if (ports.empty()) close(hold[1]);
  ASSERT_FALSE(ports.empty()) << "the child could not become user " << kOtherUser;
  tcp::socket accepted = listener.accept();
  std::string error;
  const auto connected =
      OwnerOfConnection(accepted.remote_endpoint(), accepted.local_endpoint(), &error);
  const auto listening = OwnerOfListener(
      {net::ip::make_address("127.0.0.1"), static_cast<uint16_t>(std::stoi(ports))}, &error);
  close(hold[1]);
  ASSERT_TRUE(connected) << error;
  EXPECT_EQ(connected->id, std::to_string(kOtherUser));
  ASSERT_TRUE(listening) << error;
  EXPECT_EQ(listening->id, std::to_string(kOtherUser));
  EXPECT_NE(*listening, CurrentUser());
}
#endif

}  // namespace
}  // namespace varkel::host
