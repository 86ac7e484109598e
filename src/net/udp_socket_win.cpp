// The Windows implementation (Winsock 2). Error codes are turned into their errno equivalents, so
// callers compare EADDRINUSE, EINVAL, EWOULDBLOCK... on every platform alike.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX  // keeps windows.h from defining min and max over std::min / std::max
#endif

// Winsock 2 before every other Windows header: they would bring in the old winsock.h, which clashes
// with it.
#include <winsock2.h>
// The others after it.
#include <iphlpapi.h>
#include <mstcpip.h>
#include <mswsock.h>  // SIO_UDP_CONNRESET, where MinGW's headers declare it
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "net/udp_socket.h"

namespace spotwright::net {

namespace {

// Called before the first socket call of both constructors. call_once lets threads arrive
// together, and if the start-up throws, the next caller tries again.
void ensure_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
        // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before
        // Winsock has started. The code is passed on without to_errno.
        if (rc != 0) throw SocketError("WSAStartup", rc);
    });
}

// The comparisons in this file (EWOULDBLOCK, ETIMEDOUT) are made on the translated values, so a
// code that is to be tested for needs a case here.
int to_errno(int wsa) {
    switch (wsa) {
        case WSAEWOULDBLOCK:
            return EWOULDBLOCK;
        case WSAEINTR:
            return EINTR;
        case WSAEINVAL:
            return EINVAL;
        case WSAEACCES:
            return EACCES;
        case WSAEADDRINUSE:
            return EADDRINUSE;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        case WSAEMSGSIZE:
            return EMSGSIZE;
        case WSAECONNRESET:
            return ECONNRESET;
        case WSAENOTSOCK:
            return ENOTSOCK;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAENOBUFS:
            return ENOBUFS;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        // Codes without a case pass through with their Winsock number, so the error keeps its
        // detail even though it matches no errno name.
        default:
            return wsa;
    }
}

// Must be called right after the failing call, since a later Winsock call may replace the stored
// code.
int last_error() {
    return to_errno(::WSAGetLastError());
}

// The classes keep the handle as an int; this turns it back into the type Winsock takes.
SOCKET as_socket(int fd) {
    return static_cast<SOCKET>(fd);
}

// Empty text stands for the wildcard address. A parse failure carries code 0, as no Winsock call
// is involved. The parsed bytes are in network order already and are copied unchanged.
in_addr to_in_addr(std::string_view text, const char* operation) {
    auto bytes = parse_ipv4(text.empty() ? std::string_view("0.0.0.0") : text);
    if (!bytes)
        throw SocketError(std::string(operation) + ": invalid IPv4 address '" + std::string(text) + "'", 0);
    in_addr addr{};
    std::memcpy(&addr.s_addr, bytes->data(), 4);
    return addr;
}

sockaddr_in to_sockaddr(std::string_view ip, uint16_t port, const char* operation) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = to_in_addr(ip, operation);
    return sa;
}

SocketAddress from_sockaddr(const sockaddr_in& sa) {
    Ipv4Bytes bytes{};
    std::memcpy(bytes.data(), &sa.sin_addr.s_addr, 4);
    return SocketAddress{format_ipv4(bytes), ntohs(sa.sin_port)};
}

// For options whose value Winsock reads as a DWORD. Unlike UdpSocket::_set_int_option it takes the
// socket as an argument and the value without a sign.
void set_dword_option(SOCKET s, int level, int name, DWORD value, const char* what) {
    if (::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        throw SocketError(what, last_error());
}

}  // namespace

// ---------------------------------------------------------------------------------------------- Waker
// Winsock polls sockets only, so the wake-up channel is a loopback UDP socket connected to itself.

