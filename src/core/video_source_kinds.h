// The kinds of video source a zone's `video_feed` record may name ("ndi", "rtsp", "srt",
// "camera"), each in one descriptor: when its sub-record names a usable source, which of its keys
// pick the source, which of them remote clients may see, which are secrets, how the receiver's
// failures name it and what the settings page says to a record it cannot save. Every reader of a
// `video_feed` record asks this table (the feed manager and its receiver factory, the page, the
// remote rules and the server state); the kinds' receivers and worker children are added to it
// above the kinds, in video/feeds/program_source_kinds.h. Plain data and pure functions.
#pragma once

#include <QString>
#include <span>
#include <string_view>

#include "core/json.h"

namespace spotwright::core {

// The `protocol` of each kind, which is also the key of its sub-record.
inline constexpr std::string_view VIDEO_KIND_NDI = "ndi";
inline constexpr std::string_view VIDEO_KIND_RTSP = "rtsp";
inline constexpr std::string_view VIDEO_KIND_SRT = "srt";
inline constexpr std::string_view VIDEO_KIND_CAMERA = "camera";

// How a key's text enters a source's identity.
enum class IdentityForm {
    Trimmed,       // its text without surrounding white space
    TrimmedLower,  // the same, lower-cased
    AsWritten,     // its text as it stands
};

struct IdentityKey {
    std::string_view key;
    IdentityForm form;
};

// A setting a kind's worker child is configured with, taken from the kind's sub-record.
enum class WorkerSetting {
    RtspUrl,
    RtspTransport,
    RtspLowLatency,  // a truth value; the others are texts
    SrtHost,
    SrtPort,
    SrtMode,
    SrtPassphrase,
    NdiSource,
    NdiClient,
    NdiStream,
    NdiBandwidth,
};

// A key of a kind's sub-record handed to its worker child as it stands (not trimmed or lower-cased),
// and what the worker takes when the record has no value there (no key, or null): a text, or for a
// truth value "true" or "false".
struct WorkerKey {
    std::string_view key;
    WorkerSetting setting;
    std::string_view missing;
};

struct VideoSourceKind {
    // The record's `protocol` and the key of the kind's sub-record.
    std::string_view protocol;
    // Whether the kind's sub-record (a record, possibly empty) names a usable source.
    bool (*usable)(const Json& sub);
    // The keys of the sub-record that pick the source, in the order the source signature takes
    // them; settings such as bandwidth or transport do not enter it.
    std::span<const IdentityKey> identity_keys;
    // The keys of the sub-record remote clients are sent; the others stay on the server.
    std::span<const std::string_view> client_keys;
    // The keys emptied wherever the record leaves for other machines.
    std::span<const std::string_view> secret_keys;
    // A key holding a URL whose user information ("user:password@") is a secret too, or empty.
    std::string_view secret_url_key;
    // The source runs only once the operator connects it (RTSP, SRT): the page previews the
    // record when its sub-record is `enabled`, and keeps it warm only while connected.
    bool operator_connects;
    // How the connection headlines of the receiver's failures name the stream ("RTSP", "SRT");
    // empty where they say "RTSP" for want of a name of their own.
    std::string_view headline_name;
    // The receiver tells its start as runtime events (start-up failures with their next try, the
    // connection, a session without a picture), each a finished message; its plain status texts
    // are not shown as the preview's text.
    bool reports_start_events;
    // What the settings page says to the kind's sub-record as the page writes it when it cannot be
    // saved ("Select an NDI source."), or nullptr when it can.
    const char* (*save_refusal)(const Json& sub);
    // The keys its worker child is configured with; none for a kind read in the program's own
    // process (the local camera).
    std::span<const WorkerKey> worker_keys;
};

// Every kind, in the order the page offers them.
std::span<const VideoSourceKind> video_source_kinds();
// The kind whose protocol is `protocol` exactly; nullptr for any other text.
const VideoSourceKind* find_video_source_kind(std::string_view protocol);
const VideoSourceKind* find_video_source_kind(const QString& protocol);
// The kind `protocol` names (a kind's constant); throws std::out_of_range for any other.
const VideoSourceKind& video_source_kind(std::string_view protocol);

// A kind's protocol (or any of its keys) as a QString.
inline QString video_kind_text(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The text of `record[key]` as the feed records are read: empty for a missing, null, empty,
// false or zero value, else its display text.
QString source_text(const Json& record, std::string_view key);
// The text of a source's identity key in the form it takes there.
QString identity_text(const Json& sub, const IdentityKey& key);

}  // namespace spotwright::core
