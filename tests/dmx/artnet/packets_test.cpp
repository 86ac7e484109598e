/*
 * Checks the Art-Net packet encoders and parsers on byte vectors in memory, with no socket or
 * endpoint involved. Small builders lay out packets by hand, so a decoder is fed bytes that did
 * not come from the matching encoder, and encoder output is compared with literal bytes at fixed
 * offsets. The cases lean on the edges: numbers wider than their field, packets one byte too
 * short, lengths that disagree with the data, and text longer than its slot. The tests share no
 * state and can run in any order.
 */
#include "dmx/artnet/packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dmx/artnet/constants.h"

using namespace spotwright::dmx::artnet;
using Bytes = std::vector<uint8_t>;

namespace {

// The parts one after the other.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        for (uint8_t b : part) out.push_back(b);
    return out;
}

// The eight ID bytes include the closing zero, and the opcode follows low byte first, so
// header(0x00, 0x50) stands for opcode 0x5000.
Bytes header(uint8_t op_lo, uint8_t op_hi) {
    return {'A', 'r', 't', '-', 'N', 'e', 't', 0, op_lo, op_hi};
}

// Neighbouring slots differ, so a payload written one byte off fails the comparison. Values wrap
// at 256: slot 37 holds 259 - 256 = 3.
DmxFrame ramp() {
    DmxFrame f;
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7);
    return f;
}

// An ArtDmx as a console would send it, with the Length it names and `data_bytes` after the header.
Bytes art_dmx(uint16_t length, std::size_t data_bytes, uint8_t port_lo = 1, uint8_t port_hi = 0) {
    Bytes p = header(0x00, 0x50);
    // The port address goes low byte first but Length goes high byte first. Length is written as
    // given and never checked against `data_bytes`, which lets a case claim more or less data than
    // it carries.
    Bytes rest = {0x00,
                  0x0E,
                  0x01,
                  0x00,
                  port_lo,
                  port_hi,
                  static_cast<uint8_t>(length >> 8),
                  static_cast<uint8_t>(length & 0xFF)};
    p.insert(p.end(), rest.begin(), rest.end());
    for (std::size_t i = 0; i < data_bytes; ++i) p.push_back(static_cast<uint8_t>(i + 1));
    return p;
}

}  // namespace

TEST(ArtNetAddressing, UniverseNumbersKeepTheirLow15Bits) {
    // Negative inputs follow two's complement: -1 has all low 15 bits set and gives 32767, while
    // -32768 has none set and gives 0.
    const std::pair<int64_t, int> CASES[] = {{0, 0},     {32767, 32767}, {32768, 0}, {65535, 32767},
                                             {98304, 0}, {-1, 32767},    {-32768, 0}};
    for (auto [in, out] : CASES) EXPECT_EQ(detail::normalize_universe(in), out) << in;

    // 0x1234 splits into 7, 4 and 4 bits: 0x12 = 18, then 3, then 4.
    EXPECT_EQ(detail::universe_parts(0x1234), std::make_tuple(18, 3, 4));
    EXPECT_EQ(detail::universe_parts(255), std::make_tuple(0, 15, 15));
    EXPECT_EQ(detail::universe_parts(-1), std::make_tuple(127, 15, 15));
    // Each part is masked on its own before joining. Without that, a 16 in the middle part would
    // carry into the top one and give 256 or more instead of 0.
    EXPECT_EQ(detail::universe_from_parts(128, 16, 16), 0);
    EXPECT_EQ(detail::universe_from_parts(-1, -1, -1), 32767);
    // Splitting and joining must be exact inverses over the whole range; ASSERT stops at the first
    // mismatch instead of reporting thousands.
    for (int n = 0; n <= 32767; ++n) {
        auto [net, sub, uni] = detail::universe_parts(n);
        ASSERT_EQ(detail::universe_from_parts(net, sub, uni), n);
    }
}

TEST(ArtNetAddressing, IpBytesFallBackToZeros) {
    using Ip = std::array<uint8_t, 4>;
    EXPECT_EQ(detail::safe_ip_bytes("192.168.1.20"), (Ip{0xC0, 0xA8, 0x01, 0x14}));
    EXPECT_EQ(detail::safe_ip_bytes("255.255.255.255"), (Ip{0xFF, 0xFF, 0xFF, 0xFF}));
    // Text that is not a dotted IPv4 address, such as a host name, an octet above 255 or an IPv6
    // address, yields four zero bytes and no exception.
    for (const char* bad : {"", "stage-node", "300.1.1.1", "::1"})
        EXPECT_EQ(detail::safe_ip_bytes(bad), Ip{}) << bad;
}

