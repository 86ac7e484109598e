// fuzz-links: sw_dmx
// The Art-Net parsers on any datagram; an ArtDmx they accept must encode and parse back to the same
// universe and values.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dmx/artnet/packets.h"
#include "fuzz_support.h"

using namespace spotwright::dmx::artnet;
namespace fuzz = spotwright::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (has_artnet_id(data, size) && size >= 10) read_opcode(data);
    parse_target_range(data, size);
    parse_pollreply_universes(data, size);

    const std::optional<ArtDmxIn> packet = decode_art_dmx(data, size);
    if (!packet) return 0;
    if (packet->data.data() < data || packet->data.data() + packet->data.size() > data + size)
        fuzz::finding("the ArtDmx values lie outside the datagram");
    DmxFrame frame{};
    std::copy(packet->data.begin(), packet->data.end(), frame.begin());
    const std::vector<uint8_t> encoded = encode_art_dmx(frame, packet->universe, size > 12 ? data[12] : 0);
    const std::optional<ArtDmxIn> again = decode_art_dmx(encoded.data(), encoded.size());
    if (!again) fuzz::finding("an encoded ArtDmx does not parse");
    if (again->universe != packet->universe) fuzz::finding("the universe changed in a round trip");
    if (!std::equal(again->data.begin(), again->data.end(), frame.begin(), frame.end()))
        fuzz::finding("the values changed in a round trip");
    return 0;
}
