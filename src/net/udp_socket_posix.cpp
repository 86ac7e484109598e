// The POSIX implementation (Linux, macOS).
#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "net/udp_socket.h"

#if defined(__linux__)
#include <netinet/udp.h>
#include <sys/eventfd.h>

#include <atomic>
#include <mutex>
#include <vector>
#endif

#include <fmt/format.h>

namespace spotwright::net {

namespace {

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a send error is an error, never a signal
#else
constexpr int SEND_FLAGS = 0;
#endif

// Empty text stands for the wildcard address, so callers can pass an empty interface or bind
// address to mean "no particular one". The parsed bytes are already in network order and are
// copied as they are, without htonl. Text that does not parse throws with code 0, because no
// system call failed and errno would mean nothing.
in_addr to_in_addr(std::string_view text, const char* operation) {
    auto bytes = parse_ipv4(text.empty() ? std::string_view("0.0.0.0") : text);
    if (!bytes) throw SocketError(fmt::format("{}: invalid IPv4 address '{}'", operation, text), 0);
    in_addr addr{};
    std::memcpy(&addr.s_addr, bytes->data(), 4);
    return addr;
}

// Takes the address as text, so it throws SocketError under the caller's operation name when the
// text does not parse. Only the port needs a byte swap here.
sockaddr_in to_sockaddr(std::string_view ip, uint16_t port, const char* operation) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = to_in_addr(ip, operation);
    return sa;
}

// A message of one buffer to or from one IPv4 address, for sendmsg and recvmsg and their batches.
void set_single_buffer_message(msghdr& msg, sockaddr_in& address, iovec& iov) {
    // Clearing the whole header first leaves no control data and no flags, so a caller that wants
    // a control message attaches it after this call. The header keeps pointers to `address` and
    // `iov`: both must outlive the system call that uses it.
    msg = {};
    msg.msg_name = &address;
    msg.msg_namelen = sizeof(sockaddr_in);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
}

SocketAddress from_sockaddr(const sockaddr_in& sa) {
    Ipv4Bytes bytes{};
    std::memcpy(bytes.data(), &sa.sin_addr.s_addr, 4);
    return SocketAddress{format_ipv4(bytes), ntohs(sa.sin_port)};
}

}  // namespace

#if defined(__linux__)
// What a segmented send needs across calls: the buffer the payloads of a run are laid into, and
// whether the system still takes segmented sends on this socket.
struct UdpSocket::Segmenter {
    // The mutex and the atomics cannot be moved, which is why the socket holds this struct through
    // a pointer: moving the socket hands over the pointer and leaves the struct in place.
    std::mutex lock;              // guards buffer: one segmented send at a time
    std::vector<uint8_t> buffer;  // grows to the largest run sent, never shrinks
    // Cleared when a run is refused as a segmented send but gets through one by one. Nothing sets
    // it back to true, so the choice holds for the rest of this Segmenter's life.
    std::atomic<bool> enabled{true};
    std::atomic<std::size_t> sends{0};  // segmented sends that succeeded
};
#endif

// ---------------------------------------------------------------------------------------------- Waker

Waker::Waker() {
#if defined(__linux__)
    // An eventfd is a counter in the kernel, so one descriptor serves as both ends. Non-blocking
    // mode matters twice: wake() must not stall on a full counter, and clear() relies on a failing
    // read to end its loop.
    _read_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_read_fd < 0) throw SocketError("eventfd", errno);
    _write_fd = _read_fd;
#else
    // Without eventfd a pipe does the job. Both ends become non-blocking, the write end so that
    // wake() cannot hang on a full pipe, the read end so that clear() stops once the pipe is
    // empty.
    int fds[2];
    if (::pipe(fds) != 0) throw SocketError("pipe", errno);
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    _read_fd = fds[0];
    _write_fd = fds[1];
#endif
}

Waker::~Waker() {
    // With eventfd both members hold the same descriptor, and closing it twice could hit an
    // unrelated file that got the number in between. The comparison leaves that single close to
    // the next line.
    if (_write_fd >= 0 && _write_fd != _read_fd) ::close(_write_fd);
    if (_read_fd >= 0) ::close(_read_fd);
}

