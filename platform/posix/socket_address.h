// The addresses a host name resolved to, kept after the resolver's list is freed, in the
// order to try them. Shared by the TCP cable and the built-in modem's dialling.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace platform::posix {

struct SocketAddress {
  sockaddr_storage addr;
  socklen_t len;
};

// Appends every address of a resolver list to `out`.
inline void append_addresses(const addrinfo* list, std::vector<SocketAddress>& out) {
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address{};
    std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
    address.len = a->ai_addrlen;
    out.push_back(address);
  }
}

}  // namespace platform::posix