TEST(ArtDmxPacket, EncodesTheFixedLayout) {
    DmxFrame frame = ramp();
    Bytes p = encode_art_dmx(frame, 0x1234, 200);
    ASSERT_EQ(p.size(), 530u);
    // Sequence 200 sits at offset 12, the port address is 0x34 then 0x12, and the length 512 is
    // 0x02 then 0x00. These 18 bytes plus 512 slots make the 530 above.
    Bytes expected_header = cat({header(0x00, 0x50), {0x00, 0x0E, 200, 0x00, 0x34, 0x12, 0x02, 0x00}});
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 18), expected_header);
    EXPECT_EQ(0, std::memcmp(p.data() + 18, frame.data(), 512));
    // Universe 32768 goes out as Port-Address 0.
    Bytes q = encode_art_dmx(frame, 32768, 1);
    EXPECT_EQ(q[14], 0);
    EXPECT_EQ(q[15], 0);
}

TEST(ArtDmxPacket, ReaderAcceptsOnlyWellFormedPackets) {
    struct Case {
        const char* what;
        Bytes packet;
        bool accepted;
    };
    Bytes wrong_id = art_dmx(512, 512);
    wrong_id[7] = '!';
    // The header alone is 18 bytes, so dropping one leaves 17.
    Bytes too_short = art_dmx(2, 0);
    too_short.pop_back();
    Bytes poll_opcode = art_dmx(512, 512);
    poll_opcode[9] = 0x20;
    // Length must be even, from 2 to 512, and covered by the bytes present. Lengths 1 and 511 come
    // with enough data, so only their oddness can reject them; surplus bytes after the named
    // length are allowed.
    const Case CASES[] = {
        {"17 bytes", too_short, false},           {"length 2, one data byte", art_dmx(2, 1), false},
        {"length 0", art_dmx(0, 0), false},       {"length 1", art_dmx(1, 2), false},
        {"length 511", art_dmx(511, 512), false}, {"length 514", art_dmx(514, 514), false},
        {"eighth id byte", wrong_id, false},      {"ArtPoll opcode", poll_opcode, false},
        {"length 2", art_dmx(2, 2), true},        {"length 512 in 600 bytes", art_dmx(512, 600 - 18), true},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(decode_art_dmx(c.packet.data(), c.packet.size()).has_value(), c.accepted) << c.what;

    Bytes long_one = art_dmx(512, 600 - 18);
    auto in = decode_art_dmx(long_one.data(), long_one.size());
    ASSERT_TRUE(in);
    // The packet carries 582 data bytes; the 70 beyond Length must not reach the result.
    EXPECT_EQ(in->data.size(), 512u);
    // Top bit of the Port-Address is dropped.
    Bytes top_bit = art_dmx(2, 2, 0x01, 0x80);
    EXPECT_EQ(decode_art_dmx(top_bit.data(), top_bit.size())->universe, 1);
}

TEST(ArtPollPacket, IsExactlyFourteenBytes) {
    EXPECT_EQ(encode_art_poll(),
              (Bytes{0x41, 0x72, 0x74, 0x2D, 0x4E, 0x65, 0x74, 0x00, 0x00, 0x20, 0x00, 0x0E, 0x00, 0x00}));
}

TEST(ArtPollPacket, TargetRangeIsReadOnlyFromTargetedPolls) {
    // The tail holds the top address first, then the bottom, each high byte first, while the
    // parser returns (bottom, top). Flag 0x20 marks the poll as targeted.
    auto poll = [](uint8_t flags, Bytes tail) {
        return cat({header(0x00, 0x20), {0x00, 0x0E, flags, 0x00}, tail});
    };
    Bytes short_one = poll(0x20, {0x00, 0x05, 0x00});
    EXPECT_FALSE(parse_target_range(short_one.data(), short_one.size()));
    Bytes untargeted = poll(0x00, {0x00, 0x05, 0x00, 0x02});
    EXPECT_FALSE(parse_target_range(untargeted.data(), untargeted.size()));
    Bytes targeted = poll(0x20, {0x00, 0x05, 0x00, 0x02});
    EXPECT_EQ(parse_target_range(targeted.data(), targeted.size()), std::make_pair(2, 5));
    Bytes masked = poll(0x20, {0xFF, 0xFF, 0xFF, 0x00});
    // Both ends lose their top bit: 0xFFFF becomes 0x7FFF and 0xFF00 becomes 0x7F00.
    EXPECT_EQ(parse_target_range(masked.data(), masked.size()), std::make_pair(0x7F00, 0x7FFF));
}

TEST(ArtPollReplyPacket, EncodesEveryField) {
    PollReplyIdentity id{{10, 200, 0, 1}, "Spotwright", "Spotwright"};
    // Several arguments overflow their fields on purpose: 0x81 is masked to 1, 0x13 to 3 both as
    // the sub-net and as the last universe, and 300 is capped at 255.
    const int64_t unis[] = {1, 2, 0x13};
    Bytes p = encode_art_poll_reply(id, 0x81, 0x13, unis, 300, 42);
    ASSERT_EQ(p.size(), 239u);

    // Starting from zeros makes the final comparison also prove that every byte not put below is
    // zero.
    Bytes expected(239, 0);
    auto put = [&](std::size_t offset, Bytes bytes) {
        std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
    };
    auto put_text = [&](std::size_t offset, std::string text) {
        std::copy(text.begin(), text.end(), expected.begin() + offset);
    };
    put(0, header(0x00, 0x21));
    put(10, {10, 200, 0, 1});
    // Port 6454 is 0x1936 and goes out low byte first, unlike the two bytes after it.
    put(14, {0x36, 0x19, 0x00, 0x01, 0x01, 0x03, 0xFF, 0xFF, 0x00, 0xF0, 0x00, 0x00});
    put_text(26, "Spotwright");
    put_text(44, "Spotwright");
    put_text(108, "#0001 [0042] SW-ARTNET OK");
    put(172, {0x00, 0x03, 0x80, 0x80, 0x80, 0x00});
    put(190, {1, 2, 3, 0});
    put(200, {1});
    put(207, {10, 200, 0, 1, 255, 0x0C});
    EXPECT_EQ(p, expected);
}

TEST(ArtPollReplyPacket, NamesAreCutAndReplaced) {
    PollReplyIdentity id{{}, std::string(20, 'S'), std::string(63, 'L')};
    Bytes p = encode_art_poll_reply(id, 0, 0, std::span<const int64_t>{}, 0, 0);
    // The short name field has 18 bytes and keeps the last for a zero, so 20 characters are cut to
    // 17. The 63-character long name just fits its 64.
    EXPECT_EQ(std::string(p.begin() + 26, p.begin() + 44), std::string(17, 'S') + '\0');
    EXPECT_EQ(std::string(p.begin() + 44, p.begin() + 108), std::string(63, 'L') + '\0');
    EXPECT_EQ(p[172 + 1], 0) << "no ports";
    EXPECT_EQ(p[211], 1) << "bind index clamped up";

    id.short_name = "Gr\xC3\xBCn";  // "Grün": one character, one "?"
    Bytes q = encode_art_poll_reply(id, 0, 0, std::span<const int64_t>{}, 1, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.data() + 26)), "Gr?n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.data() + 108)), "#0001 [0000] SW-ARTNET OK");
}

