#include "video/stream/module/rtp_depacketizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace spotwright::video::stream::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int PT = 96;

Bytes rtp(std::uint16_t seq, std::uint32_t ts, bool marker, const Bytes& payload, int pt = PT) {
    Bytes p = {0x80,
               static_cast<std::uint8_t>((marker ? 0x80 : 0) | pt),
               static_cast<std::uint8_t>(seq >> 8),
               static_cast<std::uint8_t>(seq),
               static_cast<std::uint8_t>(ts >> 24),
               static_cast<std::uint8_t>(ts >> 16),
               static_cast<std::uint8_t>(ts >> 8),
               static_cast<std::uint8_t>(ts),
               0,
               0,
               0,
               1};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes annex_b(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

std::vector<AccessUnit> feed(RtpDepacketizer& d, const std::vector<Bytes>& packets) {
    std::vector<AccessUnit> out;
    for (const Bytes& p : packets) d.push(p.data(), p.size(), out);
    return out;
}

// An IDR slice 0x65 aa bb cc dd in three FU-A fragments, behind SPS and PPS in one STAP-A.
const Bytes SPS = {0x67, 1, 2};
const Bytes PPS = {0x68, 3};
const Bytes IDR = {0x65, 0xaa, 0xbb, 0xcc, 0xdd};
std::vector<Bytes> key_frame(std::uint16_t seq, std::uint32_t ts) {
    return {rtp(seq, ts, false, {24, 0, 3, 0x67, 1, 2, 0, 2, 0x68, 3}),
            rtp(seq + 1, ts, false, {0x7c, 0x85, 0xaa}),  // FU-A start, type 5, NRI 3
            rtp(seq + 2, ts, false, {0x7c, 0x05, 0xbb, 0xcc}), rtp(seq + 3, ts, true, {0x7c, 0x45, 0xdd})};
}

TEST(RtpDepacketizer, AUnitIsWholeAtItsMarkerPacketNotAtTheNextOne) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<Bytes> packets = key_frame(100, 9000);
    std::vector<AccessUnit> out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        d.push(packets[i].data(), packets[i].size(), out);
        EXPECT_EQ(out.size(), i + 1 == packets.size() ? 1u : 0u) << "after packet " << i;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, annex_b({SPS, PPS, IDR}));
    EXPECT_EQ(out[0].timestamp, 9000u);
}

TEST(RtpDepacketizer, PacketsAndUnitsThatComeApart) {
    struct Unit {
        Bytes bytes;
        bool damaged;
        bool operator==(const Unit&) const = default;
    };
    const Bytes whole = annex_b({SPS, PPS, IDR});
    struct Case {
        const char* name;
        std::vector<int> order;  // indices into two key frames (0-3, 4-7); -1 for a foreign payload type
        std::vector<Unit> units;
        std::int64_t dropped;
    };
    const Case cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7}, {{whole, false}, {whole, false}}, 0},
        {"two fragments swapped", {0, 2, 1, 3, 4, 5, 6, 7}, {{whole, false}, {whole, false}}, 0},
        {"marker packet before the last fragment",
         {0, 1, 3, 2, 4, 5, 6, 7},
         {{whole, false}, {whole, false}},
         0},
        {"repeated packet", {0, 1, 1, 2, 3, 3, 4, 5, 6, 7}, {{whole, false}, {whole, false}}, 0},
        {"foreign payload type ignored", {0, -1, 1, 2, 3, 4, 5, 6, 7}, {{whole, false}, {whole, false}}, 0},
        // A lost fragment cuts its slice where it went missing: the decoder conceals the rest.
        {"middle fragment lost",
         {0, 1, 3, 4, 5, 6, 7},
         {{annex_b({SPS, PPS, {0x65, 0xaa}}), true}, {whole, false}},
         0},
        {"marker packet lost",
         {0, 1, 2, 4, 5, 6, 7},
         {{annex_b({SPS, PPS, {0x65, 0xaa, 0xbb, 0xcc}}), true}, {whole, false}},
         0},
        // Without its first fragment nothing of the slice decodes; what came whole stays.
        {"first fragment lost", {0, 2, 3, 4, 5, 6, 7}, {{annex_b({SPS, PPS}), true}, {whole, false}}, 0},
        {"the next unit's first packet lost",
         {0, 1, 2, 3, 5, 6, 7},
         {{whole, false}, {annex_b({IDR}), true}},
         0},
        {"stream begins with its first packet",
         {1, 2, 3, 4, 5, 6, 7},
         {{annex_b({IDR}), false}, {whole, false}},
         0},
        {"stream begins inside a fragmented unit", {2, 3, 4, 5, 6, 7}, {{whole, false}}, 1},
    };
    for (const Case& c : cases) {
        RtpDepacketizer d(VideoCodec::H264, PT);
        std::vector<Bytes> all = key_frame(65534, 1000);  // sequence numbers wrap inside
        for (Bytes& p : key_frame(2, 4000)) all.push_back(p);
        std::vector<Bytes> packets;
        for (int i : c.order) packets.push_back(i < 0 ? rtp(65535, 1000, true, {0x41, 9}, 97) : all[i]);
        std::vector<AccessUnit> out = feed(d, packets);
        // A loss shows once the window gives up on it.
        d.skip_gap(out);
        std::vector<Unit> units;
        for (const AccessUnit& unit : out) units.push_back({unit.bytes, unit.damaged});
        EXPECT_EQ(units, c.units) << c.name;
        EXPECT_EQ(d.dropped_units(), c.dropped) << c.name;
        EXPECT_EQ(d.damaged_units(),
                  std::count_if(units.begin(), units.end(), [](const Unit& u) { return u.damaged; }))
            << c.name;
        EXPECT_EQ(out.back().timestamp, 4000u) << c.name;
    }
}

