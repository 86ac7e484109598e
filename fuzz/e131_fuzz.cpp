// fuzz-links: sw_dmx
// The E1.31 parser on any datagram; a data packet it accepts must encode and parse back to the same
// packet.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "dmx/sacn/e131_packet.h"
#include "fuzz_support.h"

using namespace spotwright::dmx::sacn;
namespace fuzz = spotwright::fuzz;

bool same(const E131DataPacket& a, const E131DataPacket& b) {
    return a.cid == b.cid && a.source_name == b.source_name && a.priority == b.priority &&
           a.sync_address == b.sync_address && a.sequence == b.sequence && a.options == b.options &&
           a.universe == b.universe && a.start_code == b.start_code && a.slot_data == b.slot_data;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last byte chooses whether alternate START codes are allowed; the rest is the datagram.
    if (size == 0) return 0;
    const bool alternate = (data[size - 1] & 1) != 0;
    const std::span<const std::uint8_t> datagram(data, size - 1);
    E131DataPacket packet;
    try {
        packet = parse_e131_data_packet(datagram, alternate);
    } catch (const E131PacketError&) {
        return 0;
    }
    // The wire holds at most 63 bytes of the name; a 64-byte field without its terminator is read
    // whole but written shortened.
    std::vector<std::uint8_t> encoded;
    try {
        encoded = encode_e131_data_packet(packet);
    } catch (const std::exception& e) {
        fuzz::finding("an accepted packet cannot be encoded", e.what());
    }
    E131DataPacket again;
    try {
        again = parse_e131_data_packet(encoded, alternate);
    } catch (const E131PacketError& e) {
        fuzz::finding("an encoded packet does not parse", e.what());
    }
    if (packet.source_name.compare(0, again.source_name.size(), again.source_name) != 0)
        fuzz::finding("the source name changed in a round trip", packet.source_name);
    again.source_name = packet.source_name;
    if (!same(packet, again)) fuzz::finding("a packet changed in a round trip");
    return 0;
}
