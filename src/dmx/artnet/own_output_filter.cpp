#include "dmx/artnet/own_output_filter.h"

#include <algorithm>
#include <cerrno>

#include "dmx/artnet/packets.h"

#if defined(__linux__)
#include <linux/filter.h>
#include <sys/socket.h>
#endif

namespace spotwright::dmx::artnet {

namespace {

// Classic BPF opcodes (linux/filter.h and linux/bpf_common.h), spelt out so the program can be built
// and checked on any platform.
constexpr std::uint16_t LD_W_ABS = 0x20;   // A = 32 bits at k (network order)
constexpr std::uint16_t LD_H_ABS = 0x28;   // A = 16 bits at k (network order)
constexpr std::uint16_t LD_W_LEN = 0x80;   // A = datagram length
constexpr std::uint16_t ALU_AND_K = 0x54;  // A &= k
constexpr std::uint16_t JMP_JA = 0x05;     // jump k forward
constexpr std::uint16_t JMP_JEQ_K = 0x15;  // A == k ? jump_true : jump_false
constexpr std::uint16_t JMP_JGE_K = 0x35;  // A >= k ? jump_true : jump_false
constexpr std::uint16_t RET_K = 0x06;      // return k bytes of the datagram (0 drops it)

constexpr std::uint32_t KEEP = 0xFFFFFFFFu;
constexpr std::uint32_t DROP = 0;
// Negative offsets reach the network header (SKF_NET_OFF); 12 is the IPv4 source address.
constexpr std::uint32_t IPV4_SOURCE = static_cast<std::uint32_t>(-0x100000 + 12);
constexpr std::uint32_t UDP_HEADER_LEN = 8;
constexpr std::uint32_t UDP_SOURCE_PORT = 0;

// The opcode as the filter reads it: two bytes in network order, sent little-endian.
constexpr std::uint32_t ART_DMX_OPCODE_BYTES = ((OP_OUTPUT_DMX & 0xFF) << 8) | (OP_OUTPUT_DMX >> 8);

// The Port-Address as the filter reads it (low byte first on the wire), Net's top bit masked off.
constexpr std::uint32_t PORT_ADDRESS_MASK = 0xFF7F;
constexpr std::uint32_t port_address_bytes(Universe universe) {
    return ((static_cast<std::uint32_t>(universe) & 0xFF) << 8) |
           ((static_cast<std::uint32_t>(universe) >> 8) & 0x7F);
}

FilterInstruction op(std::uint16_t code, std::uint32_t k, std::uint8_t jump_true = 0,
                     std::uint8_t jump_false = 0) {
    return {code, jump_true, jump_false, k};
}

}  // namespace

std::vector<FilterInstruction> own_output_filter_program(const std::vector<net::Ipv4Bytes>& own_addresses,
                                                         std::uint16_t local_port,
                                                         const UniverseSet& output_universes) {
    std::vector<FilterInstruction> program;
    // Each test skips the `ret KEEP` after it when it holds, so no jump spans more than one
    // instruction, however many addresses and universes there are.
    const auto keep_unless = [&](std::uint16_t test, std::uint32_t k) {
        program.push_back(op(test, k, 1, 0));
        program.push_back(op(RET_K, KEEP));
    };
    // Short datagrams pass untouched: reading beyond the end would drop them.
    program.push_back(op(LD_W_LEN, 0));
    keep_unless(JMP_JGE_K, UDP_HEADER_LEN + DMX_OFFSET_PORT_ADDRESS + 2);
    program.push_back(op(LD_H_ABS, UDP_SOURCE_PORT));
    keep_unless(JMP_JEQ_K, local_port);
    program.push_back(op(LD_H_ABS, UDP_HEADER_LEN + OFFSET_OPCODE));
    keep_unless(JMP_JEQ_K, ART_DMX_OPCODE_BYTES);

    // From one of our addresses: on to the universes; from none: kept.
    program.push_back(op(LD_W_ABS, IPV4_SOURCE));
    const std::size_t addresses = std::min(own_addresses.size(), OWN_FILTER_MAX_ADDRESSES);
    for (std::size_t i = 0; i < addresses; ++i) {
        const net::Ipv4Bytes& a = own_addresses[i];
        const std::uint32_t address = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) |
                                      (std::uint32_t{a[2]} << 8) | std::uint32_t{a[3]};
        program.push_back(op(JMP_JEQ_K, address, 0, 1));
        // To the universes, past the other addresses and the `ret KEEP` after them.
        program.push_back(op(JMP_JA, static_cast<std::uint32_t>(2 * (addresses - i - 1) + 1)));
    }
    program.push_back(op(RET_K, KEEP));

    if (output_universes.size() > OWN_FILTER_MAX_UNIVERSES) {
        program.push_back(op(RET_K, DROP));
        return program;
    }
    program.push_back(op(LD_H_ABS, UDP_HEADER_LEN + DMX_OFFSET_PORT_ADDRESS));
    program.push_back(op(ALU_AND_K, PORT_ADDRESS_MASK));
    for (const Universe universe : output_universes) {
        program.push_back(op(JMP_JEQ_K, port_address_bytes(universe), 0, 1));
        program.push_back(op(RET_K, DROP));
    }
    program.push_back(op(RET_K, KEEP));
    return program;
}

int attach_own_output_filter(const net::UdpSocket& socket, const std::vector<FilterInstruction>& program) {
#if defined(__linux__)
    static_assert(sizeof(FilterInstruction) == sizeof(sock_filter));
    sock_fprog fprog{};
    fprog.len = static_cast<unsigned short>(program.size());
    // The two layouts are the same (checked above); the system only reads the program.
    fprog.filter = reinterpret_cast<sock_filter*>(const_cast<FilterInstruction*>(program.data()));
    if (setsockopt(socket.native_handle(), SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof(fprog)) != 0)
        return errno;
    return 0;
#else
    (void)socket;
    (void)program;
    return 0;
#endif
}

}  // namespace spotwright::dmx::artnet
