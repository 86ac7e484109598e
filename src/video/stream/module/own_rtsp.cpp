#include "video/stream/module/own_rtsp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/rtp_depacketizer.h"
#include "video/stream/module/rtsp_session.h"
#include "video/stream/module/steady_time.h"

namespace spotwright::video::stream {

namespace {

// The socket time-out of the own client, as the demuxer's `timeout` is for FFmpeg's.
constexpr double SESSION_TIMEOUT_SECS = 2.0;
// The longest wait for packets at a time.
constexpr int READ_WAIT_MS = 20;
constexpr AVRational RTP_VIDEO_TIME_BASE{1, 90000};
// Datagrams refused on the RTP port are told at most this often (the first at once, and a source
// that turns out a stream of its own as soon as it does).
constexpr std::int64_t REFUSED_NOTICE_INTERVAL_NS = 10'000'000'000;
// After the stream changed to another source, its units are handed to the decoder from its first
// key picture on (what comes before it would be decoded on the other source's pictures and
// parameters), but no longer than this after the change: a source without key pictures goes on
// as it comes.
constexpr std::int64_t KEY_WAIT_NS = 3'000'000'000;
// A reader whose next unit came this long ago has fallen behind the camera (a decoder slower than
// the stream, a busy machine): it skips to the newest key picture that has come.
constexpr std::int64_t BEHIND_NS = 500'000'000;

// Whether an access unit (Annex B, as the depacketiser writes it) holds a key picture: an IDR
// slice (H.264), an IRAP picture (H.265).
bool holds_key_picture(const AccessUnit& unit, VideoCodec codec) {
    const std::vector<std::uint8_t>& b = unit.bytes;
    for (std::size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
        const std::uint8_t header = b[i + 3];
        if (codec == VideoCodec::H264 && (header & 0x1f) == 5) return true;
        if (codec == VideoCodec::H265) {
            const int type = (header >> 1) & 0x3f;
            if (type >= 16 && type <= 21) return true;
        }
        i += 3;
    }
    return false;
}

std::string ssrc_text(std::uint32_t ssrc) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", ssrc);
    return text;
}

// What the sources refused on the RTP port since the last notice come to: a second stream from the
// camera's address (the tile says so), and datagrams that are no stream at all (the log only).
std::vector<InputNotice> refused_notices(const rtsp_client::RtspSession& session,
                                         const std::vector<RtpSourceFilter::Refused>& refused) {
    std::vector<InputNotice> notices;
    const std::string host = session.camera_host();
    std::string streams;
    std::string junk;
    std::int64_t junk_count = 0;
    for (const RtpSourceFilter::Refused& r : refused) {
        const std::string from = host + ":" + std::to_string(r.source.port);
        if (r.stream) {
            streams += (streams.empty() ? "" : ", ") + from + " (SSRC " + ssrc_text(r.source.ssrc) + ")";
        } else {
            junk_count += r.datagrams;
            if (junk.find(from) == std::string::npos) junk += (junk.empty() ? "" : ", ") + from;
        }
    }
    // A source is refused as a stream only beside one taken.
    if (const std::optional<RtpSourceFilter::Source> taken = session.stream_source();
        !streams.empty() && taken) {
        notices.push_back({"second_stream",
                           "A second RTP stream comes from the camera's address, refused: " + streams +
                               "; the picture shown is the stream from port " + std::to_string(taken->port) +
                               " (SSRC " + ssrc_text(taken->ssrc) + "), the SETUP answer named port " +
                               std::to_string(session.named_rtp_port()) + "."});
    }
    if (junk_count > 0) {
        notices.push_back({"rtp_refused", "Refused " + std::to_string(junk_count) +
                                              (junk_count == 1 ? " datagram" : " datagrams") +
                                              " on the RTP port that are not the camera's stream, from " +
                                              junk + "."});
    }
    return notices;
}

struct ParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

class OwnRtspInput final : public DecoderInput {
public:
    OwnRtspInput(std::unique_ptr<rtsp_client::RtspSession> session, AVCodecContext* decoder)
        : _session(std::move(session)),
          _decoder(decoder),
          _depacketizer(_session->video().codec, _session->video().payload_type) {}
    ~OwnRtspInput() override { close(); }

