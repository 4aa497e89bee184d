// Started on demand: systemd opens the listening socket and hands it to us
// when the first page connects (varkel-host.socket).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

namespace varkel::host {

// The listening socket handed over by systemd, or -1 when we were not started
// for one. Nullopt with *error set when what was handed over cannot serve
// (more than one socket, or not a listening stream socket).
std::optional<int> ActivatedListener(std::string* error);

// The handed-over socket as an acceptor on `io`, which owns it from then on.
std::optional<boost::asio::ip::tcp::acceptor> AcceptorOf(boost::asio::io_context& io, int listener,
                                                         std::string* error);

}  // namespace varkel::host
