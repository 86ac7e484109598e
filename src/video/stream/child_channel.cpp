/*
 * Turns JSON control items into ControlMessage values for the worker loop and passes its texts,
 * events and pictures the other way. Parsing is lenient: missing or ill-typed parts take the
 * defaults of the kinds table instead of raising errors. The object borrows the ChildChannel,
 * which must outlive it, while a waker carries its own descriptor and may outlast both.
 */
#include "video/stream/child_channel.h"

#include <fcntl.h>

#include <memory>

#include "core/json.h"
#include "core/loose_values.h"
#include "core/video_source_kinds.h"
#include "video/stream/stream_channel.h"

namespace spotwright::video::stream {

namespace {

// A sub-record; an empty record when missing, empty or not a record.
core::Json record_of(const core::Json& record, std::string_view key) {
    const core::Json* value = core::member(record, key);
    if (value == nullptr || !value->is_object()) return core::Json::object();
    return *value;
}

// Null counts as missing and takes the default, but an empty string is a present value and stays
// empty. A number, such as a port stored as 9000, goes through display_text and lands as text.
std::string text_or(const core::Json& record, std::string_view key, std::string_view missing) {
    const core::Json* value = core::member(record, key);
    if (value == nullptr || value->is_null()) return std::string(missing);
    return core::display_text(*value);
}

// Where a worker setting lands in the message; nullptr for the truth value.
std::string* text_field(ControlMessage& message, core::WorkerSetting setting) {
    using core::WorkerSetting;
    // There is no default branch, so compiler switch warnings can point at a new setting. One left
    // out here would give nullptr and be read as a truth value into low_latency.
    switch (setting) {
        case WorkerSetting::RtspUrl:
            return &message.url;
        case WorkerSetting::RtspTransport:
            return &message.transport;
        case WorkerSetting::SrtHost:
            return &message.srt_host;
        case WorkerSetting::SrtPort:
            return &message.srt_port;
        case WorkerSetting::SrtMode:
            return &message.srt_mode;
        case WorkerSetting::SrtPassphrase:
            return &message.srt_passphrase;
        case WorkerSetting::NdiSource:
            return &message.ndi_source;
        case WorkerSetting::NdiClient:
            return &message.ndi_client;
        case WorkerSetting::NdiStream:
            return &message.ndi_stream;
        case WorkerSetting::NdiBandwidth:
            return &message.ndi_bandwidth;
        case WorkerSetting::RtspLowLatency:
            break;
    }
    return nullptr;
}

// Every kind's worker settings from its sub-record of `cfg`, as the kinds table names them.
void read_worker_settings(const core::Json& cfg, ControlMessage& message) {
    for (const core::VideoSourceKind& kind : core::video_source_kinds()) {
        const core::Json sub = record_of(cfg, kind.protocol);
        for (const core::WorkerKey& key : kind.worker_keys) {
            if (std::string* text = text_field(message, key.setting)) {
                *text = text_or(sub, key.key, key.missing);
            } else {
                // Only an absent key takes the table's default, which is true just when its text
                // is "true". A stored null goes to truthy, unlike in text_or, where it takes the
                // default.
                const core::Json* value = core::member(sub, key.key);
                message.low_latency = value == nullptr ? key.missing == "true" : core::truthy(*value);
            }
        }
    }
}

}  // namespace

// No value means there was no item. An item that is not a record or has an unknown cmd still gives
// a message, of the default kind, so the caller can tell the two apart.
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
        const core::Json* resume = core::member(*item, "resume_started_stream");
        message.resume_started_stream = resume != nullptr && core::truthy(*resume);
        // A config without a usable cfg still fills the settings, from the table's defaults.
        read_worker_settings(record_of(*item, "cfg"), message);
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
    // Without a descriptor the waker does nothing, and a wait ends by its time-out or another ring
    // of the bell.
    if (fd < 0) return [] {};
    auto bell = std::make_shared<worker::Bell>(worker::Bell::adopt(fd));
    return [bell] { bell->ring(); };
}

}  // namespace spotwright::video::stream