void Waker::wake() {
#if defined(__linux__)
    // An eventfd write takes exactly eight bytes and adds them to the counter, hence the uint64_t.
    // Several wakes before a clear() add up in the counter and are seen as one.
    uint64_t one = 1;
    // A full counter (EAGAIN) already means "woken"; nothing else can fail on a valid eventfd.
    [[maybe_unused]] auto n = ::write(_write_fd, &one, sizeof one);
#else
    char byte = 1;
    [[maybe_unused]] auto n = ::write(_write_fd, &byte, 1);  // a full pipe already means "woken"
#endif
}

// Reads until nothing is left, so that wakes piled up so far do not end the next wait too. On an
// eventfd the first read returns eight bytes and resets the counter, and the second fails with
// EAGAIN; a pipe gives up to 64 bytes a turn. The buffer must hold at least eight bytes or an
// eventfd read fails.
void Waker::clear() {
    uint8_t sink[64];
    while (::read(_read_fd, sink, sizeof sink) > 0) {
    }
}

// ------------------------------------------------------------------------------------------ UdpSocket

UdpSocket::UdpSocket() {
#ifdef SOCK_CLOEXEC
    // Setting close-on-exec while creating the socket leaves no gap in which another thread's fork
    // and exec could inherit the descriptor. The fcntl below is for systems that lack the flag.
    _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
#else
    _fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (_fd >= 0) ::fcntl(_fd, F_SETFD, FD_CLOEXEC);
#endif
    if (_fd < 0) throw SocketError("socket", errno);
#if defined(__linux__)
    _segmenter = std::make_unique<Segmenter>();
#endif
}

UdpSocket::~UdpSocket() {
    close();
}

// Hands the work to the move assignment, which first closes whatever `_fd` holds. That depends on
// `_fd` starting out negative in a new object.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept {
    *this = std::move(other);
}

// The socket's own descriptor is closed before it takes over the other one, or it would leak. The
// source is left with -1, so its destructor closes nothing, and on Linux with a null `_segmenter`,
// which send_batch and the test hooks check for.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        close();
        _fd = std::exchange(other._fd, -1);
#if defined(__linux__)
        _segmenter = std::move(other._segmenter);
#endif
    }
    return *this;
}

// Setting `_fd` to -1 makes a second call do nothing, so an explicit close() followed by the
// destructor closes the descriptor once.
void UdpSocket::close() noexcept {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

// Callers with a bool rely on its conversion to an int of 0 or 1, the form these options take.
// `what` becomes the text of the error.
void UdpSocket::_set_int_option(int level, int name, int value, const char* what) {
    if (::setsockopt(_fd, level, name, &value, sizeof value) != 0) throw SocketError(what, errno);
}

void UdpSocket::set_reuse_address(bool on) {
    _set_int_option(SOL_SOCKET, SO_REUSEADDR, on, "SO_REUSEADDR");
}

// The result tells whether the platform has the option at all. Where it exists but the system
// refuses it, the call throws instead of returning false.
bool UdpSocket::set_reuse_port(bool on) {
#ifdef SO_REUSEPORT
    _set_int_option(SOL_SOCKET, SO_REUSEPORT, on, "SO_REUSEPORT");
    return true;
#else
    (void)on;
    return false;
#endif
}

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
    // The current flags are read first so that only O_NONBLOCK changes; writing the one flag alone
    // would drop the others.
    int flags = ::fcntl(_fd, F_GETFL);
    if (flags < 0) throw SocketError("fcntl(F_GETFL)", errno);
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(_fd, F_SETFL, flags) != 0) throw SocketError("fcntl(F_SETFL)", errno);
}

// A timeout of zero means "wait without limit" to SO_RCVTIMEO, and negative values are raised to
// zero, so they turn the timeout off as well. Otherwise 1500 ms becomes tv_sec 1 and tv_usec
// 500000. When it runs out, the receive fails with EAGAIN, which receive_from turns into an empty
// optional.
void UdpSocket::set_receive_timeout(std::chrono::milliseconds timeout) {
    timeval tv{};
    auto ms = std::max<long long>(0, timeout.count());
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        throw SocketError("SO_RCVTIMEO", errno);
}

