/*
 * Checks the E1.31 data packet encoder against bytes written by hand, then runs both readers, the
 * throwing parser and the in-place view, on encoded packets and on damaged ones. Most tests start
 * from known_packet() and change a field before encoding or a byte afterwards, while
 * expect_refused() holds both readers to the same verdict. The golden comparison anchors the rest:
 * an error shared by encoder and readers would survive a round trip but not that test.
 */
#include "dmx/sacn/e131_packet.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace spotwright::dmx::sacn {
namespace {

// All sixteen bytes differ, so a swapped, shifted or repeated byte shows up in a comparison.
const E131Cid KNOWN_CID = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// The values expose layout mistakes. Universe 0x0102 has two different bytes, so reversed byte
// order would give 513 instead of 258. The slot pattern wraps at a byte (slot 36 is 255, slot 37
// is 262 - 256 = 6) and repeats only after 256 slots, so data shifted by a slot or two cannot
// match. Counts above 512 are allowed here, for the test of the encoder's limit.
E131DataPacket known_packet(std::size_t slot_count = 512) {
    E131DataPacket p;
    p.cid = KNOWN_CID;
    p.source_name = "Spotwright";
    p.priority = 150;
    p.sequence = 0x2A;
    p.universe = 0x0102;  // 258
    p.slot_data.resize(slot_count);
    for (std::size_t i = 0; i < slot_count; ++i) p.slot_data[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// The 126 bytes before the slots of known_packet(512), written out by hand from the layout.
std::vector<uint8_t> golden_header_512() {
    // One field a line, kept out of the formatter's reach.
    // clang-format off
    std::vector<uint8_t> h = {
        0x00, 0x10,                                                    // preamble size
        0x00, 0x00,                                                    // postamble size
        'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0x00, 0x00, 0x00, // ACN packet identifier
        0x72, 0x6E,                                                    // flags + length 622
        0x00, 0x00, 0x00, 0x04,                                        // root vector: E1.31 data
        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,                // CID
        0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
        0x72, 0x58,                                                    // framing flags + length 600
        0x00, 0x00, 0x00, 0x02,                                        // framing vector: data packet
    };
    // clang-format on
    const std::string name = "Spotwright";
    h.insert(h.end(), name.begin(), name.end());
    // 44 bytes precede the name; its 10 bytes and 54 zeros fill the 64-byte field, which ends at
    // byte 108.
    h.resize(h.size() + 64 - name.size(), 0x00);  // source name, NUL padded
    const std::vector<uint8_t> rest = {
        150,         // priority
        0x00, 0x00,  // synchronization address
        0x2A,        // sequence
        0x00,        // options
        0x01, 0x02,  // universe 258
        0x72, 0x0B,  // DMP flags + length 523
        0x02,        // DMP vector: set property
        0xA1,        // address and data type
        0x00, 0x00,  // first property address
        0x00, 0x01,  // address increment
        0x02, 0x01,  // property value count 513
        0x00,        // START code
    };
    // These 18 bytes complete the 126-byte header, START code included.
    h.insert(h.end(), rest.begin(), rest.end());
    return h;
}

// Both readers refuse the datagram: the parser with an error, the in-place view with nothing.
void expect_refused(std::span<const uint8_t> datagram, const std::string& what,
                    bool allow_alternate_start_codes = false) {
    // The exception type matters: any type not derived from E131PacketError fails the check. The
    // label in `what` tells which case of a loop went wrong.
    EXPECT_THROW(parse_e131_data_packet(datagram, allow_alternate_start_codes), E131PacketError) << what;
    EXPECT_FALSE(view_e131_data_packet(datagram, allow_alternate_start_codes)) << what;
}

TEST(E131Packet, FullPacketMatchesGoldenBytes) {
    const auto bytes = encode_e131_data_packet(known_packet());
    // An assertion and not an expectation, because the reads below would run past the end of a
    // shorter result.
    ASSERT_EQ(bytes.size(), 638u);
    const auto header = golden_header_512();
    ASSERT_EQ(header.size(), 126u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 126), header);
    for (std::size_t i = 0; i < 512; ++i) {
        ASSERT_EQ(bytes[126 + i], static_cast<uint8_t>(i * 7 + 3)) << "slot " << i;
    }
}

TEST(E131Packet, ShortPacketLengthsFollowSlotCount) {
    const auto bytes = encode_e131_data_packet(known_packet(24));
    ASSERT_EQ(bytes.size(), 150u);
    // The upper four bits hold the flags, 7, and the lower four the top of a 12-bit length. A
    // length of 134 fits in the second byte, so this one is 0x70; the full packet's 622 is 0x26E,
    // which makes it 0x72.
    EXPECT_EQ(bytes[OFFSET_ROOT_FLAGS_LENGTH], 0x70);
    // Each layer's length runs from its own flags field to the end of the packet, so the three
    // nested layers give 134, 112 and 35 for the same 150 bytes.
    EXPECT_EQ(bytes[OFFSET_ROOT_FLAGS_LENGTH + 1], 150 - 16);
    EXPECT_EQ(bytes[OFFSET_FRAMING_FLAGS_LENGTH + 1], 150 - 38);
    EXPECT_EQ(bytes[OFFSET_DMP_FLAGS_LENGTH + 1], 150 - 115);
    // The count includes the START code: 24 slots + 1.
    EXPECT_EQ(bytes[OFFSET_PROPERTY_VALUE_COUNT + 1], 25);
}

TEST(E131Packet, RoundTripKeepsEveryField) {
    auto p = known_packet(100);
    // Two bits at once, so a codec that kept only one of them would be caught.
    p.options = OPTION_PREVIEW_DATA | OPTION_STREAM_TERMINATED;
    p.sync_address = 7;
    const auto bytes = encode_e131_data_packet(p);
    const auto back = parse_e131_data_packet(bytes);
    EXPECT_EQ(back.cid, p.cid);
    EXPECT_EQ(back.source_name, "Spotwright");
    EXPECT_EQ(back.priority, 150);
    EXPECT_EQ(back.sync_address, 7);
    EXPECT_EQ(back.sequence, 0x2A);
    EXPECT_EQ(back.options, p.options);
    EXPECT_EQ(back.universe, 258);
    EXPECT_EQ(back.slot_data, p.slot_data);
    const auto dmx = back.dmx_512();
    EXPECT_TRUE(std::equal(p.slot_data.begin(), p.slot_data.end(), dmx.begin()));
    // dmx_512() yields a full frame whatever was sent: slots 100 to 511 were not in the packet and
    // must read as zero.
    EXPECT_TRUE(std::all_of(dmx.begin() + 100, dmx.end(), [](uint8_t v) { return v == 0; }));

    // The in-place view reads the same fields, its slots straight from the datagram.
    const auto view = view_e131_data_packet(bytes);
    ASSERT_TRUE(view);
    EXPECT_TRUE(std::equal(view->cid.begin(), view->cid.end(), p.cid.begin()));
    EXPECT_EQ(view->source_name, "Spotwright");
    EXPECT_EQ(view->priority, 150);
    EXPECT_EQ(view->sync_address, 7);
    EXPECT_EQ(view->sequence, 0x2A);
    EXPECT_EQ(view->options, p.options);
    EXPECT_EQ(view->universe, 258);
    EXPECT_EQ(view->start_code, NULL_START_CODE);
    // Comparing addresses, not contents, proves that no copy was made. The view therefore depends
    // on `bytes` staying alive and unmoved.
    EXPECT_EQ(view->slot_data.data(), bytes.data() + OFFSET_SLOTS);
    // The form with four iterators compares lengths too, so a view with missing or extra slots
    // fails.
    EXPECT_TRUE(
        std::equal(view->slot_data.begin(), view->slot_data.end(), p.slot_data.begin(), p.slot_data.end()));
}

TEST(E131Packet, LongSourceNameIsCutWithoutSplittingUtf8) {
    auto p = known_packet(0);
    // The name just misses fitting, as the 64-byte field also needs a closing NUL and leaves 63
    // bytes for text. Cutting at 63 would keep 0xC3 without its second byte, so the whole
    // character goes and 62 bytes remain.
    p.source_name = std::string(62, 'a') + "\xC3\xA9";  // 64 bytes, the last character two bytes long
    const auto back = parse_e131_data_packet(encode_e131_data_packet(p));
    EXPECT_EQ(back.source_name, std::string(62, 'a'));
}

// Each value lies one step outside its range: 512 slots at most, universes 1 to 63999, priority up
// to 200. Bad input to the encoder is reported as std::invalid_argument, whereas the parser
// reports a bad datagram as E131PacketError.
TEST(E131Packet, EncoderRefusesValuesTheWireCannotCarry) {
    auto too_many = known_packet(513);
    EXPECT_THROW(encode_e131_data_packet(too_many), std::invalid_argument);
    for (uint16_t universe : {0, 64000}) {
        auto p = known_packet(1);
        p.universe = universe;
        EXPECT_THROW(encode_e131_data_packet(p), std::invalid_argument) << universe;
    }
    auto loud = known_packet(1);
    loud.priority = 201;
    EXPECT_THROW(encode_e131_data_packet(loud), std::invalid_argument);
}

// One way to damage a packet. The values overwrite bytes in place and leave the size at 638, so a
// refusal has to come from the changed field.
struct BadBytes {
    const char* what;
    std::size_t offset;
    std::vector<uint8_t> values;  // written from `offset` on
};

// One corruption each, applied to a valid 638-byte packet.
const BadBytes BAD_BYTES[] = {
    {"preamble size", OFFSET_PREAMBLE_SIZE + 1, {0x11}},
    {"postamble size", OFFSET_POSTAMBLE_SIZE + 1, {0x01}},
    {"ACN identifier", OFFSET_ACN_PID, {'X'}},
    {"ACN identifier padding", OFFSET_ACN_PID + 11, {0x01}},
    {"root flags", OFFSET_ROOT_FLAGS_LENGTH, {0x62}},
    {"root length", OFFSET_ROOT_FLAGS_LENGTH + 1, {0x6D}},
    {"root vector", OFFSET_ROOT_VECTOR + 3, {0x08}},
    {"root vector high byte", OFFSET_ROOT_VECTOR, {0x01}},
    {"framing flags", OFFSET_FRAMING_FLAGS_LENGTH, {0x52}},
    {"framing length", OFFSET_FRAMING_FLAGS_LENGTH + 1, {0x59}},
    {"framing vector", OFFSET_FRAMING_VECTOR + 3, {0x01}},
    {"DMP flags", OFFSET_DMP_FLAGS_LENGTH, {0x32}},
    {"DMP length", OFFSET_DMP_FLAGS_LENGTH + 1, {0x0A}},
    {"DMP vector", OFFSET_DMP_VECTOR, {0x01}},
    {"address and data type", OFFSET_ADDRESS_DATA_TYPE, {0xA2}},
    {"first property address", OFFSET_FIRST_PROPERTY_ADDRESS + 1, {0x01}},
    {"address increment", OFFSET_ADDRESS_INCREMENT + 1, {0x02}},
    {"property value count", OFFSET_PROPERTY_VALUE_COUNT + 1, {0x00}},
    {"priority", OFFSET_PRIORITY, {201}},
    {"universe 0", OFFSET_UNIVERSE, {0x00, 0x00}},
    {"universe above 63999", OFFSET_UNIVERSE, {0xFA}},
    {"START code", OFFSET_START_CODE, {0xDD}},
};

TEST(E131Packet, ParserRefusesEachCorruption) {
    const auto valid = encode_e131_data_packet(known_packet());
    // The undamaged packet must pass both readers first; otherwise the refusals below would prove
    // nothing.
    ASSERT_NO_THROW(parse_e131_data_packet(valid));
    ASSERT_TRUE(view_e131_data_packet(valid));
    for (const auto& bad : BAD_BYTES) {
        // A fresh copy each time keeps the corruptions from adding up.
        auto p = valid;
        // For example, 0x6D in the root length turns 622 into 621, one less than the datagram
        // holds, and 0xFA over the universe's high byte turns 0x0102 into 0xFA02, which is 64002.
        std::copy(bad.values.begin(), bad.values.end(), p.begin() + bad.offset);
        expect_refused(p, bad.what);
    }
}

TEST(E131Packet, ParserRefusesWrongSizes) {
    const auto valid = encode_e131_data_packet(known_packet());
    // These sizes are too short for the 126-byte header, down to a datagram with no bytes at all.
    for (std::size_t size : {0, 1, 100, 125})
        expect_refused(std::span(valid.data(), size), std::to_string(size));
    // Cut anywhere, the layer lengths no longer match the datagram.
    for (std::size_t size = 126; size < valid.size(); ++size)
        expect_refused(std::span(valid.data(), size), std::to_string(size));
    auto padded = valid;
    // The lengths must match the datagram exactly, not merely fit inside it: 639 bytes arrive
    // where the root layer accounts for 16 + 622 = 638.
    padded.push_back(0);
    expect_refused(padded, "padded");
}

TEST(E131Packet, ParserRefusesSynchronizationAndDiscoveryPackets) {
    // Synchronization: extended root vector, 49 bytes.
    std::vector<uint8_t> sync(49, 0);
    // Preamble size, identifier and root length are filled in to agree with a 49-byte packet, so
    // the root layer is well formed apart from not being E1.31 data.
    sync[1] = 0x10;
    std::copy(ACN_PACKET_IDENTIFIER.begin(), ACN_PACKET_IDENTIFIER.end(), sync.begin() + OFFSET_ACN_PID);
    sync[OFFSET_ROOT_FLAGS_LENGTH] = 0x70;
    sync[OFFSET_ROOT_FLAGS_LENGTH + 1] = 49 - 16;
    sync[OFFSET_ROOT_VECTOR + 3] = VECTOR_ROOT_E131_EXTENDED;
    expect_refused(sync, "synchronization");

    // A data-sized packet with the extended root vector (universe discovery is one) is refused too.
    auto discovery = encode_e131_data_packet(known_packet());
    // Only the low byte of each four-byte vector changes, the upper three being zero already.
    // Sizes and lengths stay valid, so the vectors are what must get this packet refused.
    discovery[OFFSET_ROOT_VECTOR + 3] = VECTOR_ROOT_E131_EXTENDED;
    discovery[OFFSET_FRAMING_VECTOR + 3] = VECTOR_E131_EXTENDED_DISCOVERY;
    expect_refused(discovery, "discovery");
}

TEST(E131Packet, AlternateStartCodeAcceptedOnlyWhenAsked) {
    auto p = known_packet(24);
    // The encoder takes the other START code without being asked; the opt-in belongs to the
    // readers, whose flag is off by default.
    p.start_code = 0xDD;
    const auto bytes = encode_e131_data_packet(p);
    expect_refused(bytes, "alternate START code");
    EXPECT_EQ(parse_e131_data_packet(bytes, true).start_code, 0xDD);
    EXPECT_EQ(view_e131_data_packet(bytes, true)->start_code, 0xDD);
}

TEST(E131Packet, StartCodeOnlyPacketHasNoSlots) {
    // With no slots the packet is just its header, and the property value count is 1 for the START
    // code. This is the smallest size the readers accept.
    const auto bytes = encode_e131_data_packet(known_packet(0));
    ASSERT_EQ(bytes.size(), 126u);
    const auto back = parse_e131_data_packet(bytes);
    EXPECT_TRUE(back.slot_data.empty());
    const auto dmx = back.dmx_512();
    // The values are unsigned and cannot cancel out, so a sum of zero means that every slot is
    // zero.
    EXPECT_EQ(std::accumulate(dmx.begin(), dmx.end(), 0), 0);
}

}  // namespace
}  // namespace spotwright::dmx::sacn