    void close() override {
        if (_session) _session->teardown();
        _session.reset();
        if (_decoder != nullptr) avcodec_free_context(&_decoder);
    }

    AVCodecContext* decoder() const override { return _decoder; }

    std::vector<InputNotice> take_notices() override {
        std::lock_guard guard(_notices_lock);
        return std::exchange(_notices, {});
    }

    std::int64_t refused_datagrams() const override { return _refused.load(std::memory_order_relaxed); }

    int read_packet(AVPacket* packet) override {
        // What has come meanwhile is taken at each packet, so a backlog shows in the units.
        _receive(_units.empty() ? READ_WAIT_MS : 0);
        if (_units.empty()) return _ended ? AVERROR_EOF : AVERROR(EAGAIN);
        _skip_if_behind();
        const AccessUnit& unit = _units.front();
        _arrival_ns = unit.arrival_ns;
        // A new source begins afresh: nothing of the last one's pictures is referred to.
        if (std::exchange(_flush_decoder, false)) avcodec_flush_buffers(_decoder);
        const int code = av_new_packet(packet, static_cast<int>(unit.bytes.size()));
        if (code < 0) return code;
        std::memcpy(packet->data, unit.bytes.data(), unit.bytes.size());
        packet->pts = _unwrap(unit.timestamp);
        packet->dts = AV_NOPTS_VALUE;
        // The decoder conceals what a damaged unit lacks; its picture is shown all the same.
        if (unit.damaged) packet->flags |= AV_PKT_FLAG_CORRUPT;
        _units.pop_front();
        return 0;
    }

    std::int64_t packet_arrival_ns() const override { return _arrival_ns; }

private:
    // Drops the units in front of the newest key picture waiting when the first came more than
    // BEHIND_NS ago; the decoder starts afresh from the key picture.
    void _skip_if_behind() {
        if (steady_ns() - _units.front().arrival_ns <= BEHIND_NS) return;
        const VideoCodec codec = _session ? _session->video().codec : VideoCodec::H264;
        for (std::size_t i = _units.size(); i-- > 1;) {
            if (!holds_key_picture(_units[i], codec)) continue;
            _units.erase(_units.begin(), _units.begin() + static_cast<std::ptrdiff_t>(i));
            _flush_decoder = true;
            return;
        }
    }