// An empty `interface_ip` becomes the wildcard address, which leaves the choice of interface to
// the system. Leaving the group should name the same group and interface, since the pair
// identifies the membership.
void UdpSocket::join_multicast(std::string_view group, std::string_view interface_ip) {
    ip_mreq mreq{};
    mreq.imr_multiaddr = to_in_addr(group, "IP_ADD_MEMBERSHIP");
    mreq.imr_interface = to_in_addr(interface_ip, "IP_ADD_MEMBERSHIP");
    if (::setsockopt(_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0)
        throw SocketError("IP_ADD_MEMBERSHIP", errno);
}

void UdpSocket::leave_multicast(std::string_view group, std::string_view interface_ip) {
    ip_mreq mreq{};
    mreq.imr_multiaddr = to_in_addr(group, "IP_DROP_MEMBERSHIP");
    mreq.imr_interface = to_in_addr(interface_ip, "IP_DROP_MEMBERSHIP");
    if (::setsockopt(_fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof mreq) != 0)
        throw SocketError("IP_DROP_MEMBERSHIP", errno);
}

void UdpSocket::set_multicast_interface(std::string_view interface_ip) {
    in_addr addr = to_in_addr(interface_ip, "IP_MULTICAST_IF");
    if (::setsockopt(_fd, IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof addr) != 0)
        throw SocketError("IP_MULTICAST_IF", errno);
}

void UdpSocket::set_multicast_loop(bool on) {
    // One byte is the traditional BSD form of this option's value, and Linux accepts that size as
    // well, so the code does not go through _set_int_option.
    unsigned char value = on ? 1 : 0;
    if (::setsockopt(_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &value, sizeof value) != 0)
        throw SocketError("IP_MULTICAST_LOOP", errno);
}

void UdpSocket::set_multicast_ttl(int ttl) {
    // The clamp comes before the narrowing: 300 is sent as 255, whereas a bare cast would turn it
    // into 44. Negative values become 0, which keeps the datagrams on this host.
    unsigned char value = static_cast<unsigned char>(std::clamp(ttl, 0, 255));
    if (::setsockopt(_fd, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value) != 0)
        throw SocketError("IP_MULTICAST_TTL", errno);
}

bool UdpSocket::set_multicast_all(bool on) {
#ifdef IP_MULTICAST_ALL
    _set_int_option(IPPROTO_IP, IP_MULTICAST_ALL, on, "IP_MULTICAST_ALL");
    return true;
#else
    (void)on;
    return false;
#endif
}

void UdpSocket::bind(std::string_view ip, uint16_t port) {
    sockaddr_in sa = to_sockaddr(ip, port, "bind");
    if (::bind(_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) throw SocketError("bind", errno);
}

// Useful after binding to port 0, when the system picks the port and this is the way to learn it.
SocketAddress UdpSocket::local_address() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw SocketError("getsockname", errno);
    return from_sockaddr(sa);
}

std::size_t UdpSocket::send_to(const uint8_t* data, std::size_t size, std::string_view ip, uint16_t port) {
    sockaddr_in sa = to_sockaddr(ip, port, "sendto");
    ssize_t n;
    // A signal can interrupt the call before anything is sent, so EINTR means "try again" and not
    // failure. Other errors, a full buffer on a non-blocking socket included, reach the caller as
    // SocketError.
    do {
        n = ::sendto(_fd, data, size, SEND_FLAGS, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw SocketError("sendto", errno);
    return static_cast<std::size_t>(n);
}

// An empty optional means that nothing arrived, either on a non-blocking socket or after the
// receive timeout. A value of 0 is different: it is a datagram without payload. `from` is written
// only when a datagram was received.
std::optional<std::size_t> UdpSocket::receive_from(uint8_t* buffer, std::size_t capacity,
                                                   SocketAddress& from) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n;
    do {
        n = ::recvfrom(_fd, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        throw SocketError("recvfrom", errno);
    }
    from = from_sockaddr(sa);
    return static_cast<std::size_t>(n);
}

std::size_t UdpSocket::receive_batch(std::span<InDatagram> batch) {
    // The system's structures for one call live on the stack: a batch larger than a chunk takes one
    // call per chunk, and stops at the first chunk that finds the queue drained.
    constexpr std::size_t CHUNK = 128;
    std::array<sockaddr_in, CHUNK> addresses;
#if defined(__linux__)
    std::array<iovec, CHUNK> iovs;
    std::array<mmsghdr, CHUNK> messages;
#endif
    std::size_t received = 0;
    while (received < batch.size()) {
        // The last chunk takes what is left: a batch of 300 is received as 128, 128 and 44.
        const std::span<InDatagram> chunk = batch.subspan(received, std::min(CHUNK, batch.size() - received));
        std::size_t got = 0;
#if defined(__linux__)
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            // The kernel writes straight into the caller's buffers; nothing is copied afterwards
            // except the sender's address. The headers are rebuilt for each chunk because they
            // point at the slots of that chunk, and the kernel overwrites some of their fields.
            iovs[i] = {chunk[i].data, chunk[i].capacity};
            set_single_buffer_message(messages[i].msg_hdr, addresses[i], iovs[i]);
            messages[i].msg_len = 0;
        }
        int rc;
        do {
            // With flags 0 and no timeout, the call on a non-blocking socket returns what is
            // queued. On a blocking socket it goes on waiting until the chunk is full or an error,
            // such as an expired receive timeout, ends it.
            rc = ::recvmmsg(_fd, messages.data(), static_cast<unsigned>(chunk.size()), 0, nullptr);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            // Datagrams from earlier chunks must reach the caller, so once there are some, an
            // error ends the loop instead of throwing. With none, an empty queue gives a return
            // value of 0.
            if (received > 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
            throw SocketError("recvmmsg", errno);
        }
        got = static_cast<std::size_t>(rc);
        for (std::size_t i = 0; i < got; ++i) chunk[i].size = messages[i].msg_len;
#else
        for (; got < chunk.size(); ++got) {
            socklen_t len = sizeof(sockaddr_in);
            ssize_t n;
            do {
                n = ::recvfrom(_fd, chunk[got].data, chunk[got].capacity, 0,
                               reinterpret_cast<sockaddr*>(&addresses[got]), &len);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                // `received + got` counts the earlier chunks and this one, so an error throws only
                // if the whole call has nothing to hand over.
                if (received + got > 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
                throw SocketError("recvfrom", errno);
            }
            chunk[got].size = static_cast<std::size_t>(n);
        }
#endif
        for (std::size_t i = 0; i < got; ++i) {
            // The address stays in network order, the byte order of Ipv4Bytes, so a plain copy is
            // enough; formatting it as text for each datagram would cost an allocation or more in
            // a busy receive loop.
            std::memcpy(chunk[i].from_ip.data(), &addresses[i].sin_addr.s_addr, 4);
            chunk[i].from_port = ntohs(addresses[i].sin_port);
        }
        received += got;
        // A chunk that was not filled means the queue ran dry or an error stopped it, so another
        // system call would most likely be wasted.
        if (got < chunk.size()) break;
    }
    return received;
}

namespace {

// The destination is already in binary form, so unlike the overload that takes text this one
// parses nothing and has no reason to throw.
sockaddr_in to_sockaddr(const Ipv4Destination& to) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(to.port);
    std::memcpy(&sa.sin_addr.s_addr, to.ip.data(), 4);
    return sa;
}

#ifdef IP_PKTINFO
// Writes into `cmsg` an IP_PKTINFO control message asking for `source` as the source address.
void write_source(cmsghdr* cmsg, const Ipv4Bytes& source) {
    cmsg->cmsg_level = IPPROTO_IP;
    cmsg->cmsg_type = IP_PKTINFO;
    // CMSG_LEN covers the header and the data without the padding behind it. The room reserved for
    // the message is CMSG_SPACE, which includes that padding; mixing them up gives a wrong length.
    cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    // The interface index stays 0, so only the source address is pinned and routing still picks
    // the outgoing interface.
    in_pktinfo info{};
    std::memcpy(&info.ipi_spec_dst.s_addr, source.data(), 4);
    std::memcpy(CMSG_DATA(cmsg), &info, sizeof info);
}

using SourceControl = std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>;
// Points `msg` at `control`, holding the IP_PKTINFO message for `source`.
void fill_source(msghdr& msg, SourceControl& control, const Ipv4Bytes& source) {
    control.fill(0);
    msg.msg_control = control.data();
    // The control length must be set before CMSG_FIRSTHDR is used, since that macro yields null
    // when the length has no room for a header.
    msg.msg_controllen = control.size();
    write_source(CMSG_FIRSTHDR(&msg), source);
}
#endif

// Sends each datagram by itself, in order: one sendmmsg per chunk on Linux, one sendmsg each elsewhere.
std::size_t send_each(int fd, std::span<OutDatagram> batch, const std::optional<Ipv4Bytes>& source) {
    constexpr std::size_t CHUNK = 64;
    std::size_t sent = 0;
    std::array<sockaddr_in, CHUNK> addresses;
    std::array<iovec, CHUNK> iovs;
#ifdef IP_PKTINFO
    SourceControl control;  // the same source for every datagram: one control block serves them all
#endif
#if defined(__linux__)
    std::array<mmsghdr, CHUNK> messages;
#endif
    std::size_t next = 0;
    while (next < batch.size()) {
        const std::size_t count = std::min(CHUNK, batch.size() - next);
#if defined(__linux__)
        for (std::size_t i = 0; i < count; ++i) {
            OutDatagram& d = batch[next + i];
            addresses[i] = to_sockaddr(d.to);
            // iovec has no const form for its buffer. The cast is needed for the type only: a send
            // reads the payload and does not write to it.
            iovs[i] = {const_cast<uint8_t*>(d.data), d.size};
            msghdr& msg = messages[i].msg_hdr;
            set_single_buffer_message(msg, addresses[i], iovs[i]);
            if (source) {
                // The control block is written once per chunk, through the first header; the other
                // headers just point at it.
                if (i == 0) fill_source(msg, control, *source);
                msg.msg_control = control.data();
                msg.msg_controllen = control.size();
            }
            messages[i].msg_len = 0;
        }
        int rc;
        do {
            // sendmmsg stops at the first datagram that fails and reports the error only if that
            // was the first of the call; otherwise it returns the number sent before it. Take ten
            // datagrams where index 3 fails: the call returns 3, the next one starts at index 3
            // and fails, that error is stored, and a third call sends the remaining six. `sent`
            // ends at 9.
            rc = ::sendmmsg(fd, messages.data(), static_cast<unsigned>(count), SEND_FLAGS);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            // The first datagram failed; the ones after it get their own try.
            batch[next].error = errno;
            next += 1;
            continue;
        }
        for (int i = 0; i < rc; ++i) batch[next + static_cast<std::size_t>(i)].error = 0;
        sent += static_cast<std::size_t>(rc);
        next += static_cast<std::size_t>(rc);
#else
        for (std::size_t i = 0; i < count; ++i) {
            OutDatagram& d = batch[next + i];
            addresses[i] = to_sockaddr(d.to);
            iovs[i] = {const_cast<uint8_t*>(d.data), d.size};
            msghdr msg;
            set_single_buffer_message(msg, addresses[i], iovs[i]);
#ifdef IP_PKTINFO
            if (source) fill_source(msg, control, *source);
#endif
            ssize_t n;
            do {
                n = ::sendmsg(fd, &msg, SEND_FLAGS);
            } while (n < 0 && errno == EINTR);
            // A failed datagram does not stop the loop, so each entry ends with its own result, 0
            // or an errno value.
            d.error = n < 0 ? errno : 0;
            if (n >= 0) ++sent;
        }
        next += count;
#endif
    }
    return sent;
}

#if defined(__linux__)
// The kernel takes at most 64 segments per send on every version that has UDP_SEGMENT, and one
// datagram's worth of payload (65,507 bytes) in all; stay a little below that.
constexpr std::size_t MAX_SEGMENTS = 64;
constexpr std::size_t MAX_RUN_BYTES = 65000;

// How many datagrams from batch[first] on go as one segmented send: same destination and size, the
// last one possibly shorter (but not empty: an empty tail would be no segment at all).
std::size_t run_length(std::span<const OutDatagram> batch, std::size_t first) {
    const OutDatagram& head = batch[first];
    // A head above half the byte limit leaves no room for a second one of its size, so it goes
    // alone. The check also keeps the segment size within the 16 bits that _send_run stores it in.
    if (head.size == 0 || head.size > MAX_RUN_BYTES / 2) return 1;
    std::size_t count = 1;
    std::size_t bytes = head.size;
    for (std::size_t i = first + 1; i < batch.size() && count < MAX_SEGMENTS; ++i) {
        const OutDatagram& d = batch[i];
        if (!(d.to == head.to) || d.size == 0 || d.size > head.size || bytes + d.size > MAX_RUN_BYTES) break;
        ++count;
        bytes += d.size;
        // The kernel cuts the buffer every `head.size` bytes, so a shorter datagram can only be
        // the last piece; anything after it would be cut at the wrong place.
        if (d.size < head.size) break;
    }
    return count;
}

// Errors by which the system may refuse segmentation itself rather than the datagrams: EIO where the
// outgoing device cannot checksum; EINVAL, ENOPROTOOPT or EOPNOTSUPP where the kernel or socket does
// not know UDP_SEGMENT; EMSGSIZE (EINVAL on older kernels) where a segment is longer than the path's
// MTU, which a datagram sent by itself would cross in fragments.
bool refuses_segmentation(int code) {
    return code == EIO || code == EINVAL || code == ENOPROTOOPT || code == EOPNOTSUPP || code == EMSGSIZE;
}
#endif

}  // namespace

// Walks the batch once and splits it into runs and the single datagrams between them. If datagrams
// 2 to 4 of six form a run, send_each takes 0 and 1, _send_run takes 2 to 4, and the final
// send_each takes 5. An empty batch returns 0 without a system call.
std::size_t UdpSocket::send_batch(std::span<OutDatagram> batch, const std::optional<Ipv4Bytes>& source) {
#if defined(__linux__)
    std::size_t sent = 0;
    std::size_t pending = 0;  // start of the datagrams not yet sent, none of them in a run
    std::size_t next = 0;
    while (next < batch.size()) {
        // The flag is read again at each position, so a run that turns segmentation off also stops
        // it for the rest of the same batch.
        const std::size_t count =
            _segmenter && _segmenter->enabled.load(std::memory_order_relaxed) ? run_length(batch, next) : 1;
        if (count < 2) {
            ++next;
            continue;
        }
        // The waiting singles go out before the run that follows them, which keeps the datagrams
        // in the order of the batch. The span may be empty, and then send_each does nothing.
        sent += send_each(_fd, batch.subspan(pending, next - pending), source);
        sent += _send_run(batch.subspan(next, count), source);
        next += count;
        pending = next;
    }
    return sent + send_each(_fd, batch.subspan(pending), source);
#else
    return send_each(_fd, batch, source);
#endif
}

#if defined(__linux__)
// Expects a run measured by run_length: one destination, equal sizes except for a shorter last
// datagram. The payloads are laid end to end and sent with one sendmsg, and the kernel cuts them
// apart again at the size of the first.
std::size_t UdpSocket::_send_run(std::span<OutDatagram> run, const std::optional<Ipv4Bytes>& source) {
    const uint16_t segment = static_cast<uint16_t>(run.front().size);
    int code = 0;
    {
        // Held until sendmsg returns, because the kernel reads the shared buffer during the call.
        // The block ends before the results are handled, so the one-by-one fallback runs without
        // the lock.
        std::lock_guard lock(_segmenter->lock);
        std::size_t bytes = 0;
        for (const OutDatagram& d : run) bytes += d.size;
        auto& buffer = _segmenter->buffer;
        if (buffer.size() < bytes) buffer.resize(bytes);
        uint8_t* out = buffer.data();
        for (const OutDatagram& d : run) out = std::copy_n(d.data, d.size, out);

        sockaddr_in address = to_sockaddr(run.front().to);
        iovec iov{buffer.data(), bytes};
        msghdr msg;
        set_single_buffer_message(msg, address, iov);
        // The union gives the character array the alignment of cmsghdr, which the CMSG macros
        // count on when they treat it as headers. It is zeroed because CMSG_NXTHDR may look at the
        // length field of a header not yet written.
        union {
            char bytes[CMSG_SPACE(sizeof(uint16_t)) + CMSG_SPACE(sizeof(in_pktinfo))];
            cmsghdr align;
        } control{};
        msg.msg_control = control.bytes;
        // The full size is set for now so that CMSG_NXTHDR finds room for a second message.
        msg.msg_controllen = sizeof control.bytes;
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_UDP;
        cmsg->cmsg_type = UDP_SEGMENT;
        cmsg->cmsg_len = CMSG_LEN(sizeof segment);
        std::memcpy(CMSG_DATA(cmsg), &segment, sizeof segment);
        std::size_t control_size = CMSG_SPACE(sizeof segment);
        if (source) {
            write_source(CMSG_NXTHDR(&msg, cmsg), *source);
            control_size += CMSG_SPACE(sizeof(in_pktinfo));
        }
        // Cut down to what was filled in. Without a source, the full size would have the kernel
        // come across an empty second header and reject the send.
        msg.msg_controllen = control_size;

        ssize_t n;
        do {
            n = ::sendmsg(_fd, &msg, SEND_FLAGS);
        } while (n < 0 && errno == EINTR);
        code = n < 0 ? errno : 0;
    }
    // One system call carried the run, so success covers every datagram in it.
    if (code == 0) {
        _segmenter->sends.fetch_add(1, std::memory_order_relaxed);
        for (OutDatagram& d : run) d.error = 0;
        return run.size();
    }
    if (refuses_segmentation(code)) {
        // Sent one by one, the run shows whether segmentation was at fault (the datagrams go) or the
        // datagrams themselves (EINVAL for a source address that is not this host's, say); only in the
        // first case does the socket stop segmenting.
        const std::size_t sent = send_each(_fd, run, source);
        // Relaxed order is enough, since no other data depends on the flag. A thread that still
        // sees the old value tries one more segmented send and falls back in the same way.
        if (sent > 0) _segmenter->enabled.store(false, std::memory_order_relaxed);
        return sent;
    }
    // Other errors, such as a full send buffer, say nothing against segmentation: the whole run
    // gets the same code and is not tried again here.
    for (OutDatagram& d : run) d.error = code;
    return 0;
}

void UdpSocket::_disable_segmentation_for_tests() {
    if (_segmenter) _segmenter->enabled.store(false);
}

bool UdpSocket::_segmentation_enabled_for_tests() const {
    return _segmenter && _segmenter->enabled.load();
}

std::size_t UdpSocket::_segmented_sends_for_tests() const {
    return _segmenter ? _segmenter->sends.load() : 0;
}
#endif

// ------------------------------------------------------------------------------------------- helpers

WaitResult wait_readable(const UdpSocket& socket, const Waker* waker, std::chrono::milliseconds timeout) {
    return wait_any_readable({&socket}, waker, timeout);
}

// A wake-up takes precedence: when the waker is signalled the result is Woken, even if sockets are
// readable too, and the flags in `readable_sockets` stay false. The waker is not cleared here, so
// the caller must call clear() or the next wait returns at once.
WaitResult wait_any_readable(const std::vector<const UdpSocket*>& sockets, const Waker* waker,
                             std::chrono::milliseconds timeout, std::span<bool> readable_sockets) {
    std::fill(readable_sockets.begin(), readable_sockets.end(), false);
    // A receive thread waits here for every burst: a few sockets need no allocation.
    constexpr std::size_t ON_STACK = 16;
    std::array<pollfd, ON_STACK> stack_fds;
    std::vector<pollfd> heap_fds;
    const std::size_t wanted = sockets.size() + (waker ? 1 : 0);
    pollfd* base = stack_fds.data();
    if (wanted > ON_STACK) {
        heap_fds.resize(wanted);
        base = heap_fds.data();
    }
    const std::span<pollfd> fds(base, wanted);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // poll skips negative descriptors, so a closed socket would simply never become ready.
        // Throwing EBADF makes the mistake visible.
        if (!sockets[i]->is_open()) throw SocketError("poll", EBADF);
        fds[i] = {sockets[i]->native_handle(), POLLIN, 0};
    }
    // The waker takes the last slot, so the index of a socket is the same in `sockets`, `fds` and
    // `readable_sockets`.
    if (waker) fds.back() = {waker->native_handle(), POLLIN, 0};
    // The clock is read only to resume an interrupted wait: a receive thread waits for every burst.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Negative timeouts become 0, a check without waiting; passed on as they are, poll would take
    // them as "wait forever".
    int ms = static_cast<int>(std::max<long long>(0, timeout.count()));
    for (;;) {
        int rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), ms);
        if (rc < 0) {
            if (errno != EINTR) throw SocketError("poll", errno);
            if (!deadline) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            // Round up so a sub-millisecond remainder still waits instead of spinning.
            if (ms > 0) ms = static_cast<int>(std::max<long long>(0, left.count() + 1));
            continue;
        }
        if (rc == 0) return WaitResult::TimedOut;
        if (waker && (fds.back().revents & POLLIN)) return WaitResult::Woken;
        bool readable = false;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (fds[i].revents & POLLNVAL) throw SocketError("poll", EBADF);
            // An error or hang-up condition is reported as readable: the receive that follows sees the error.
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) {
                readable = true;
                // The span may be shorter than the list of sockets, or empty. Sockets beyond its
                // end still count for the result, they just get no flag.
                if (i < readable_sockets.size()) readable_sockets[i] = true;
            }
        }
        return readable ? WaitResult::Readable : WaitResult::TimedOut;
    }
}

