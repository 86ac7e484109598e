#include "video/stream/module/rtp_depacketizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rtp_packet.h"

namespace spotwright::video::stream::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int PT = 96;

Bytes rtp(std::uint16_t seq, std::uint32_t ts, bool marker, const Bytes& payload, int pt = PT) {
    return rtp_packet(seq, ts, marker, payload, pt);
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
    for (const Bytes& p : packets) d.push(p.data(), p.size(), 0, out);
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
        d.push(packets[i].data(), packets[i].size(), 0, out);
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
    d.push(first.data(), first.size(), 0, out);
    // Packet 11 never comes; single-packet pictures 12.. are held until the window is full.
    for (std::uint16_t seq = 12; seq < 12 + RtpDepacketizer::REORDER_WINDOW; ++seq) {
        const Bytes p = rtp(seq, seq * 3000u, true, {0x41, static_cast<std::uint8_t>(seq)});
        d.push(p.data(), p.size(), 0, out);
    }
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(d.holds_packets());
    const Bytes next = rtp(12 + RtpDepacketizer::REORDER_WINDOW, 99000, true, {0x41, 0});
    d.push(next.data(), next.size(), 0, out);
    EXPECT_FALSE(d.holds_packets());
    // Every picture behind the gap comes, and none waits for the lost packet any longer.
    EXPECT_EQ(out.size(), 2u + RtpDepacketizer::REORDER_WINDOW);
    EXPECT_EQ(d.dropped_units(), 0);
    const Bytes lost_start = rtp(14 + RtpDepacketizer::REORDER_WINDOW, 120000, true, {0x7c, 0x45, 0xdd});
    d.push(lost_start.data(), lost_start.size(), 0, out);
    EXPECT_TRUE(d.holds_packets()) << "one packet behind a gap waits for the window or the time-out";
    d.skip_gap(out);
    EXPECT_EQ(d.dropped_units(), 1) << "a unit that begins with a fragment's end is not whole";
}

// Times of a camera that sends each picture as one burst, a packet every 0.1 ms, 33 ms apart.
constexpr std::int64_t MS = 1'000'000;
constexpr std::int64_t BURST_SPACING = MS / 10;
constexpr std::int64_t FRAME_PERIOD = 33 * MS;

// Feeds key frame `index` (4 packets) of a stream that began at sequence 0, leaving out the
// packets whose place in the frame is in `lost`; the packets arrive `spacing` apart from the
// frame's start. Returns when its last packet arrived.
std::int64_t feed_frame(RtpDepacketizer& d, int index, std::vector<AccessUnit>& out,
                        std::vector<int> lost = {}, std::int64_t spacing = BURST_SPACING) {
    const std::int64_t start = index * FRAME_PERIOD;
    const std::vector<Bytes> packets =
        key_frame(static_cast<std::uint16_t>(4 * index), static_cast<std::uint32_t>(3000 * index));
    std::int64_t at = start;
    for (int i = 0; i < 4; ++i) {
        at = start + i * spacing;
        if (std::find(lost.begin(), lost.end(), i) == lost.end())
            d.push(packets[i].data(), packets[i].size(), at, out);
    }
    return at;
}