Waker::Waker() {
    ensure_winsock();
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) throw SocketError("socket", last_error());
    // The port stays 0, so the system picks a free one and getsockname then writes it into `sa`.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof sa;
    u_long non_blocking = 1;
    // The order matters: bind gets a port, getsockname reads it, and connect aims the socket at
    // that same port. Being connected also makes the socket drop datagrams from other senders, so
    // they cannot cause a wake-up. Non-blocking mode is what lets clear() end.
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        // Read before closesocket, which could overwrite the stored code.
        int code = last_error();
        ::closesocket(s);
        throw SocketError("waker socket", code);
    }
    // One socket plays both parts, so the destructor closes a single handle.
    _read_fd = _write_fd = static_cast<int>(s);
}

Waker::~Waker() {
    if (_read_fd >= 0) ::closesocket(as_socket(_read_fd));
}

void Waker::wake() {
    char byte = 1;
    ::send(as_socket(_write_fd), &byte, 1, 0);  // a full buffer already means "woken"
}

// Drains the one-byte datagrams that wake() has queued, until recv fails because the queue is
// empty. Several wakes before this call thus end one wait, not several.
void Waker::clear() {
    char sink[64];
    while (::recv(as_socket(_read_fd), sink, sizeof sink, 0) > 0) {
    }
}

// ------------------------------------------------------------------------------------------ UdpSocket

UdpSocket::UdpSocket() {
    ensure_winsock();
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) throw SocketError("socket", last_error());
    // Without this, an ICMP "port unreachable" for an earlier send makes the next receive fail.
    BOOL report_reset = FALSE;
    // WSAIoctl needs somewhere to put the byte count when there is no overlapped structure. Its
    // result is ignored: if the setting is refused, the socket still works, but receives may
    // report such resets.
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &report_reset, sizeof report_reset, nullptr, 0, &returned, nullptr,
               nullptr);
    _fd = static_cast<int>(s);
}

UdpSocket::~UdpSocket() {
    close();
}

// The source is left with -1, which close() takes as "nothing to close", so the handle has one
// owner.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        // The handle held so far is closed first, or taking over the other one would leak it. The
        // self-assignment test above keeps this from closing the very socket being moved.
        close();
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

// Resetting `_fd` makes repeated calls harmless, including the one from the destructor after an
// explicit close().
void UdpSocket::close() noexcept {
    if (_fd >= 0) {
        ::closesocket(as_socket(_fd));
        _fd = -1;
    }
}

void UdpSocket::_set_int_option(int level, int name, int value, const char* what) {
    if (::setsockopt(as_socket(_fd), level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        throw SocketError(what, last_error());
}

void UdpSocket::set_reuse_address(bool on) {
    _set_int_option(SOL_SOCKET, SO_REUSEADDR, on, "SO_REUSEADDR");
}

bool UdpSocket::set_reuse_port(bool) {
    return false;
}  // Winsock has no SO_REUSEPORT

void UdpSocket::set_broadcast(bool on) {
    _set_int_option(SOL_SOCKET, SO_BROADCAST, on, "SO_BROADCAST");
}

void UdpSocket::set_send_buffer_size(int bytes) {
    _set_int_option(SOL_SOCKET, SO_SNDBUF, bytes, "SO_SNDBUF");
}

void UdpSocket::set_receive_buffer_size(int bytes) {
    _set_int_option(SOL_SOCKET, SO_RCVBUF, bytes, "SO_RCVBUF");
}

void UdpSocket::set_non_blocking(bool on) {
    u_long mode = on ? 1 : 0;
    if (::ioctlsocket(as_socket(_fd), FIONBIO, &mode) != 0)
        throw SocketError("ioctlsocket(FIONBIO)", last_error());
}

// Winsock takes this timeout as a DWORD of milliseconds, not as a timeval. Zero means no limit,
// and negative values are raised to zero, so they switch the timeout off rather than wrapping
// round to a huge number.
void UdpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
    set_dword_option(as_socket(_fd), SOL_SOCKET, SO_RCVTIMEO,
                     static_cast<DWORD>(std::max<long long>(0, timeout.count())), "SO_RCVTIMEO");
}

// With an empty `interface_ip` the system chooses the interface. Both addresses are parsed before
// the option is set, so bad text throws without touching the socket.
void UdpSocket::join_multicast(std::string_view group, std::string_view interface_ip) {
    ip_mreq mreq{};
    mreq.imr_multiaddr = to_in_addr(group, "IP_ADD_MEMBERSHIP");
    mreq.imr_interface = to_in_addr(interface_ip, "IP_ADD_MEMBERSHIP");
    if (::setsockopt(as_socket(_fd), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&mreq),
                     sizeof mreq) != 0)
        throw SocketError("IP_ADD_MEMBERSHIP", last_error());
}