WaitResult wait_woken(const Waker& waker, std::chrono::microseconds timeout) {
    using namespace std::chrono;
    pollfd fd{waker.native_handle(), POLLIN, 0};
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
        // Worked out anew on each turn, so signals do not lengthen the wait. Once the deadline has
        // passed, or with a negative timeout, it is zero and the descriptor is still checked once.
        const auto left =
            std::max(nanoseconds(0), duration_cast<nanoseconds>(deadline - steady_clock::now()));
#if defined(__linux__)
        // Whole seconds and the nanoseconds left over: 1,500,250 microseconds become 1 second and
        // 500,250,000 nanoseconds.
        const timespec wait{static_cast<time_t>(duration_cast<seconds>(left).count()),
                            static_cast<long>((left % seconds(1)).count())};
        const int rc = ::ppoll(&fd, 1, &wait, nullptr);
#else
        // poll counts whole milliseconds: rounded down, so the wait never ends later than asked.
        const int rc = ::poll(&fd, 1, static_cast<int>(duration_cast<milliseconds>(left).count()));
#endif
        if (rc < 0) {
            if (errno != EINTR) throw SocketError("poll", errno);
            continue;
        }
        return rc > 0 && (fd.revents & POLLIN) ? WaitResult::Woken : WaitResult::TimedOut;
    }
}

