#include "video/stream/child_channel.h"

#include <fcntl.h>

#include <memory>

#include "core/json.h"
#include "core/loose_values.h"
#include "video/stream/stream_channel.h"

namespace spotwright::video::stream {

namespace {

const core::Json* member(const core::Json& record, const char* key) {
    return record.is_object() ? record.find(key) : nullptr;
}

// A sub-record; an empty record when missing, empty or not a record.
core::Json record_of(const core::Json& record, const char* key) {
    const core::Json* value = member(record, key);
    if (value == nullptr || !value->is_object()) return core::Json::object();
    return *value;
}

std::string text_or(const core::Json& record, const char* key, const char* missing) {
    const core::Json* value = member(record, key);
    if (value == nullptr || value->is_null()) return missing;
    return core::display_text(*value);
}

bool truth_or(const core::Json& record, const char* key, bool missing) {
    const core::Json* value = member(record, key);
    return value == nullptr ? missing : core::truthy(*value);
}

}  // namespace

std::optional<ControlMessage> ChildWorkerChannel::take_control() {
    const std::optional<core::Json> item = _ch.control.control_messages().get_json();
    if (!item) return std::nullopt;
    ControlMessage message;
    if (!item->is_object()) return message;
    const std::string cmd = text_or(*item, "cmd", "");
    if (cmd == "stop") {
        message.kind = ControlMessage::Kind::Stop;
    } else if (cmd == "config") {
        message.kind = ControlMessage::Kind::Config;
        const core::Json cfg = record_of(*item, "cfg");
        const core::Json rtsp = record_of(cfg, "rtsp");
        message.url = text_or(rtsp, "url", "");
        message.transport = text_or(rtsp, "transport", "udp");
        message.low_latency = truth_or(rtsp, "low_latency", true);
        message.resume_started_stream = truth_or(*item, "resume_started_stream", false);
        const core::Json srt = record_of(cfg, "srt");
        message.srt_host = text_or(srt, "host", "");
        message.srt_port = text_or(srt, "port", "");
        message.srt_mode = text_or(srt, "mode", "caller");
        message.srt_passphrase = text_or(srt, "passphrase", "");
        const core::Json ndi = record_of(cfg, "ndi");
        message.ndi_source = text_or(ndi, "source_name", "");
        message.ndi_client = text_or(ndi, "client_name", "");
        message.ndi_stream = text_or(ndi, "stream_name", "");
        message.ndi_bandwidth = member(ndi, "bandwidth") != nullptr
                                    ? core::display_text(*member(ndi, "bandwidth"))
                                    : std::string("high");
    }
    return message;
}

void ChildWorkerChannel::put_text(const std::string& text) {
    qput(_ch.control, core::Json(text));
}

void ChildWorkerChannel::put_event(const std::string& kind, const std::string& message) {
    qevent(_ch.control, kind, message);
}

void ChildWorkerChannel::write_frame(const std::uint8_t* pixels, int w, int h, std::int64_t& seq,
                                     std::int64_t capture_ns) {
    worker::write_frame(_ch.frames, _ch.control, pixels, w, h, seq, capture_ns);
}

bool ChildWorkerChannel::write_frame_with(int w, int h, std::int64_t& seq, std::int64_t capture_ns,
                                          const std::function<bool(std::uint8_t*)>& fill) {
    return worker::write_frame_with(_ch.frames, _ch.control, w, h, seq, capture_ns, fill);
}

void ChildWorkerChannel::wait(double seconds) {
    _ch.control.worker_bell().wait(seconds);
}

std::function<void()> ChildWorkerChannel::waker() {
    // A descriptor of its own: the bell stays open for as long as any copy of the waker lives.
    const int fd = ::fcntl(_ch.control.worker_bell().fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return [] {};
    auto bell = std::make_shared<worker::Bell>(worker::Bell::adopt(fd));
    return [bell] { bell->ring(); };
}

}  // namespace spotwright::video::stream
