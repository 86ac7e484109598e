#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <string>

#include "dmx/artnet/constants.h"

namespace spotwright::dmx::artnet {

std::array<uint8_t, 4> detail::safe_ip_bytes(std::string_view ip) {
    std::array<uint8_t, 4> bytes{};
    std::string text(ip);  // the classic readers need a terminated string
    if (text.find('\0') != std::string::npos) return bytes;
#ifdef _WIN32
    // inet_addr reads the same forms as inet_aton; its error value is also the limited broadcast.
    unsigned long addr = ::inet_addr(text.c_str());
    if (addr == INADDR_NONE && text != "255.255.255.255") return bytes;
    std::memcpy(bytes.data(), &addr, 4);
#else
    in_addr addr{};
    if (::inet_aton(text.c_str(), &addr) != 0) std::memcpy(bytes.data(), &addr.s_addr, 4);
#endif
    return bytes;
}

}  // namespace spotwright::dmx::artnet