// An empty optional means that the limit is unknown, not that there is none. On Linux it is read
// from the kernel's setting at each call.
std::optional<int> multicast_memberships_per_socket() {
#if defined(__linux__)
    int fd = ::open("/proc/sys/net/ipv4/igmp_max_memberships", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[32] = {};
    // One byte less than the buffer, so the zero-filled array keeps its terminator for strtol.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Rejects text without digits, values that are not positive, and values above a million, which
    // also keeps the cast to int in range.
    if (end == text || value <= 0 || value > 1000000) return std::nullopt;
    return static_cast<int>(value);
#else
    return std::nullopt;
#endif
}

// getifaddrs has one entry per address, so an interface with two IPv4 addresses appears twice in
// the result. If the query fails, the list is empty and nothing is thrown.
std::vector<HostInterfaceAddress> list_host_ipv4_interfaces(bool include_down) {
    std::vector<HostInterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // ifa_addr may be null for an interface without an address, so that test has to come
        // first.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        const bool up = (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING);
        // This tests IFF_UP alone, while `up` also asks for IFF_RUNNING. An interface that is
        // enabled but not running is therefore listed even without `include_down`, with `up`
        // false.
        if (!(it->ifa_flags & IFF_UP) && !include_down) continue;
        HostInterfaceAddress entry;
        entry.up = up;
        entry.interface_name = it->ifa_name ? it->ifa_name : "";
        entry.address = from_sockaddr(*reinterpret_cast<const sockaddr_in*>(it->ifa_addr)).ip;
        // On Linux the broadcast address shares its storage with the peer address of a
        // point-to-point link, so the flag decides whether it may be read as a broadcast address.
        if ((it->ifa_flags & IFF_BROADCAST) && it->ifa_broadaddr && it->ifa_broadaddr->sa_family == AF_INET)
            entry.broadcast = from_sockaddr(*reinterpret_cast<const sockaddr_in*>(it->ifa_broadaddr)).ip;
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace spotwright::net

#endif  // _WIN32