TEST(RtpDepacketizer, APictureThatLostPacketsWaitsOnlyTheStreamsQuietWait) {
    struct Case {
        const char* name;
        std::vector<int> lost;
        Bytes bytes;  // what the damaged unit hands over
    };
    const Case cases[] = {
        // The loss shows only by the packets stopping: without the wait the unit would go on
        // only when the next picture begins, 33 ms later, just before that picture.
        {"marker packet lost", {3}, annex_b({SPS, PPS, {0x65, 0xaa, 0xbb, 0xcc}})},
        {"middle fragment lost", {2}, annex_b({SPS, PPS, {0x65, 0xaa}})},
        {"two last packets lost", {2, 3}, annex_b({SPS, PPS, {0x65, 0xaa}})},
    };
    for (const Case& c : cases) {
        RtpDepacketizer d(VideoCodec::H264, PT);
        std::vector<AccessUnit> out;
        EXPECT_EQ(d.quiet_wait_ns(), RtpDepacketizer::MAX_QUIET_NS) << "no spacing known yet";
        for (int frame = 0; frame < 8; ++frame) feed_frame(d, frame, out);
        ASSERT_EQ(out.size(), 8u) << c.name;
        EXPECT_EQ(d.quiet_wait_ns(), RtpDepacketizer::MIN_QUIET_NS) << c.name;
        out.clear();
        feed_frame(d, 8, out, c.lost);
        ASSERT_TRUE(d.deadline()) << c.name;
        // From the packet that came last of the unit, or the first that came behind the gap.
        const int waits_from = c.lost == std::vector<int>{2} ? 3 : c.lost.front() - 1;
        const std::int64_t due =
            8 * FRAME_PERIOD + waits_from * BURST_SPACING + RtpDepacketizer::MIN_QUIET_NS;
        EXPECT_EQ(*d.deadline(), due) << c.name;
        d.expire(due - 1, out);
        EXPECT_TRUE(out.empty()) << c.name;
        d.expire(due, out);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].bytes, c.bytes) << c.name;
        EXPECT_TRUE(out[0].damaged) << c.name;
        EXPECT_FALSE(d.deadline()) << c.name;
        // The next picture is whole, and comes as its own.
        feed_frame(d, 9, out);
        ASSERT_EQ(out.size(), 2u) << c.name;
        EXPECT_FALSE(out[1].damaged) << c.name;
        EXPECT_EQ(out[1].timestamp, 27000u) << c.name;
    }
}

TEST(RtpDepacketizer, TheWaitFromAGapDoesNotGrowWhileTheNextPictureComes) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out;
    for (int frame = 0; frame < 4; ++frame) feed_frame(d, frame, out);
    out.clear();
    // Packet 2 of frame 4 is lost; packet 3 is held, and frame 5 follows at once, packet by packet.
    const std::vector<Bytes> four = key_frame(16, 12000);
    const std::vector<Bytes> five = key_frame(20, 15000);
    const std::int64_t t = 4 * FRAME_PERIOD;
    d.push(four[0].data(), four[0].size(), t, out);
    d.push(four[1].data(), four[1].size(), t + MS / 10, out);
    d.push(four[3].data(), four[3].size(), t + MS / 5, out);
    for (int i = 0; i < 3; ++i) {
        const std::int64_t at = t + MS + i * MS;
        d.push(five[i].data(), five[i].size(), at, out);
        d.expire(at, out);
    }
    EXPECT_TRUE(out.empty()) << "still within the wait from the first packet behind the gap";
    d.expire(t + MS / 5 + RtpDepacketizer::MIN_QUIET_NS, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].damaged);
    EXPECT_EQ(out[0].timestamp, 12000u);
    d.push(five[3].data(), five[3].size(), t + 4 * MS, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[1].damaged);
}

TEST(RtpDepacketizer, AWaitFollowsTheSendersOwnSpacing) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out;
    // A camera that paces its packets 2 ms apart: never cut short while they keep that pace.
    constexpr std::int64_t PACED = 2 * MS;
    for (int frame = 0; frame < 8; ++frame) {
        const std::int64_t last = feed_frame(d, frame, out, {}, PACED);
        d.expire(last + PACED, out);
    }
    ASSERT_EQ(out.size(), 8u);
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const AccessUnit& u) { return u.damaged; }));
    EXPECT_EQ(d.quiet_wait_ns(), RtpDepacketizer::QUIET_FACTOR * PACED);
    // Its packets stop before the last: the unit goes on damaged after twice its pace. The last
    // packet, coming after all, is dropped rather than taken for a picture of its own, and the
    // stream is waited for as long as it took.
    out.clear();
    const std::vector<Bytes> eight = key_frame(32, 24000);
    const std::int64_t t = 8 * FRAME_PERIOD;
    for (int i = 0; i < 3; ++i) d.push(eight[i].data(), eight[i].size(), t + i * PACED, out);
    d.expire(t + 2 * PACED + RtpDepacketizer::QUIET_FACTOR * PACED, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].damaged);
    EXPECT_EQ(d.ended_by_quiet(), 1);
    d.push(eight[3].data(), eight[3].size(), t + 2 * PACED + 10 * MS, out);
    EXPECT_EQ(d.quiet_wait_ns(), RtpDepacketizer::QUIET_FACTOR * 10 * MS)
        << "the last packet came 10 ms after the one before it: the next units are waited for longer";
    feed_frame(d, 9, out, {}, PACED);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].timestamp, 27000u);
    EXPECT_FALSE(out[1].damaged);
    EXPECT_EQ(d.dropped_units(), 0);

    // A camera that sends each slice as it is coded, 11 ms apart: its pictures are never cut.
    RtpDepacketizer slices(VideoCodec::H264, PT);
    out.clear();
    for (int frame = 0; frame < 8; ++frame) {
        const std::vector<Bytes> packets =
            key_frame(static_cast<std::uint16_t>(4 * frame), static_cast<std::uint32_t>(3000 * frame));
        for (int i = 0; i < 4; ++i) {
            const std::int64_t at = frame * FRAME_PERIOD + i * 11 * MS;
            slices.expire(at - 1, out);
            slices.push(packets[i].data(), packets[i].size(), at, out);
        }
    }
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(slices.ended_by_quiet(), 0);
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](const AccessUnit& u) { return u.damaged; }));
}

