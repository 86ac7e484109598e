#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "dmx/artnet/constants.h"

namespace spotwright::dmx::artnet {

std::array<uint8_t, 4> _safe_ip_bytes(std::string_view ip) {
    std::array<uint8_t, 4> bytes{};
    std::string text(ip);  // inet_aton needs a terminated string
    in_addr addr{};
    if (text.find('\0') == std::string::npos && ::inet_aton(text.c_str(), &addr) != 0)
        std::memcpy(bytes.data(), &addr.s_addr, 4);
    return bytes;
}

}  // namespace spotwright::dmx::artnet