TEST(RtpDepacketizer, ALossIsGivenUpAfterTheReorderWindow) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out;
    const Bytes first = rtp(10, 0, true, {0x41, 1});
    d.push(first.data(), first.size(), out);
    // Packet 11 never comes; single-packet pictures 12.. are held until the window is full.
    for (std::uint16_t seq = 12; seq < 12 + RtpDepacketizer::REORDER_WINDOW; ++seq) {
        const Bytes p = rtp(seq, seq * 3000u, true, {0x41, static_cast<std::uint8_t>(seq)});
        d.push(p.data(), p.size(), out);
    }
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(d.holds_packets());
    const Bytes next = rtp(12 + RtpDepacketizer::REORDER_WINDOW, 99000, true, {0x41, 0});
    d.push(next.data(), next.size(), out);
    EXPECT_FALSE(d.holds_packets());
    // Every picture behind the gap comes, and none waits for the lost packet any longer.
    EXPECT_EQ(out.size(), 2u + RtpDepacketizer::REORDER_WINDOW);
    EXPECT_EQ(d.dropped_units(), 0);
    const Bytes lost_start = rtp(14 + RtpDepacketizer::REORDER_WINDOW, 120000, true, {0x7c, 0x45, 0xdd});
    d.push(lost_start.data(), lost_start.size(), out);
    EXPECT_TRUE(d.holds_packets()) << "one packet behind a gap waits for the window or the time-out";
    d.skip_gap(out);
    EXPECT_EQ(d.dropped_units(), 1) << "a unit that begins with a fragment's end is not whole";
}

TEST(RtpDepacketizer, ASenderThatNumbersAgainIsFollowed) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out;
    const Bytes first = rtp(30000, 0, true, {0x41, 1});
    d.push(first.data(), first.size(), out);
    // The sender starts again 20000 numbers lower: after a window of "late" packets it counts.
    for (std::uint16_t seq = 10000; seq < 10000 + 3 * RtpDepacketizer::REORDER_WINDOW; ++seq) {
        const Bytes p = rtp(seq, seq * 3000u, true, {0x41, 2});
        d.push(p.data(), p.size(), out);
    }
    EXPECT_EQ(out.size(), 1u + 2 * RtpDepacketizer::REORDER_WINDOW);
}

TEST(RtpDepacketizer, AUnitWithoutMarkerEndsWhenTheTimestampMoves) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out = feed(
        d, {rtp(1, 100, false, {0x41, 1}), rtp(2, 100, false, {0x41, 2}), rtp(3, 200, false, {0x41, 3})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, annex_b({{0x41, 1}, {0x41, 2}}));
}

TEST(RtpDepacketizer, H265SingleAggregatedAndFragmentedUnits) {
    RtpDepacketizer d(VideoCodec::H265, PT);
    const Bytes vps = {0x40, 0x01, 7}, sps = {0x42, 0x01, 8}, pps = {0x44, 0x01, 9};
    const Bytes idr = {0x26, 0x01, 0xa1, 0xa2, 0xa3};  // IDR_W_RADL (19)
    std::vector<AccessUnit> out =
        feed(d, {rtp(1, 50, false, {0x60, 0x01, 0, 3, 0x40, 0x01, 7, 0, 3, 0x42, 0x01, 8}),  // AP: VPS, SPS
                 rtp(2, 50, false, pps), rtp(3, 50, false, {0x62, 0x01, 0x80 | 19, 0xa1}),   // FU start
                 rtp(4, 50, true, {0x62, 0x01, 0x40 | 19, 0xa2, 0xa3})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, annex_b({vps, sps, pps, idr}));
}

TEST(RtpDepacketizer, MalformedPacketsAreRefused) {
    const Bytes good = rtp(1, 1, true, {0x41, 1});
    EXPECT_TRUE(parse_rtp(good.data(), good.size()));
    Bytes version1 = good;
    version1[0] = 0x40;
    Bytes padded_too_much = good;
    padded_too_much[0] |= 0x20;
    padded_too_much.back() = 200;
    Bytes csrc_beyond = good;
    csrc_beyond[0] |= 0x0f;
    for (const Bytes* p : {&version1, &padded_too_much, &csrc_beyond})
        EXPECT_FALSE(parse_rtp(p->data(), p->size()));
    EXPECT_FALSE(parse_rtp(good.data(), 11));
    // An aggregation packet whose sizes overrun it, with nothing before the bad size, leaves nothing.
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out = feed(d, {rtp(1, 1, true, {24, 0, 9, 0x67, 1})});
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.dropped_units(), 1);
    // A fragmented unit cut short by a whole one, with no packet missing, goes on damaged.
    out = feed(d, {rtp(2, 2, false, {0x7c, 0x85, 0xaa}), rtp(3, 2, true, {0x41, 1})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, annex_b({{0x65, 0xaa}, {0x41, 1}}));
    EXPECT_TRUE(out[0].damaged);
    EXPECT_EQ(d.dropped_units(), 1);
}

}  // namespace
}  // namespace spotwright::video::stream::testing
