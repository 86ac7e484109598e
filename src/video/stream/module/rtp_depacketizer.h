// RTP packets of one H.264 (RFC 6184) or H.265 (RFC 7798) stream into access units. An access unit
// is handed over as soon as the packet that ends it arrives (the marker bit), not when the next one
// begins. A unit that lost packets is handed over too, marked damaged, with what of it can be
// decoded, so the decoder conceals the rest and the picture goes on; a loss delays it by a few
// milliseconds at most (the stream's own spacing), also when the packet lost was its last, so that
// a damaged picture still shows as a picture of its own rather than just before the next one.
// Pure: no socket, no clock (the caller gives the arrival times and the time to give up by).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace spotwright::video::stream {

enum class VideoCodec { H264, H265 };

// The fixed RTP header (RFC 3550 5.1) of a packet, with where its payload lies.
struct RtpPacket {
    bool marker = false;
    int payload_type = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::size_t payload_offset = 0;
    std::size_t payload_size = 0;
};

// Nullopt for anything that is not a whole RTP version 2 packet (CSRCs, extension and padding
// included).
std::optional<RtpPacket> parse_rtp(const std::uint8_t* data, std::size_t size);

// One access unit as an Annex B byte stream (each NAL unit behind a four-byte start code).
// `damaged`: packets of it were lost (or did not take apart); its NAL units are those that begin
// whole, a fragmented one cut short where its first fragment went missing.
struct AccessUnit {
    std::vector<std::uint8_t> bytes;
    std::uint32_t timestamp = 0;
    bool damaged = false;
    // When its last packet arrived (the arrival time push() was given).
    std::int64_t arrival_ns = 0;
};

class RtpDepacketizer {
public:
    // Packets held back, waiting for a missing one; a gap longer than this counts as a loss.
    static constexpr std::size_t REORDER_WINDOW = 16;
    // How long a missing packet is waited for, and the rest of a unit whose packets have stopped
    // coming before its marker packet: QUIET_FACTOR times the longest spacing between two packets
    // of one unit over the last SPACING_UNITS units, within MIN_QUIET_NS and MAX_QUIET_NS
    // (MAX_QUIET_NS while no spacing is known). A packet that comes after its unit was given up on
    // counts as a spacing of that unit too. A camera that sends a picture as one burst is given up
    // on within a few milliseconds (a picture held for half a frame period or more would reach the
    // screen with the next one, and show as none), one that paces its packets or its slices after
    // twice its widest gap, and none later than about a frame period at 30 frames a second, by
    // when the next picture's first packet would end the unit anyway. A unit that holds no slice
    // yet is never given up on for a pause.
    static constexpr std::int64_t MIN_QUIET_NS = 3'000'000;
    static constexpr std::int64_t MAX_QUIET_NS = 30'000'000;
    static constexpr std::int64_t QUIET_FACTOR = 2;
    static constexpr std::size_t SPACING_UNITS = 32;

    RtpDepacketizer(VideoCodec codec, int payload_type) : _codec(codec), _payload_type(payload_type) {}

    // Takes one packet (other payload types are ignored) that arrived at `arrival_ns` (any
    // monotonic clock in nanoseconds, the one expire() is given) and appends every access unit it
    // completes to `out`. Packets may come out of order within REORDER_WINDOW; a late or repeated
    // packet is dropped, and more than REORDER_WINDOW of them in a row are a new numbering. After a
    // loss the unit goes on from the next NAL unit that begins in the packets that came: a fragment
    // whose unit's start is gone is dropped, and the fragmented unit open at the loss ends there. A
    // payload this cannot take apart is skipped and damages its unit. A unit left with nothing is
    // dropped, and so are packets of a unit already handed over.
    void push(const std::uint8_t* data, std::size_t size, std::int64_t arrival_ns,
              std::vector<AccessUnit>& out);
    // When what waits is given up unless more packets come: the packet missing in front of the held
    // ones, else an open unit of a sender that marks the ends of its units. None when nothing waits.
    std::optional<std::int64_t> deadline() const;
    // Gives up, at `now_ns`, what has waited past its deadline: the missing packet in front of the
    // held ones (they go on as after a loss), then an open unit whose packets stopped coming (its
    // end was lost: it goes on damaged).
    void expire(std::int64_t now_ns, std::vector<AccessUnit>& out);
    // Gives up waiting for the missing packet in front of the held ones at once.
    void skip_gap(std::vector<AccessUnit>& out);
    bool holds_packets() const { return !_held.empty(); }
    // The wait of deadline() as the stream's spacing makes it now.
    std::int64_t quiet_wait_ns() const;
    // Damaged access units handed over, those dropped because nothing of them was left, and those
    // handed over because their packets stopped coming before their end.
    std::int64_t damaged_units() const { return _damaged_count; }
    std::int64_t dropped_units() const { return _dropped; }
    std::int64_t ended_by_quiet() const { return _ended_by_quiet; }

private:
    struct Held {
        RtpPacket header;
        std::vector<std::uint8_t> bytes;
        std::int64_t arrival_ns = 0;
    };
    void _take_in_order(const RtpPacket& packet, const std::uint8_t* data, std::int64_t arrival_ns,
                        std::vector<AccessUnit>& out);
    void _release_held(std::vector<AccessUnit>& out);
    void _payload(const std::uint8_t* payload, std::size_t size);
    void _payload_h264(const std::uint8_t* payload, std::size_t size);
    void _payload_h265(const std::uint8_t* payload, std::size_t size);
    // Appends the NAL units of an aggregation packet, each behind its 16-bit size, from `skip` on.
    void _aggregate(const std::uint8_t* payload, std::size_t size, std::size_t skip);
    void _append_nal(const std::uint8_t* nal, std::size_t size);
    // Whether a NAL unit with this (first) header byte is a coded slice.
    bool _is_slice(std::uint8_t nal_header) const;
    // A whole NAL unit (or aggregation) comes next: a fragmented unit still open was cut short.
    void _whole_nal_follows();
    // One fragment (FU header `fu`) of a fragmented unit whose own header is `header`.
    void _fragment(std::uint8_t fu, const std::uint8_t* header, std::size_t header_size,
                   const std::uint8_t* data, std::size_t size);
    void _finish(std::vector<AccessUnit>& out);
    void _note_spacing(std::int64_t spacing_ns);

    VideoCodec _codec;
    int _payload_type;
    std::optional<std::uint16_t> _expected;
    std::vector<Held> _held;
    bool _gap = false;  // a packet went missing since the last one taken
    std::size_t _late_in_row = 0;

    AccessUnit _unit;
    bool _in_unit = false;
    bool _in_fragment = false;           // a fragmented NAL unit is open, whole so far
    bool _unit_has_slice = false;        // the open unit holds (the start of) a coded slice
    std::int64_t _unit_last_ns = 0;      // when the open unit's last packet taken arrived
    std::int64_t _unit_spacing_ns = -1;  // the open unit's longest spacing so far; -1: none yet
    // The timestamp of the unit handed over last, and when its last packet came: its stragglers
    // are dropped.
    std::optional<std::uint32_t> _finished_timestamp;
    std::int64_t _finished_last_ns = 0;
    bool _marker_seen = false;  // the sender marks the last packet of its units
    bool _tail_lost = false;    // the last unit went on without its end, and nothing came since
    // The longest spacing of each of the last units that had two packets in a row, oldest first.
    std::vector<std::int64_t> _spacings;
    std::int64_t _damaged_count = 0;
    std::int64_t _dropped = 0;
    std::int64_t _ended_by_quiet = 0;
};

}  // namespace spotwright::video::stream