void UdpSocket::leave_multicast(std::string_view group, std::string_view interface_ip) {
    ip_mreq mreq{};
    mreq.imr_multiaddr = to_in_addr(group, "IP_DROP_MEMBERSHIP");
    mreq.imr_interface = to_in_addr(interface_ip, "IP_DROP_MEMBERSHIP");
    if (::setsockopt(as_socket(_fd), IPPROTO_IP, IP_DROP_MEMBERSHIP, reinterpret_cast<const char*>(&mreq),
                     sizeof mreq) != 0)
        throw SocketError("IP_DROP_MEMBERSHIP", last_error());
}

void UdpSocket::set_multicast_interface(std::string_view interface_ip) {
    in_addr addr = to_in_addr(interface_ip, "IP_MULTICAST_IF");
    if (::setsockopt(as_socket(_fd), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&addr),
                     sizeof addr) != 0)
        throw SocketError("IP_MULTICAST_IF", last_error());
}

void UdpSocket::set_multicast_loop(bool on) {
    set_dword_option(as_socket(_fd), IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0, "IP_MULTICAST_LOOP");
}

// The clamp comes before the conversion to an unsigned type: -1 becomes 0 and 300 becomes 255,
// where a bare cast would make -1 a very large value.
void UdpSocket::set_multicast_ttl(int ttl) {
    set_dword_option(as_socket(_fd), IPPROTO_IP, IP_MULTICAST_TTL,
                     static_cast<DWORD>(std::clamp(ttl, 0, 255)), "IP_MULTICAST_TTL");
}

bool UdpSocket::set_multicast_all(bool) {
    return false;  // Winsock delivers to a socket only the groups it joined
}