// An encoder that sends a key picture's parameter sets at once and its slices as they are coded,
// later than the stream's quiet wait: the unit waits for them, and the key picture is whole. Given
// up on, it would go on as its parameter sets alone, its slices would come as stragglers and be
// dropped, and the pictures after it would have no reference until the next key picture.
TEST(RtpDepacketizer, AKeyPicturesParameterSetsWaitForItsSlices) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out;
    for (int frame = 0; frame < 8; ++frame) feed_frame(d, frame, out);
    ASSERT_EQ(d.quiet_wait_ns(), RtpDepacketizer::MIN_QUIET_NS);
    out.clear();
    const std::vector<Bytes> key = key_frame(32, 24000);
    const std::int64_t t = 8 * FRAME_PERIOD;
    d.push(key[0].data(), key[0].size(), t, out);
    EXPECT_FALSE(d.deadline()) << "nothing to show yet";
    d.expire(t + 20 * MS, out);
    EXPECT_TRUE(out.empty());
    for (int i = 1; i < 4; ++i) d.push(key[i].data(), key[i].size(), t + 20 * MS + i * BURST_SPACING, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, annex_b({SPS, PPS, IDR}));
    EXPECT_FALSE(out[0].damaged);
    EXPECT_EQ(d.ended_by_quiet(), 0);
    // Once its slice has begun, a unit whose packets stop is given up on as before.
    const std::vector<Bytes> next = key_frame(36, 27000);
    const std::int64_t u = 9 * FRAME_PERIOD;
    d.push(next[0].data(), next[0].size(), u, out);
    d.push(next[1].data(), next[1].size(), u + BURST_SPACING, out);
    ASSERT_TRUE(d.deadline());
    d.expire(*d.deadline(), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[1].damaged);
}

TEST(RtpDepacketizer, ASenderThatNumbersAgainIsFollowed) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out;
    const Bytes first = rtp(30000, 0, true, {0x41, 1});
    d.push(first.data(), first.size(), 0, out);
    // The sender starts again 20000 numbers lower: after a window of "late" packets it counts.
    for (std::uint16_t seq = 10000; seq < 10000 + 3 * RtpDepacketizer::REORDER_WINDOW; ++seq) {
        const Bytes p = rtp(seq, seq * 3000u, true, {0x41, 2});
        d.push(p.data(), p.size(), 0, out);
    }
    EXPECT_EQ(out.size(), 1u + 2 * RtpDepacketizer::REORDER_WINDOW);
}

TEST(RtpDepacketizer, AUnitWithoutMarkerEndsWhenTheTimestampMoves) {
    RtpDepacketizer d(VideoCodec::H264, PT);
    std::vector<AccessUnit> out = feed(
        d, {rtp(1, 100, false, {0x41, 1}), rtp(2, 100, false, {0x41, 2}), rtp(3, 200, false, {0x41, 3})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, annex_b({{0x41, 1}, {0x41, 2}}));
    EXPECT_FALSE(d.deadline()) << "a sender that sets no marker is not waited on by the clock";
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
