#include "video/stream/module/rtp_depacketizer.h"

#include <algorithm>
#include <utility>

namespace spotwright::video::stream {

namespace {

constexpr std::size_t RTP_HEADER_SIZE = 12;
constexpr int RTP_VERSION = 2;
constexpr std::uint8_t START_CODE[] = {0, 0, 0, 1};

// H.264 NAL unit types of the payload format (RFC 6184 5.2).
constexpr int H264_FIRST_SLICE = 1;  // coded slices, 1 to 5
constexpr int H264_LAST_SLICE = 5;
constexpr int H264_STAP_A = 24;
constexpr int H264_FU_A = 28;
// H.265 (RFC 7798 4.4).
constexpr int H265_LAST_VCL = 31;  // the slice segments, 0 to 31
constexpr int H265_AP = 48;
constexpr int H265_FU = 49;

constexpr std::uint8_t FU_START = 0x80;
constexpr std::uint8_t FU_END = 0x40;

std::uint16_t read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t read32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

std::optional<RtpPacket> parse_rtp(const std::uint8_t* data, std::size_t size) {
    if (size < RTP_HEADER_SIZE || (data[0] >> 6) != RTP_VERSION) return std::nullopt;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const std::size_t csrc_count = data[0] & 0x0f;
    RtpPacket packet;
    packet.marker = (data[1] & 0x80) != 0;
    packet.payload_type = data[1] & 0x7f;
    packet.sequence = read16(data + 2);
    packet.timestamp = read32(data + 4);
    packet.ssrc = read32(data + 8);
    std::size_t offset = RTP_HEADER_SIZE + 4 * csrc_count;
    if (extension) {
        if (offset + 4 > size) return std::nullopt;
        offset += 4 + 4 * static_cast<std::size_t>(read16(data + offset + 2));
    }
    std::size_t end = size;
    if (padding) {
        const std::size_t pad = data[size - 1];
        if (pad == 0 || pad > end) return std::nullopt;
        end -= pad;
    }
    if (offset > end) return std::nullopt;
    packet.payload_offset = offset;
    packet.payload_size = end - offset;
    return packet;
}

void RtpDepacketizer::push(const std::uint8_t* data, std::size_t size, std::int64_t arrival_ns,
                           std::vector<AccessUnit>& out) {
    const std::optional<RtpPacket> packet = parse_rtp(data, size);
    if (!packet || packet->payload_type != _payload_type) return;
    if (!_expected) _expected = packet->sequence;
    auto ahead = static_cast<std::int16_t>(packet->sequence - *_expected);
    if (ahead < 0 && ++_late_in_row > REORDER_WINDOW) {
        // Not late but a sender that started its numbers again: follow it.
        _held.clear();
        _expected = packet->sequence;
        _gap = true;
        ahead = 0;
    }
    if (ahead < 0) return;  // late or repeated: its access unit has gone on without it
    _late_in_row = 0;
    if (ahead > 0 && _tail_lost) {
        // The unit before was given up on when its packets stopped: what went missing since was
        // its end, which is not waited for twice.
        _expected = packet->sequence;
        ahead = 0;
    }
    if (ahead == 0) {
        _take_in_order(*packet, data, arrival_ns, out);
        _release_held(out);
        return;
    }
    const bool known = std::any_of(_held.begin(), _held.end(),
                                   [&](const Held& h) { return h.header.sequence == packet->sequence; });
    if (!known) _held.push_back({*packet, std::vector<std::uint8_t>(data, data + size), arrival_ns});
    if (_held.size() > REORDER_WINDOW) skip_gap(out);
}

std::int64_t RtpDepacketizer::quiet_wait_ns() const {
    if (_spacings.empty()) return MAX_QUIET_NS;
    const std::int64_t spacing = *std::max_element(_spacings.begin(), _spacings.end());
    return std::clamp(QUIET_FACTOR * spacing, MIN_QUIET_NS, MAX_QUIET_NS);
}

std::optional<std::int64_t> RtpDepacketizer::deadline() const {
    if (!_held.empty()) {
        // From the first packet that came behind the gap: packets that keep coming (the next
        // unit's) do not make the wait longer.
        const auto first = std::min_element(_held.begin(), _held.end(), [](const Held& a, const Held& b) {
            return a.arrival_ns < b.arrival_ns;
        });
        return first->arrival_ns + quiet_wait_ns();
    }
    // A sender that never sets the marker ends its units only by starting the next. A unit with no
    // slice yet (the parameter sets in front of a key picture, which an encoder may send well
    // before the picture's slices) has nothing to show: it is not given up on for a pause, or the
    // key picture's slices would come as stragglers of a unit handed over and be dropped, and the
    // pictures after it would wait for the next key picture.
    if (_in_unit && _marker_seen && _unit_has_slice) return _unit_last_ns + quiet_wait_ns();
    return std::nullopt;
}

void RtpDepacketizer::expire(std::int64_t now_ns, std::vector<AccessUnit>& out) {
    std::optional<std::int64_t> due = deadline();
    if (due && now_ns >= *due && !_held.empty()) {
        skip_gap(out);
        due = deadline();
    }
    if (due && now_ns >= *due && _held.empty() && _in_unit) {
        // Its last packet was lost: what came of it goes on now, not when the next unit begins.
        _unit.damaged = true;
        ++_ended_by_quiet;
        _finish(out);
        _tail_lost = true;
    }
}

void RtpDepacketizer::skip_gap(std::vector<AccessUnit>& out) {
    if (_held.empty()) return;
    // The nearest held packet comes next; what lies before it is lost.
    const auto nearest = std::min_element(_held.begin(), _held.end(), [&](const Held& a, const Held& b) {
        return static_cast<std::uint16_t>(a.header.sequence - *_expected) <
               static_cast<std::uint16_t>(b.header.sequence - *_expected);
    });
    _expected = nearest->header.sequence;
    _gap = true;
    _release_held(out);
}

void RtpDepacketizer::_release_held(std::vector<AccessUnit>& out) {
    while (!_held.empty()) {
        const auto next = std::find_if(_held.begin(), _held.end(),
                                       [&](const Held& h) { return h.header.sequence == *_expected; });
        if (next == _held.end()) return;
        Held held = std::move(*next);
        _held.erase(next);
        _take_in_order(held.header, held.bytes.data(), held.arrival_ns, out);
    }
}

void RtpDepacketizer::_take_in_order(const RtpPacket& packet, const std::uint8_t* data,
                                     std::int64_t arrival_ns, std::vector<AccessUnit>& out) {
    _expected = static_cast<std::uint16_t>(packet.sequence + 1);
    if (!_in_unit && _finished_timestamp && packet.timestamp == *_finished_timestamp) {
        // A straggler of a unit given up on; what went missing before it was that unit's too. The
        // sender spaces its packets this far: the next unit is waited for that long.
        _gap = false;
        _note_spacing(arrival_ns - _finished_last_ns);
        return;
    }
    _tail_lost = false;
    const bool gap = std::exchange(_gap, false);
    const bool was_in_unit = _in_unit;
    if (gap && _in_unit) {
        // The open unit lost packets; a fragmented NAL unit open in it ends where they went missing.
        _unit.damaged = true;
        _in_fragment = false;
    }
    // A new timestamp while a unit is open: the packet that ended it never came (or the sender
    // sets no marker bit), and the unit ends here.
    if (_in_unit && packet.timestamp != _unit.timestamp) _finish(out);
    if (!_in_unit) {
        _in_unit = true;
        _unit.timestamp = packet.timestamp;
        // Behind a unit that ended whole, what went missing was this one's beginning.
        _unit.damaged = gap && !was_in_unit;
        _unit_spacing_ns = -1;
    } else if (!gap) {
        // Two packets of the unit in a row: how far apart the sender puts them.
        _unit_spacing_ns = std::max(_unit_spacing_ns, std::max<std::int64_t>(0, arrival_ns - _unit_last_ns));
    }
    _unit_last_ns = arrival_ns;
    _payload(data + packet.payload_offset, packet.payload_size);
    if (packet.marker) {
        _marker_seen = true;
        _finish(out);
    }
}

void RtpDepacketizer::_finish(std::vector<AccessUnit>& out) {
    if (_in_fragment) _unit.damaged = true;  // a fragmented unit that never ended
    if (_unit_spacing_ns >= 0) _note_spacing(_unit_spacing_ns);
    _finished_timestamp = _unit.timestamp;
    _finished_last_ns = _unit_last_ns;
    if (!_unit.bytes.empty()) {
        if (_unit.damaged) ++_damaged_count;
        _unit.arrival_ns = _unit_last_ns;
        out.push_back(std::move(_unit));
    } else if (_unit.damaged) {
        ++_dropped;
    }
    _unit = AccessUnit{};
    _in_unit = false;
    _in_fragment = false;
    _unit_has_slice = false;
}

void RtpDepacketizer::_note_spacing(std::int64_t spacing_ns) {
    if (_spacings.size() == SPACING_UNITS) _spacings.erase(_spacings.begin());
    _spacings.push_back(std::max<std::int64_t>(0, spacing_ns));
}

void RtpDepacketizer::_payload(const std::uint8_t* payload, std::size_t size) {
    if (_codec == VideoCodec::H264) {
        _payload_h264(payload, size);
    } else {
        _payload_h265(payload, size);
    }
}

bool RtpDepacketizer::_is_slice(std::uint8_t nal_header) const {
    if (_codec == VideoCodec::H264) {
        const int type = nal_header & 0x1f;
        return type >= H264_FIRST_SLICE && type <= H264_LAST_SLICE;
    }
    return ((nal_header >> 1) & 0x3f) <= H265_LAST_VCL;
}

void RtpDepacketizer::_append_nal(const std::uint8_t* nal, std::size_t size) {
    if (size == 0) return;
    _unit_has_slice = _unit_has_slice || _is_slice(nal[0]);
    _unit.bytes.insert(_unit.bytes.end(), std::begin(START_CODE), std::end(START_CODE));
    _unit.bytes.insert(_unit.bytes.end(), nal, nal + size);
}

void RtpDepacketizer::_aggregate(const std::uint8_t* payload, std::size_t size, std::size_t skip) {
    std::size_t at = skip;
    while (at + 2 <= size) {
        const std::size_t length = read16(payload + at);
        at += 2;
        if (length == 0 || at + length > size) {
            _unit.damaged = true;  // the units before the bad size stay
            return;
        }
        _append_nal(payload + at, length);
        at += length;
    }
    if (at != size) _unit.damaged = true;
}

void RtpDepacketizer::_whole_nal_follows() {
    if (_in_fragment) _unit.damaged = true;  // the fragmented unit before it lost its end
    _in_fragment = false;
}

void RtpDepacketizer::_fragment(std::uint8_t fu, const std::uint8_t* header, std::size_t header_size,
                                const std::uint8_t* data, std::size_t size) {
    if ((fu & FU_START) != 0) {
        _whole_nal_follows();
        _unit.bytes.insert(_unit.bytes.end(), std::begin(START_CODE), std::end(START_CODE));
        _unit.bytes.insert(_unit.bytes.end(), header, header + header_size);
        _unit_has_slice = _unit_has_slice || _is_slice(header[0]);
        _in_fragment = true;
    } else if (!_in_fragment) {
        // Its unit's start (or a fragment before it) never came: without the slice header in
        // front nothing of it decodes.
        _unit.damaged = true;
        return;
    }
    _unit.bytes.insert(_unit.bytes.end(), data, data + size);
    if ((fu & FU_END) != 0) _in_fragment = false;
}

void RtpDepacketizer::_payload_h264(const std::uint8_t* payload, std::size_t size) {
    if (size < 1) return;
    const int type = payload[0] & 0x1f;
    if (type >= 1 && type <= 23) {
        _whole_nal_follows();
        _append_nal(payload, size);
    } else if (type == H264_STAP_A) {
        _whole_nal_follows();
        _aggregate(payload, size, 1);
    } else if (type == H264_FU_A && size >= 2) {
        const std::uint8_t fu = payload[1];
        const std::uint8_t header[] = {static_cast<std::uint8_t>((payload[0] & 0xe0) | (fu & 0x1f))};
        _fragment(fu, header, sizeof header, payload + 2, size - 2);
    } else {
        _unit.damaged = true;  // STAP-B, MTAP, FU-B (interleaved modes, never set up) or a short FU-A
    }
}

void RtpDepacketizer::_payload_h265(const std::uint8_t* payload, std::size_t size) {
    if (size < 2) return;
    const int type = (payload[0] >> 1) & 0x3f;
    if (type < H265_AP) {
        _whole_nal_follows();
        _append_nal(payload, size);
    } else if (type == H265_AP) {
        _whole_nal_follows();
        _aggregate(payload, size, 2);
    } else if (type == H265_FU && size >= 3) {
        const std::uint8_t fu = payload[2];
        const std::uint8_t header[] = {static_cast<std::uint8_t>((payload[0] & 0x81) | ((fu & 0x3f) << 1)),
                                       payload[1]};
        _fragment(fu, header, sizeof header, payload + 3, size - 3);
    } else {
        _unit.damaged = true;  // PACI, reserved types or a short FU
    }
}

}  // namespace spotwright::video::stream