    void _receive(int longest_wait_ms) {
        if (_ended || !_session) return;
        std::vector<AccessUnit> done;
        try {
            // Waits for packets, but not past the time the depacketiser gives up on a lost one.
            int wait_ms = longest_wait_ms;
            if (const std::optional<std::int64_t> due = _depacketizer.deadline()) {
                const std::int64_t left_ns = *due - steady_ns();
                wait_ms = static_cast<int>(
                    std::clamp<std::int64_t>((left_ns + 999'999) / 1'000'000, 0, longest_wait_ms));
            }
            const auto result = _session->read(wait_ms, [&](const std::uint8_t* data, std::size_t size) {
                if (_session->stream_changes() != _changes_seen) _source_changed(done);
                _depacketizer.push(data, size, _session->packet_received_ns(), done);
            });
            if (result == rtsp_client::RtspSession::ReadResult::Ended) _ended = true;
            _depacketizer.expire(steady_ns(), done);
            _refused.store(_session->refused(), std::memory_order_relaxed);
            _note_refused();
        } catch (const std::exception&) {
            _ended = true;
        }
        for (AccessUnit& unit : done) {
            if (_key_wait_until) {
                const bool key =
                    holds_key_picture(unit, _session ? _session->video().codec : VideoCodec::H264);
                if (!key && steady_ns() < *_key_wait_until) continue;
                _key_wait_until.reset();
                _flush_decoder = true;
                // The answer's parameter sets first: where the source sends its own with its key
                // picture, those come after them and hold.
                if (_session) {
                    const std::vector<std::uint8_t>& sets = _session->video().parameter_sets;
                    unit.bytes.insert(unit.bytes.begin(), sets.begin(), sets.end());
                }
            }
            _units.push_back(std::move(unit));
        }
    }

    // The session's stream went to another source: the last one's open unit and the units not yet
    // decoded go, and the new one is decoded from its first key picture.
    void _source_changed(std::vector<AccessUnit>& done) {
        _changes_seen = _session->stream_changes();
        done.clear();
        _units.clear();
        _depacketizer = RtpDepacketizer(_session->video().codec, _session->video().payload_type);
        _key_wait_until = steady_ns() + KEY_WAIT_NS;
    }

    void _note_refused() {
        const std::int64_t now = steady_ns();
        // A stream refused is told at once, other datagrams at most every interval.
        if (now < _next_notice_ns && !_session->refused_new_stream()) return;
        const std::vector<RtpSourceFilter::Refused> refused = _session->take_refused();
        if (refused.empty()) return;
        _next_notice_ns = now + REFUSED_NOTICE_INTERVAL_NS;
        std::vector<InputNotice> notices = refused_notices(*_session, refused);
        std::lock_guard guard(_notices_lock);
        _notices.insert(_notices.end(), notices.begin(), notices.end());
    }

    // RTP's 32-bit timestamps as a rising 64-bit count.
    std::int64_t _unwrap(std::uint32_t timestamp) {
        if (!_last_timestamp) {
            _timestamp_base = 0;
        } else {
            _timestamp_base += static_cast<std::int32_t>(timestamp - *_last_timestamp);
        }
        _last_timestamp = timestamp;
        return _timestamp_base;
    }

    std::unique_ptr<rtsp_client::RtspSession> _session;
    AVCodecContext* _decoder;
    RtpDepacketizer _depacketizer;
    std::deque<AccessUnit> _units;
    bool _ended = false;
    std::optional<std::uint32_t> _last_timestamp;
    std::int64_t _timestamp_base = 0;
    int _changes_seen = 0;
    std::optional<std::int64_t> _key_wait_until;  // after a change of source, until its key picture
    bool _flush_decoder = false;
    std::int64_t _arrival_ns = 0;           // of the unit read_packet() gave last
    std::int64_t _next_notice_ns = 0;       // decode thread only
    std::atomic<std::int64_t> _refused{0};  // the session's count, read from any thread
    std::mutex _notices_lock;               // guards _notices
    std::vector<InputNotice> _notices;
};

std::string transport_of(const OpenOptions& options) {
    for (const auto& [key, value] : options.format) {
        if (key == "rtsp_transport") return value;
    }
    return "udp";
}

}  // namespace

std::unique_ptr<Input> open_own_rtsp(const std::string& url, const OpenOptions& options,
                                     std::vector<std::string>& unused_decoder) {
    std::unique_ptr<rtsp_client::RtspSession> session;
    try {
        session = rtsp_client::RtspSession::open(url, transport_of(options), SESSION_TIMEOUT_SECS);
    } catch (const rtsp_client::NotHandled&) {
        return nullptr;
    }
    const rtsp_client::SdpVideo& video = session->video();
    std::unique_ptr<AVCodecParameters, ParametersFree> parameters(avcodec_parameters_alloc());
    if (!parameters) throw OpenError(ffmpeg_error_text(AVERROR(ENOMEM)));
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = video.codec == VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    if (!video.parameter_sets.empty()) {
        const std::size_t size = video.parameter_sets.size();
        parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata == nullptr) throw OpenError(ffmpeg_error_text(AVERROR(ENOMEM)));
        std::memcpy(parameters->extradata, video.parameter_sets.data(), size);
        parameters->extradata_size = static_cast<int>(size);
    }
    AVCodecContext* decoder =
        open_video_decoder(parameters.get(), RTP_VIDEO_TIME_BASE, options, unused_decoder);
    return std::make_unique<OwnRtspInput>(std::move(session), decoder);
}

}  // namespace spotwright::video::stream
