// Ports on 127.0.0.1 that were free a moment ago, for a peer that must be told its port before it
// binds (a feeder, a server that comes up later, a show file's control port).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace spotwright::test {

// 127.0.0.1:`port`.
inline sockaddr_in loopback_address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

// SOCK_STREAM or SOCK_DGRAM.
inline int free_loopback_port(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in addr = loopback_address(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

inline int free_udp_port() {
    return free_loopback_port(SOCK_DGRAM);
}

inline int free_tcp_port() {
    return free_loopback_port(SOCK_STREAM);
}

}  // namespace spotwright::test
