// fuzz-links: sw_stream_worker_code
// What the low-latency RTSP client reads from a camera: a run of datagrams through the session's
// source filter (or straight) into the depacketiser (H.264 or H.265, packets out of order, lost,
// foreign or malformed), RTSP messages with their challenges and transports, and session
// descriptions. Every access unit handed out, damaged or whole, is a non-empty Annex B stream; a
// message never takes more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "video/stream/module/rtp_depacketizer.h"
#include "video/stream/module/rtp_source_filter.h"
#include "video/stream/module/rtsp_protocol.h"

using namespace spotwright::video::stream;
namespace fuzz = spotwright::fuzz;

namespace {

void depacketize(const std::uint8_t* data, std::size_t size, VideoCodec codec, bool filtered) {
    RtpDepacketizer depacketizer(codec, 96);
    RtpSourceFilter filter(6970, std::nullopt, 96, 0);
    std::vector<AccessUnit> units;
    // Each packet: a 1-byte length, then that many bytes; the length's high bits also move the
    // clock on, in steps of a millisecond, before it arrives.
    std::size_t at = 0;
    std::int64_t now_ns = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        now_ns += static_cast<std::int64_t>(data[at] >> 4) * 1'000'000;
        // The length's low bit chooses the camera's named port or another.
        if (!filtered || filter.accept(6970 + (data[at] & 1), data + at + 1, length, now_ns))
            depacketizer.push(data + at + 1, length, now_ns, units);
        if ((data[at] & 0x0f) == 0x0f) depacketizer.skip_gap(units);
        depacketizer.expire(now_ns, units);
        at += 1 + length;
    }
    depacketizer.skip_gap(units);
    for (const AccessUnit& unit : units) {
        if (unit.bytes.size() < 5 || unit.bytes[0] != 0 || unit.bytes[1] != 0 || unit.bytes[2] != 0 ||
            unit.bytes[3] != 1)
            fuzz::finding("an access unit that is not an Annex B stream");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses the reader; the rest is its input.
    if (size == 0) return 0;
    const std::uint8_t which = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (which % 4) {
        case 0:
            depacketize(data + 1, size - 1, (which & 0x10) != 0 ? VideoCodec::H265 : VideoCodec::H264,
                        (which & 0x20) != 0);
            break;
        case 1: {
            const rtsp_client::Message message = rtsp_client::read_message(text);
            const rtsp_client::Response& response = message.answer;
            if (message.size > text.size()) fuzz::finding("a message longer than its bytes");
            if (message.kind == rtsp_client::Message::Kind::Answer) {
                if (const auto challenge = rtsp_client::pick_challenge(response))
                    (void)rtsp_client::authorization(*challenge, "u", "p", "DESCRIBE", "rtsp://h/s", "c", 1);
                (void)rtsp_client::parse_session(response.header("Session").value_or(""));
                (void)rtsp_client::parse_server_ports(response.header("Transport").value_or(""));
                (void)rtsp_client::parse_transport_ssrc(response.header("Transport").value_or(""));
            }
            break;
        }
        case 2:
            if (const auto video = rtsp_client::parse_sdp_video(text))
                (void)rtsp_client::resolve_control("rtsp://h/s", video->control);
            break;
        default:
            (void)rtsp_client::parse_rtsp_url(text);
            break;
    }
    return 0;
}
