// Art-Net for a test on a port of its own: the shared endpoint of a bind address moved to an
// ephemeral port and held open while this lives, so the test runs beside others that use Art-Net;
// and ArtDmx packets as a console writes them, of any even Length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/packets.h"

namespace spotwright::test {

class ArtNetTestPort {
public:
    explicit ArtNetTestPort(std::string bind_ip) : _bind_ip(std::move(bind_ip)) {
        dmx::artnet::detail::set_endpoint_port_for_tests(0);
        _endpoint = dmx::artnet::acquire_endpoint(_bind_ip);
    }
    ~ArtNetTestPort() {
        _endpoint.reset();
        dmx::artnet::release_endpoint(_bind_ip);
        dmx::artnet::detail::set_endpoint_port_for_tests(dmx::artnet::ARTNET_PORT);
    }
    ArtNetTestPort(const ArtNetTestPort&) = delete;
    ArtNetTestPort& operator=(const ArtNetTestPort&) = delete;

    std::uint16_t port() const { return _endpoint->destination_port(); }

private:
    std::string _bind_ip;
    std::shared_ptr<dmx::artnet::ArtNetEndpoint> _endpoint;
};

// An ArtDmx of `universe` carrying `data` (its size is the Length: at most 512, even).
inline std::vector<std::uint8_t> art_dmx_of(const std::vector<std::uint8_t>& data, int universe) {
    dmx::artnet::DmxFrame frame{};
    std::copy(data.begin(), data.end(), frame.begin());
    std::vector<std::uint8_t> packet = dmx::artnet::encode_art_dmx(frame, universe, 0);
    packet[dmx::artnet::DMX_OFFSET_LENGTH] = static_cast<std::uint8_t>(data.size() >> 8);
    packet[dmx::artnet::DMX_OFFSET_LENGTH + 1] = static_cast<std::uint8_t>(data.size() & 0xFF);
    packet.resize(dmx::artnet::DMX_OFFSET_DATA + data.size());
    return packet;
}

}  // namespace spotwright::test
