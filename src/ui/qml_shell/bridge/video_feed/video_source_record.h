// A zone's `video_feed` record and the settings page's drafts of it: the source drafts of the four
// protocols with the flips, the PTZ drafts, writing the record from them, reading a stored record
// into them, validating before a save, the RTSP URL, and the page's preview and warm decisions.
// Pure functions over plain values: no Qt object, no clock.
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "core/json.h"

namespace spotwright::ui::qml_shell {

// The user message of a draft that cannot be saved ("Select an NDI source.", ...).
class SourceValidationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* DEFAULT_RTSP_PORT = "554";
inline constexpr const char* DEFAULT_SRT_PORT = "9000";
inline constexpr int DEFAULT_ONVIF_PORT = 80;
inline constexpr double DEFAULT_PTZ_SPEED = 0.5;

struct PtzDrafts {
    QString host;  // as typed
    int port = 0;  // 0: none set (written as 80)
    QString user;
    QString password;
    double speed = DEFAULT_PTZ_SPEED;  // within 0.1..1.0
};

// The RTSP transport of a new RTSP feed: UDP, moving to TCP when the camera refuses it.
inline constexpr const char* NEW_RTSP_TRANSPORT = "auto";
// The transport a stored RTSP record that names none plays with, as its receiver reads it.
inline constexpr const char* STORED_RTSP_TRANSPORT = "udp";

struct SourceDrafts {
    QString protocol = QStringLiteral("ndi");  // "ndi", "rtsp", "srt" or "camera"
    QString ndi_client, ndi_source_name, ndi_stream_name;
    QString ndi_bandwidth = QStringLiteral("high");
    QString rtsp_host, rtsp_port = DEFAULT_RTSP_PORT, rtsp_user, rtsp_password, rtsp_stream;
    // The RTSP lower transport as stored ("auto", "udp", "tcp"; another stored text is kept as it
    // is) and whether the feed runs with low latency.
    QString rtsp_transport = NEW_RTSP_TRANSPORT;
    bool rtsp_low_latency = true;
    bool rtsp_connected = false;
    int rtsp_connect_generation = 0;
    QString srt_mode = QStringLiteral("caller");
    QString srt_host, srt_port = DEFAULT_SRT_PORT, srt_passphrase;
    bool srt_connected = false;
    QString camera_device_id, camera_device_name;
    bool flip_h = false, flip_v = false;
    // The record as it was read: the keys the page does not edit are written back from it, in their
    // order, after the page's own (a protocol's reset drops that protocol's).
    core::Json stored = core::Json::object();

    void reset_ndi();
    void reset_rtsp();
    void reset_srt();
    void reset_camera();
    // Resets the draft of that protocol (trimmed, any case); true when one was reset.
    bool clear_protocol_draft(const QString& protocol);
};

// "rtsp://" [user ":" password "@"] host ":" port ["/" stream]; empty when the trimmed host is.
// User and password are percent-encoded with nothing kept but the unreserved characters; an IPv6
// host (one holding ":") is written in brackets, as URLs need it.
QString compose_rtsp_url(const QString& host, const QString& port, const QString& user,
                         const QString& password, const QString& stream);
QString compose_rtsp_url(const SourceDrafts& drafts);

// The page's RTSP fields of a whole camera address.
struct RtspAddress {
    QString host;  // an IPv6 host without its brackets
    QString port;  // DEFAULT_RTSP_PORT when the address names none
    QString user;
    QString password;
    QString stream;  // the path after the first "/", with any query kept
};
// A text that is a whole "rtsp://" address (the scheme in any letter case) with a host, split into
// its fields, user and password percent-decoded; nullopt for any other text.
std::optional<RtspAddress> parse_rtsp_url(const QString& text);

// The `ptz` sub-record: backend, speed, onvif {host, port, username, password}.
core::Json ptz_to_cfg(const PtzDrafts& ptz);
// Reads the `ptz` entry of a whole `video_feed` record.
PtzDrafts ptz_from_cfg(const core::Json& video_feed);
// The move speed factor within 0.1..1.0: the upper bound first, so NaN gives 1.0.
double clamp_ptz_speed(double value);
// backend (trimmed, any case) is "onvif" and onvif.host is not blank.
bool ptz_backend_configured(const core::Json& ptz);

// The eight keys, in order, with all four protocol sub-records, each record followed by the keys of
// the stored one that the page does not write (the preview's own keys excepted).
core::Json source_to_cfg(const SourceDrafts& drafts, const PtzDrafts& ptz);

// What reading a record found besides the drafts.
struct ReadReport {
    // Names of sub-records that were present but no record; they were read as empty.
    std::vector<std::string> malformed;
};
// Loads a stored record (any value; a non-record counts as empty) into fresh drafts; never fails. An
// RTSP record that holds its camera only as a whole `url` (no `host`) is read from that address.
ReadReport source_from_cfg(const core::Json& cfg, SourceDrafts& drafts, PtzDrafts& ptz);

// The record when the selected protocol's source is complete; throws SourceValidationError.
core::Json validate_source(const SourceDrafts& drafts, const PtzDrafts& ptz);

// source_to_cfg with rtsp.enabled and rtsp._connect_generation (protocol "rtsp") or srt.enabled
// (protocol "srt") added: the variant the live preview runs.
core::Json draft_preview_cfg(const SourceDrafts& drafts, const PtzDrafts& ptz);
// `source_ready`, counting a record it refuses (a sub-record that is no record) as not ready.
bool source_is_ready(const core::Json& cfg);
// Whether the page previews this record: ready, and for RTSP and SRT also enabled.
bool preview_requested_for_cfg(const core::Json& cfg);
// Whether the page keeps this stored record running while another zone is edited: RTSP and SRT
// only when the operator connected them, NDI and camera whenever ready.
bool should_warm(const core::Json& cfg, bool connected);
// For the protocol of the drafts: the connect state (RTSP, SRT) or readiness.
bool is_source_connected(const SourceDrafts& drafts, const PtzDrafts& ptz);

// The text of a record value the way the page reads it: empty for a missing, null, false, zero or
// empty value.
QString record_text(const core::Json* value);
// The sub-record `key` of `record`, or an empty record when it is missing or no record.
core::Json sub_record(const core::Json& record, std::string_view key);
// A zone's "id" as text, read as record_text reads it ("" for a zone that is no record).
QString zone_id_of(const core::Json& zone);
// A copy of the zone's stored "video_feed" record; an empty record for no zone or none stored.
core::Json stored_feed_of(const core::Json* zone);

}  // namespace spotwright::ui::qml_shell