TEST(ArtPollReplyPacket, RemoteUniversesComeFromInputAndOutputPorts) {
    // Builds a reply of exactly `size` bytes. The copies are unchecked, so `size` must reach past
    // the last byte written: the output universes start at offset 190.
    auto reply = [](std::size_t size, uint8_t net, uint8_t sub, uint16_t num_ports, Bytes types, Bytes sw_in,
                    Bytes sw_out) {
        Bytes p(size, 0);
        std::copy(ARTNET_ID.begin(), ARTNET_ID.end(), p.begin());
        p[9] = 0x21;
        p[18] = net;
        p[19] = sub;
        p[172] = static_cast<uint8_t>(num_ports >> 8);
        p[173] = static_cast<uint8_t>(num_ports & 0xFF);
        std::copy(types.begin(), types.end(), p.begin() + 174);
        std::copy(sw_in.begin(), sw_in.end(), p.begin() + 186);
        std::copy(sw_out.begin(), sw_out.end(), p.begin() + 190);
        return p;
    };
    struct Case {
        const char* what;
        Bytes packet;
        UniverseSet expected;
    };
    // Type bit 0x80 takes the universe from `sw_out` and 0x40 from `sw_in`. Net 1 and sub-net 3
    // give base 0x130 = 304, hence 305 and 306. A count of 256 has a zero low byte, so reading
    // that byte alone would find no ports. The minimum of 194 bytes is where the four output
    // universes end.
    const Case CASES[] = {
        {"193 bytes", reply(193, 0, 0, 1, {0x80}, {}, {1}), {}},
        {"input and output port", reply(239, 1, 3, 1, {0xC0}, {1}, {2}), {305, 306}},
        {"neither direction", reply(239, 0, 0, 1, {0x05}, {1}, {1}), {}},
        {"256 ports read as 4",
         reply(239, 0x81, 0x10, 256, {0x80, 0x80, 0x80, 0x80}, {}, {0, 1, 0x12, 3}),
         {0x100, 0x101, 0x102, 0x103}},
        {"194 bytes is enough", reply(194, 0, 0, 1, {0x80}, {}, {9}), {9}},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(parse_pollreply_universes(c.packet.data(), c.packet.size()), c.expected) << c.what;
}