void UdpSocket::bind(std::string_view ip, uint16_t port) {
    sockaddr_in sa = to_sockaddr(ip, port, "bind");
    if (::bind(as_socket(_fd), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        throw SocketError("bind", last_error());
}

// After a bind to port 0, this is how to find out which port the system chose.
SocketAddress UdpSocket::local_address() const {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(as_socket(_fd), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SocketError("getsockname", last_error());
    return from_sockaddr(sa);
}

std::size_t UdpSocket::send_to(const uint8_t* data, std::size_t size, std::string_view ip, uint16_t port) {
    sockaddr_in sa = to_sockaddr(ip, port, "sendto");
    int n = ::sendto(as_socket(_fd), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                     reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n == SOCKET_ERROR) throw SocketError("sendto", last_error());
    return static_cast<std::size_t>(n);
}

// An empty optional means that no datagram came, while 0 is a datagram without payload. `from` is
// left alone unless one was received.
std::optional<std::size_t> UdpSocket::receive_from(uint8_t* buffer, std::size_t capacity,
                                                   SocketAddress& from) {
    sockaddr_in sa{};
    int len = sizeof sa;
    int n = ::recvfrom(as_socket(_fd), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                       reinterpret_cast<sockaddr*>(&sa), &len);
    if (n == SOCKET_ERROR) {
        int code = last_error();
        // Two codes mean "nothing there": WSAEWOULDBLOCK on a non-blocking socket, and
        // WSAETIMEDOUT on a blocking one whose receive timeout ran out.
        if (code == EWOULDBLOCK || code == ETIMEDOUT) return std::nullopt;
        throw SocketError("recvfrom", code);  // EMSGSIZE: Winsock reports a cut datagram as an error
    }
    from = from_sockaddr(sa);
    return static_cast<std::size_t>(n);
}

std::size_t UdpSocket::receive_batch(std::span<InDatagram> batch) {
    // Winsock has no batch receive: one recvfrom per datagram until the queue is empty.
    std::size_t received = 0;
    for (; received < batch.size(); ++received) {
        InDatagram& d = batch[received];
        sockaddr_in sa{};
        int len = sizeof sa;
        const int n = ::recvfrom(as_socket(_fd), reinterpret_cast<char*>(d.data),
                                 static_cast<int>(d.capacity), 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n == SOCKET_ERROR) {
            const int code = last_error();
            // Datagrams already in the batch must not be lost to an exception, so an error after
            // the first one just ends the loop. As the first result, an empty queue gives 0 and
            // other errors throw.
            if (received > 0 || code == EWOULDBLOCK || code == ETIMEDOUT) break;
            throw SocketError("recvfrom", code);
        }
        d.size = static_cast<std::size_t>(n);
        // Copied in network order, the byte order of Ipv4Bytes; the port is the one part that
        // needs swapping.
        std::memcpy(d.from_ip.data(), &sa.sin_addr.s_addr, 4);
        d.from_port = ntohs(sa.sin_port);
    }
    return received;
}

std::size_t UdpSocket::send_batch(std::span<OutDatagram> batch, const std::optional<Ipv4Bytes>& source) {
    // Winsock has no batch send; a pinned source needs WSASendMsg, left to the system's choice here.
    (void)source;
    std::size_t sent = 0;
    for (OutDatagram& d : batch) {
        // send_to throws on failure, and the exception is caught per datagram so that one failure
        // does not keep the rest from being sent. Each entry ends with 0 or the error code, and
        // the return value counts the successes.
        try {
            // send_to takes text, so the binary address is formatted here and parsed again there.
            send_to(d.data, d.size, format_ipv4(d.to.ip), d.to.port);
            d.error = 0;
            ++sent;
        } catch (const SocketError& e) {
            d.error = e.code();
        }
    }
    return sent;
}

// ------------------------------------------------------------------------------------------- helpers

WaitResult wait_readable(const UdpSocket& socket, const Waker* waker, std::chrono::milliseconds timeout) {
    return wait_any_readable({&socket}, waker, timeout);
}

// Sockets come first and the waker last, so a socket has the same index in `sockets`, `fds` and
// `readable_sockets`. A signalled waker wins over readable sockets: the result is Woken and the
// flags stay false. Clearing the waker is left to the caller.
WaitResult wait_any_readable(const std::vector<const UdpSocket*>& sockets, const Waker* waker,
                             std::chrono::milliseconds timeout, std::span<bool> readable_sockets) {
    std::fill(readable_sockets.begin(), readable_sockets.end(), false);
    std::vector<WSAPOLLFD> fds;
    for (const UdpSocket* socket : sockets) {
        // Checked before the poll, so a closed socket is reported as EBADF and its -1 is not
        // handed to Winsock as a handle.
        if (!socket->is_open()) throw SocketError("WSAPoll", EBADF);
        WSAPOLLFD fd = {};
        fd.fd = as_socket(socket->native_handle());
        fd.events = POLLRDNORM;
        fds.push_back(fd);
    }
    if (waker) {
        WSAPOLLFD fd = {};
        fd.fd = as_socket(waker->native_handle());
        fd.events = POLLRDNORM;
        fds.push_back(fd);
    }
    // A negative timeout becomes 0, an immediate check, because WSAPoll takes negative values as
    // "wait without limit".
    int ms = static_cast<int>(std::max<long long>(0, timeout.count()));
    int rc = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
    if (rc == SOCKET_ERROR) throw SocketError("WSAPoll", last_error());
    if (rc == 0) return WaitResult::TimedOut;
    if (waker && (fds.back().revents & POLLRDNORM)) return WaitResult::Woken;
    bool readable = false;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        if (fds[i].revents & POLLNVAL) throw SocketError("WSAPoll", EBADF);
        // Errors and hang-ups count as readable too, so that the caller goes on to receive and
        // gets the actual error there.
        if (fds[i].revents & (POLLRDNORM | POLLERR | POLLHUP)) {
            readable = true;
            // Sockets past the end of the span still make the result Readable, but have no flag to
            // set.
            if (i < readable_sockets.size()) readable_sockets[i] = true;
        }
    }
    return readable ? WaitResult::Readable : WaitResult::TimedOut;
}

// Leaves the waker signalled: until clear() is called, further waits return Woken at once. A
// timeout below one millisecond, such as 900 microseconds, rounds down to 0 and becomes a single
// check without waiting.
WaitResult wait_woken(const Waker& waker, std::chrono::microseconds timeout) {
    WSAPOLLFD fd = {};
    fd.fd = as_socket(waker.native_handle());
    fd.events = POLLRDNORM;
    // WSAPoll counts whole milliseconds: rounded down, so the wait never ends later than asked.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    const int rc = ::WSAPoll(&fd, 1, static_cast<int>(std::max<long long>(0, ms)));
    if (rc == SOCKET_ERROR) throw SocketError("WSAPoll", last_error());
    return rc > 0 && (fd.revents & POLLRDNORM) ? WaitResult::Woken : WaitResult::TimedOut;
}

// No value is known here, and callers must not read the empty optional as "unlimited".
std::optional<int> multicast_memberships_per_socket() {
    return std::nullopt;
}

std::vector<HostInterfaceAddress> list_host_ipv4_interfaces(bool include_down) {
    // Directed broadcast from each unicast address and its prefix length.
    std::vector<HostInterfaceAddress> out;
    ULONG size = 16 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On overflow GetAdaptersAddresses writes the size it needs into `size`, and the next turn
    // allocates that much. The list can grow between two calls, hence more than one retry, and the
    // limit of three keeps the loop from going on endlessly.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        rc = ::GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    }
    // A failure, a list still too large after three attempts, or a host without matching adapters
    // gives an empty result, not an exception.
    if (rc != NO_ERROR) return out;
    // The adapter records and the addresses they link to lie inside `buffer`, so it must live
    // until the loop is done. The entries take their own strings out of it.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); a; a = a->Next) {
        const bool up = a->OperStatus == IfOperStatusUp;
        if (!up && !include_down) continue;
        // An adapter with several IPv4 addresses yields one entry for each, under the same name.
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (u->Address.lpSockaddr->sa_family != AF_INET) continue;
            const auto& sa = *reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            HostInterfaceAddress entry;
            entry.interface_name = a->AdapterName ? a->AdapterName : "";
            entry.address = from_sockaddr(sa).ip;
            entry.up = up;
            // Loopback has no broadcast, and with a prefix of 32 no host bits are left to set. In
            // both cases `entry.broadcast` keeps its initial value.
            if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && u->OnLinkPrefixLength < 32) {
                const uint32_t host = ntohl(sa.sin_addr.s_addr);
                // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is
                // undefined. For a prefix of 24 the shift is 8 and the mask 0xFFFFFF00, so the OR
                // below sets the last octet to 255 and keeps the other three. The arithmetic is
                // done in host order, hence the ntohl before and the htonl after.
                const uint32_t mask = u->OnLinkPrefixLength == 0 ? 0 : ~0u << (32 - u->OnLinkPrefixLength);
                const uint32_t broadcast = htonl(host | ~mask);
                Ipv4Bytes bytes{};
                std::memcpy(bytes.data(), &broadcast, 4);
                entry.broadcast = format_ipv4(bytes);
            }
            out.push_back(std::move(entry));
        }
    }
    return out;
}

}  // namespace spotwright::net

#endif  // _WIN32
