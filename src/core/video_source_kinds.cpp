/*
 * Describes each video source kind by one row of a constant table, joining small predicates, key
 * lists and texts that callers reach through a lookup by protocol. The predicates and
 * identity_text read sub-records through source_text, which turns missing and falsy values alike
 * into empty text. The rows hold spans over the constant arrays above them, so those arrays need
 * static storage. Nothing here changes after start-up, and the pointers, references and spans
 * handed out stay valid while the program runs.
 */
#include "core/video_source_kinds.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "core/loose_values.h"

namespace spotwright::core {

namespace {

// A value counts when its text, trimmed, is not empty.
bool counts(const Json& sub, std::string_view key) {
    // A number counts through its display text, but 0 is falsy, so an SRT port of 0 is the same as
    // none.
    return !source_text(sub, key).trimmed().isEmpty();
}

bool ndi_usable(const Json& sub) {
    return counts(sub, "source_name");
}

bool rtsp_usable(const Json& sub) {
    return counts(sub, "url");
}

// The SRT mode as a record gives it: "caller" when it names none.
QString srt_mode(const Json& sub) {
    // The default covers a missing key only. A mode that is present but null or empty gives empty
    // text, which srt_usable treats like any mode other than "listener": a host is needed.
    if (sub.find("mode") == nullptr) return QStringLiteral("caller");
    return source_text(sub, "mode").trimmed().toLower();
}

// A listener waits for the other side to connect, so a port is enough; other modes also need a
// host. " Listener " passes as "listener" because srt_mode trims and lower-cases it.
bool srt_usable(const Json& sub) {
    if (!counts(sub, "port")) return false;
    return srt_mode(sub) == QLatin1String("listener") || counts(sub, "host");
}

bool camera_usable(const Json& sub) {
    return counts(sub, "device_id") || counts(sub, "name");
}

// The checks run in order, so a record lacking both names is told about the source first. The
// stream is demanded here for saving, though ndi_usable does not ask for it.
const char* ndi_refusal(const Json& sub) {
    if (!counts(sub, "source_name")) return "Select an NDI source.";
    if (!counts(sub, "stream_name")) return "Select an NDI stream.";
    return nullptr;
}

// Looks at the `host` the operator fills in, whereas rtsp_usable looks at the `url` the stream is
// opened from.
const char* rtsp_refusal(const Json& sub) {
    return counts(sub, "host") ? nullptr : "Enter the camera IP address.";
}

const char* srt_refusal(const Json& sub) {
    // The page writes the mode it offers as it stands.
    if (source_text(sub, "mode") == QLatin1String("listener") || counts(sub, "host")) return nullptr;
    return "Enter the camera IP address for SRT.";
}

const char* camera_refusal(const Json& sub) {
    // Device ids and names are kept as the system gives them: untrimmed.
    if (!source_text(sub, "device_id").isEmpty() || !source_text(sub, "name").isEmpty()) return nullptr;
    return "Select a local video device.";
}

using Form = IdentityForm;

constexpr std::array<IdentityKey, 3> NDI_IDENTITY{
    {{"source_name", Form::Trimmed}, {"client_name", Form::Trimmed}, {"stream_name", Form::Trimmed}}};
constexpr std::array<IdentityKey, 1> RTSP_IDENTITY{{{"url", Form::Trimmed}}};
// The passphrase keeps its spaces and case, since a change in either makes it a different
// passphrase. The mode is lower-cased, so "Caller" and "caller" identify the same source.
constexpr std::array<IdentityKey, 4> SRT_IDENTITY{{{"host", Form::Trimmed},
                                                   {"port", Form::Trimmed},
                                                   {"mode", Form::TrimmedLower},
                                                   {"passphrase", Form::AsWritten}}};
constexpr std::array<IdentityKey, 2> CAMERA_IDENTITY{{{"device_id", Form::Trimmed}, {"name", Form::Trimmed}}};

constexpr std::array<std::string_view, 2> NDI_CLIENT_KEYS{"source_name", "stream_name"};
constexpr std::array<std::string_view, 3> RTSP_CLIENT_KEYS{"host", "port", "stream"};
// Leaves out the passphrase, which SRT_SECRETS also lists; a new secret key must be kept out of
// the client list in the same way.
constexpr std::array<std::string_view, 3> SRT_CLIENT_KEYS{"host", "port", "mode"};
constexpr std::array<std::string_view, 1> CAMERA_CLIENT_KEYS{"name"};

using Setting = WorkerSetting;

// The third field stands in for a missing or null value: a record without `bandwidth` gives the
// worker "high".
constexpr std::array<WorkerKey, 4> NDI_WORKER{{{"source_name", Setting::NdiSource, ""},
                                               {"client_name", Setting::NdiClient, ""},
                                               {"stream_name", Setting::NdiStream, ""},
                                               {"bandwidth", Setting::NdiBandwidth, "high"}}};
constexpr std::array<WorkerKey, 3> RTSP_WORKER{{{"url", Setting::RtspUrl, ""},
                                                {"transport", Setting::RtspTransport, "udp"},
                                                {"low_latency", Setting::RtspLowLatency, "true"}}};
constexpr std::array<WorkerKey, 4> SRT_WORKER{{{"host", Setting::SrtHost, ""},
                                               {"port", Setting::SrtPort, ""},
                                               {"mode", Setting::SrtMode, "caller"},
                                               {"passphrase", Setting::SrtPassphrase, ""}}};

// Names the separate password key only; credentials inside the URL are covered by the "url" given
// as `secret_url_key` in the RTSP row.
constexpr std::array<std::string_view, 1> RTSP_SECRETS{"password"};
constexpr std::array<std::string_view, 1> SRT_SECRETS{"passphrase"};

// The initialisers are positional, so their order must follow the fields of VideoSourceKind. A new
// field in the middle shifts the later ones in every row, and two neighbouring fields of one type
// could be swapped without a compile error.
const std::array<VideoSourceKind, 4> KINDS{{
    {VIDEO_KIND_NDI,
     &ndi_usable,
     NDI_IDENTITY,
     NDI_CLIENT_KEYS,
     {},
     {},
     false,
     {},
     false,
     &ndi_refusal,
     NDI_WORKER},
    {VIDEO_KIND_RTSP, &rtsp_usable, RTSP_IDENTITY, RTSP_CLIENT_KEYS, RTSP_SECRETS, "url", true, "RTSP", true,
     &rtsp_refusal, RTSP_WORKER},
    {VIDEO_KIND_SRT,
     &srt_usable,
     SRT_IDENTITY,
     SRT_CLIENT_KEYS,
     SRT_SECRETS,
     {},
     true,
     "SRT",
     false,
     &srt_refusal,
     SRT_WORKER},
    {VIDEO_KIND_CAMERA,
     &camera_usable,
     CAMERA_IDENTITY,
     CAMERA_CLIENT_KEYS,
     {},
     {},
     false,
     {},
     false,
     &camera_refusal,
     {}},
}};

}  // namespace

std::span<const VideoSourceKind> video_source_kinds() {
    return KINDS;
}

// The comparison is exact, so "NDI" or " ndi" finds nothing. The pointer refers to the table's own
// row, not to a copy.
const VideoSourceKind* find_video_source_kind(std::string_view protocol) {
    const auto it = std::find_if(KINDS.begin(), KINDS.end(),
                                 [&](const VideoSourceKind& kind) { return kind.protocol == protocol; });
    return it == KINDS.end() ? nullptr : &*it;
}

const VideoSourceKind* find_video_source_kind(const QString& protocol) {
    // The named string keeps the characters alive while the view is searched; the result points
    // into the table and does not depend on it.
    const std::string text = protocol.toStdString();
    return find_video_source_kind(std::string_view(text));
}

// For protocols known to be in the table. Text taken from a record belongs in
// find_video_source_kind, which answers nullptr instead of throwing.
const VideoSourceKind& video_source_kind(std::string_view protocol) {
    const VideoSourceKind* kind = find_video_source_kind(protocol);
    if (kind == nullptr) throw std::out_of_range("No video source kind '" + std::string(protocol) + "'");
    return *kind;
}

QString source_text(const Json& record, std::string_view key) {
    // A record that is not an object reads as one without the key, so callers need not check its
    // type first.
    const Json* value = record.is_object() ? record.find(key) : nullptr;
    if (value == nullptr || !truthy(*value)) return QString();
    return QString::fromStdString(display_text(*value));
}

// With a mode of " Caller " the result is "caller", while a passphrase of " ab " keeps both
// spaces.
QString identity_text(const Json& sub, const IdentityKey& key) {
    switch (key.form) {
        case IdentityForm::Trimmed:
            return source_text(sub, key.key).trimmed();
        case IdentityForm::TrimmedLower:
            return source_text(sub, key.key).trimmed().toLower();
        case IdentityForm::AsWritten:
            break;
    }
    return source_text(sub, key.key);
}

}  // namespace spotwright::core
