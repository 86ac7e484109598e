#include "net/udp_socket.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace spotwright::net {

std::optional<Ipv4Bytes> parse_ipv4(std::string_view text) {
    // Exactly four decimal parts of 0..255 without leading zeros, as inet_pton reads AF_INET text.
    Ipv4Bytes bytes{};
    std::size_t pos = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        std::size_t start = pos;
        int value = 0;
        while (pos < text.size() && pos - start < 3 && text[pos] >= '0' && text[pos] <= '9')
            value = value * 10 + (text[pos++] - '0');
        std::size_t digits = pos - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        bytes[part] = static_cast<uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return bytes;
}

std::string format_ipv4(const Ipv4Bytes& b) {
    return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
}

SocketError::SocketError(std::string operation, int code)
    : std::runtime_error(code ? fmt::format("{}: {} (errno {})", operation, std::strerror(code), code)
                              : operation),
      _operation(std::move(operation)),
      _code(code) {}

bool SocketError::would_block() const {
    return _code == EAGAIN || _code == EWOULDBLOCK;
}

std::vector<std::string> list_host_ipv4_addresses() {
    std::vector<std::string> out;
    for (auto& entry : list_host_ipv4_interfaces()) {
        if (std::find(out.begin(), out.end(), entry.address) == out.end())
            out.push_back(std::move(entry.address));
    }
    return out;
}

}  // namespace spotwright::net
