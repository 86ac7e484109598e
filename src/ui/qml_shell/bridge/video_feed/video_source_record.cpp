/*
 * Converts between a stored `video_feed` record and the drafts the page edits, and answers from
 * either one whether a source can be saved, previewed or kept running. source_from_cfg starts from
 * fresh drafts, lets the reader of each DRAFT_KINDS entry fill its fields and keeps the record
 * itself in `stored`. source_to_cfg goes the other way: the writers of the same table build the
 * sub-records, and with_kept_keys adds what `stored` holds beyond them. validate_source and
 * draft_preview_cfg start from that written record, so a change in a writer reaches a save and the
 * preview alike.
 */
#include "ui/qml_shell/bridge/video_feed/video_source_record.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <array>

#include "core/loose_values.h"
#include "core/video_source_kinds.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::ui::qml_shell {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The two empty arrays exempt no reserved character and add none, so "p@ss:1" becomes "p%40ss%3A1"
// and cannot be taken for the URL's own separators. The result is plain ASCII, so reading it as
// Latin-1 loses nothing.
QString percent_encode(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), QByteArray()));
}

bool is_one_of(const QString& value, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return value == QLatin1String(w); });
}

// The text of record[key], or `fallback` for a value the page counts as absent.
QString text_or(const core::Json& record, std::string_view key, const QString& fallback = QString()) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    if (!value || !core::truthy(*value)) return fallback;
    return record_text(value);
}

bool truth_of(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value && core::truthy(*value);
}

// Only the live preview's record carries these; a stored record never does.
constexpr std::array PREVIEW_ONLY_KEYS{"enabled", "_connect_generation"};

// `written`, then every member of `stored` (a record or anything else) that it does not hold.
core::Json with_kept_keys(core::JsonObject written, const core::Json& stored) {
    if (!stored.is_object()) return written;
    for (const auto& [key, value] : stored.as_object()) {
        const bool preview_only =
            std::find(PREVIEW_ONLY_KEYS.begin(), PREVIEW_ONLY_KEYS.end(), key) != PREVIEW_ONLY_KEYS.end();
        // The page's value wins for a key both sides hold: {"host": "a"} over a stored {"host":
        // "b", "x": 1} gives {"host": "a", "x": 1}. The merge is shallow, so nested records have
        // to be merged by the caller first.
        if (!preview_only && !written.contains(key)) written.set(key, value);
    }
    return written;
}

// Each reset calls this, because with_kept_keys would otherwise write the old source's unedited
// keys back beside the emptied fields.
void forget_stored(core::Json& stored, const char* key) {
    if (stored.is_object()) stored.as_object().erase(key);
}

}  // namespace

QString record_text(const core::Json* value) {
    if (!value || !core::truthy(*value)) return {};
    return q(core::display_text(*value));
}

// The result is always an object, so callers such as read_rtsp use find and as_object on it
// without testing its type again.
core::Json sub_record(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    if (!value || !value->is_object()) return core::Json::object();
    return *value;
}

void SourceDrafts::reset_ndi() {
    forget_stored(stored, "ndi");
    ndi_client.clear();
    ndi_source_name.clear();
    ndi_stream_name.clear();
    ndi_bandwidth = QStringLiteral("high");
}

void SourceDrafts::reset_rtsp() {
    forget_stored(stored, "rtsp");
    // With the stored sub-record gone the feed counts as new, so the transport goes back to the
    // one for new feeds and not to STORED_RTSP_TRANSPORT.
    rtsp_transport = NEW_RTSP_TRANSPORT;
    rtsp_low_latency = true;
    rtsp_host.clear();
    rtsp_port = DEFAULT_RTSP_PORT;
    rtsp_user.clear();
    rtsp_password.clear();
    rtsp_stream.clear();
    rtsp_connected = false;
    rtsp_connect_generation = 0;
}

void SourceDrafts::reset_srt() {
    forget_stored(stored, "srt");
    srt_mode = QStringLiteral("caller");
    srt_host.clear();
    srt_port = DEFAULT_SRT_PORT;
    srt_passphrase.clear();
    srt_connected = false;
}

void SourceDrafts::reset_camera() {
    forget_stored(stored, "camera");
    camera_device_id.clear();
    camera_device_name.clear();
}

namespace {

core::Json json_text(const QString& text) {
    return core::Json(text.toStdString());
}

core::JsonObject write_ndi(const SourceDrafts& d) {
    return {{"source_name", json_text(d.ndi_source_name)},
            {"stream_name", json_text(d.ndi_stream_name)},
            {"client_name", json_text(d.ndi_client)},
            {"bandwidth", json_text(d.ndi_bandwidth)}};
}

// Host, port, user and stream are trimmed here, but the password is written as typed because
// spaces can be part of it. The `url` is derived from the same fields and is empty while the host
// is blank.
core::JsonObject write_rtsp(const SourceDrafts& d) {
    const QString port = d.rtsp_port.trimmed().isEmpty() ? QString(DEFAULT_RTSP_PORT) : d.rtsp_port.trimmed();
    return {{"url", json_text(compose_rtsp_url(d))},
            {"host", json_text(d.rtsp_host.trimmed())},
            {"port", json_text(port)},
            {"username", json_text(d.rtsp_user.trimmed())},
            {"password", json_text(d.rtsp_password)},
            {"stream", json_text(d.rtsp_stream.trimmed())},
            {"transport", json_text(d.rtsp_transport)},
            {"low_latency", d.rtsp_low_latency}};
}

core::JsonObject write_srt(const SourceDrafts& d) {
    const QString port = d.srt_port.trimmed().isEmpty() ? QString(DEFAULT_SRT_PORT) : d.srt_port.trimmed();
    return {{"host", json_text(d.srt_host.trimmed())},
            {"port", json_text(port)},
            {"mode", json_text(d.srt_mode)},
            {"passphrase", json_text(d.srt_passphrase)}};
}

// The index is written as -1 whatever was stored, and read_camera does not read it back: the
// device id and name carry the choice.
core::JsonObject write_camera(const SourceDrafts& d) {
    return {{"device_id", json_text(d.camera_device_id)},
            {"name", json_text(d.camera_device_name)},
            {"index", -1}};
}

void read_ndi(const core::Json& ndi, SourceDrafts& d) {
    d.ndi_client = text_or(ndi, "client_name");
    d.ndi_source_name = text_or(ndi, "source_name");
    d.ndi_stream_name = text_or(ndi, "stream_name");
    // Anything but "low" ends as "high": " LOW " gives "low", while "medium" or a missing value
    // gives "high".
    d.ndi_bandwidth =
        text_or(ndi, "bandwidth", QStringLiteral("high")).trimmed().toLower() == QLatin1String("low")
            ? QStringLiteral("low")
            : QStringLiteral("high");
}

// Needs drafts that are fresh and already hold the protocol: a missing transport or latency leaves
// the default in place, and the connect state below compares the protocol.
void read_rtsp(const core::Json& rtsp, SourceDrafts& d) {
    d.rtsp_host = text_or(rtsp, "host");
    d.rtsp_port = text_or(rtsp, "port", DEFAULT_RTSP_PORT);
    d.rtsp_user = text_or(rtsp, "username");
    d.rtsp_password = text_or(rtsp, "password");
    d.rtsp_stream = text_or(rtsp, "stream");
    // The separate fields win over `url`. Once the address is used it replaces the five fields
    // together, so a user or port stored beside a blank host does not mix with those of the
    // address.
    if (d.rtsp_host.trimmed().isEmpty()) {
        if (const auto address = parse_rtsp_url(text_or(rtsp, "url"))) {
            d.rtsp_host = address->host;
            d.rtsp_port = address->port;
            d.rtsp_user = address->user;
            d.rtsp_password = address->password;
            d.rtsp_stream = address->stream;
        }
    }
    // A record with an RTSP camera keeps the transport it plays with; without one the feed is new.
    const core::Json* transport = rtsp.find("transport");
    // For example {"transport": "tcp"} gives "tcp", {"host": "cam"} gives "udp", and an empty
    // record keeps the "auto" of fresh drafts.
    if (transport && transport->is_string() && !transport->as_string().empty())
        d.rtsp_transport = q(transport->as_string());
    else if (!rtsp.as_object().empty())
        d.rtsp_transport = STORED_RTSP_TRANSPORT;
    // A missing key keeps the default of true; only a key that is present can turn low latency
    // off, a null or 0 included.
    if (const core::Json* low_latency = rtsp.find("low_latency"))
        d.rtsp_low_latency = core::truthy(*low_latency);
    // The state is derived and not stored: a selected RTSP feed with a host loads as connected.
    // compose_rtsp_url serves as the test, being empty exactly when the trimmed host is.
    d.rtsp_connected =
        d.protocol == core::video_kind_text(core::VIDEO_KIND_RTSP) && !compose_rtsp_url(d).isEmpty();
    d.rtsp_connect_generation = 0;
}

void read_srt(const core::Json& srt, SourceDrafts& d) {
    const QString mode = text_or(srt, "mode", QStringLiteral("caller")).trimmed().toLower();
    d.srt_mode = is_one_of(mode, {"caller", "listener", "rendezvous"}) ? mode : QStringLiteral("caller");
    d.srt_host = text_or(srt, "host");
    d.srt_port = text_or(srt, "port", DEFAULT_SRT_PORT);
    d.srt_passphrase = text_or(srt, "passphrase");
    // A listener waits for the other side to call, so it counts as connected without a host; the
    // other two modes need one.
    d.srt_connected = d.protocol == core::video_kind_text(core::VIDEO_KIND_SRT) &&
                      (d.srt_mode == QLatin1String("listener") || !d.srt_host.trimmed().isEmpty());
}

void read_camera(const core::Json& camera, SourceDrafts& d) {
    d.camera_device_id = text_or(camera, "device_id");
    d.camera_device_name = text_or(camera, "name");
}

// The page's drafts of each source kind: the fields it edits, as the record's sub-record is written
// from them and read into them. One entry for each kind of core::video_source_kinds(), in its order,
// which is the order of the sub-records in the record the page writes.
struct DraftKind {
    std::string_view protocol;
    void (SourceDrafts::*reset)();
    core::JsonObject (*write)(const SourceDrafts&);
    void (*read)(const core::Json& sub, SourceDrafts&);
};

const std::array<DraftKind, 4> DRAFT_KINDS{{
    {core::VIDEO_KIND_NDI, &SourceDrafts::reset_ndi, &write_ndi, &read_ndi},
    {core::VIDEO_KIND_RTSP, &SourceDrafts::reset_rtsp, &write_rtsp, &read_rtsp},
    {core::VIDEO_KIND_SRT, &SourceDrafts::reset_srt, &write_srt, &read_srt},
    {core::VIDEO_KIND_CAMERA, &SourceDrafts::reset_camera, &write_camera, &read_camera},
}};

// The comparison is exact, so callers lower-case the name first. On a null result source_from_cfg
// falls back to "ndi" and clear_protocol_draft reports false.
const DraftKind* draft_kind(const QString& protocol) {
    for (const DraftKind& kind : DRAFT_KINDS)
        if (protocol == core::video_kind_text(kind.protocol)) return &kind;
    return nullptr;
}

}  // namespace

// An unknown name leaves the drafts as they are. The selected protocol and the flips stay even
// when a draft is reset.
bool SourceDrafts::clear_protocol_draft(const QString& name) {
    const DraftKind* kind = draft_kind(name.trimmed().toLower());
    if (kind == nullptr) return false;
    (this->*kind->reset)();
    return true;
}

QString compose_rtsp_url(const QString& host_text, const QString& port_text, const QString& user_text,
                         const QString& password, const QString& stream_text) {
    QString host = host_text.trimmed();
    if (host.isEmpty()) return {};
    // A host already in brackets is left alone, so typing "[::1]" or "::1" gives the same URL.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const QString user = user_text.trimmed();
    QString credentials;
    // A password without a user still has to be sent, so either one brings in the whole part: the
    // user "admin" alone gives "admin:@", the password "x" alone ":x@".
    if (!user.isEmpty() || !password.isEmpty())
        credentials = percent_encode(user) + QLatin1Char(':') + percent_encode(password) + QLatin1Char('@');
    QString port = port_text.trimmed();
    if (port.isEmpty()) port = DEFAULT_RTSP_PORT;
    const QString stream = stream_text.trimmed();
    // The stream goes in unencoded, matching parse_rtsp_url, which keeps it encoded. Encoding it
    // here would turn a "%20" into "%2520" and the "?" of a query into "%3F".
    const QString path = stream.isEmpty() ? QString() : QLatin1Char('/') + stream;
    return QStringLiteral("rtsp://") + credentials + host + QLatin1Char(':') + port + path;
}

QString compose_rtsp_url(const SourceDrafts& d) {
    return compose_rtsp_url(d.rtsp_host, d.rtsp_port, d.rtsp_user, d.rtsp_password, d.rtsp_stream);
}

std::optional<RtspAddress> parse_rtsp_url(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("rtsp://"), Qt::CaseInsensitive)) return std::nullopt;
    // Strict mode makes a malformed address invalid where the tolerant mode would try to correct
    // it, so such a text is refused and not altered.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    RtspAddress address;
    address.host = url.host(QUrl::FullyDecoded);
    // QUrl gives -1 when the address names no port; an explicit 0 takes the default as well.
    address.port = url.port() > 0 ? QString::number(url.port()) : QString(DEFAULT_RTSP_PORT);
    address.user = url.userName(QUrl::FullyDecoded);
    address.password = url.password(QUrl::FullyDecoded);
    QString stream = url.path(QUrl::FullyEncoded);
    if (stream.startsWith(QLatin1Char('/'))) stream.remove(0, 1);
    // QUrl splits the query from the path, so it is joined on again; cameras often select the
    // channel there. A fragment is dropped.
    if (url.hasQuery()) stream += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    address.stream = stream;
    return address;
}

core::Json ptz_to_cfg(const PtzDrafts& ptz) {
    const QString host = ptz.host.trimmed();
    core::JsonObject onvif{{"host", host.toStdString()},
                           {"port", ptz.port > 0 ? ptz.port : DEFAULT_ONVIF_PORT},
                           {"username", ptz.user.trimmed().toStdString()},
                           {"password", ptz.password.toStdString()}};
    // The drafts have no backend field: the host decides it. With a blank host the backend is
    // "none", but port, user and password are still written and so survive a reload.
    return core::JsonObject{{"backend", host.isEmpty() ? "none" : "onvif"},
                            {"speed", static_cast<double>(ptz.speed)},
                            {"onvif", std::move(onvif)}};
}

PtzDrafts ptz_from_cfg(const core::Json& video_feed) {
    const core::Json ptz = sub_record(video_feed, "ptz");
    const core::Json onvif = sub_record(ptz, "onvif");
    PtzDrafts d;
    d.host = text_or(onvif, "host");
    d.user = text_or(onvif, "username");
    d.password = text_or(onvif, "password");
    const core::Json* port = onvif.find("port");
    if (port && !q(core::display_text(*port)).trimmed().isEmpty()) {
        const auto value = core::loose_int(*port);
        // A value that loose_int cannot read, or one that is not positive or does not fit an int,
        // becomes 0, which ptz_to_cfg writes as 80. The upper bound keeps the cast lossless.
        d.port = value && *value > 0 && *value <= INT32_MAX ? static_cast<int>(*value) : 0;
    }
    const core::Json* speed = ptz.find("speed");
    const std::optional<double> s =
        speed ? core::loose_float(*speed) : std::optional<double>(DEFAULT_PTZ_SPEED);
    // A missing speed and one that cannot be read both give 0.5; a readable one is clamped, so 3
    // gives 1.0 and 0 gives 0.1.
    d.speed = clamp_ptz_speed(s ? *s : DEFAULT_PTZ_SPEED);
    return d;
}

double clamp_ptz_speed(double value) {
    // NaN fails the first comparison and so ends at the upper bound.
    const double upper = value < 1.0 ? value : 1.0;
    // Had the first test been `value > 1.0`, a NaN would stay in `upper` and this line would turn
    // it into 0.1.
    return upper > 0.1 ? upper : 0.1;
}

bool ptz_backend_configured(const core::Json& ptz) {
    const core::Json cfg = ptz.is_object() ? ptz : core::Json::object();
    if (text_or(cfg, "backend", QStringLiteral("none")).trimmed().toLower() != QLatin1String("onvif"))
        return false;
    return !text_or(sub_record(cfg, "onvif"), "host").trimmed().isEmpty();
}

core::Json source_to_cfg(const SourceDrafts& d, const PtzDrafts& ptz) {
    const core::Json& kept = d.stored;
    core::Json ptz_cfg = ptz_to_cfg(ptz);
    const core::Json kept_ptz = sub_record(kept, "ptz");
    // This has to come before the merge of `ptz` below: that one sees `onvif` as already written
    // and would skip the stored one with its extra keys.
    ptz_cfg["onvif"] = with_kept_keys(ptz_cfg.at("onvif").as_object(), sub_record(kept_ptz, "onvif"));
    core::JsonObject cfg{{"protocol", json_text(d.protocol)}};
    // The drafts of the unselected protocols are written too, so switching the protocol and saving
    // does not lose their settings.
    for (const DraftKind& kind : DRAFT_KINDS)
        cfg.set(kind.protocol, with_kept_keys(kind.write(d), sub_record(kept, kind.protocol)));
    cfg.set("flip_horizontal", d.flip_h);
    cfg.set("flip_vertical", d.flip_v);
    cfg.set("ptz", with_kept_keys(std::move(ptz_cfg.as_object()), kept_ptz));
    return with_kept_keys(std::move(cfg), kept);
}

ReadReport source_from_cfg(const core::Json& cfg_in, SourceDrafts& d, PtzDrafts& ptz) {
    ReadReport report;
    // This is a copy, so the drafts can be reset below even when `cfg_in` refers to their own
    // `stored`.
    const core::Json cfg = cfg_in.is_object() ? cfg_in : core::Json::object();
    auto sub = [&](std::string_view key) {
        const core::Json* value = cfg.find(key);
        // A null, false, zero or empty value passes for an absent sub-record and is not reported;
        // a text such as "x" is.
        if (value && !value->is_object() && core::truthy(*value)) report.malformed.emplace_back(key);
        return sub_record(cfg, key);
    };
    d = SourceDrafts{};
    const QString protocol = text_or(cfg, "protocol", QStringLiteral("ndi")).toLower();
    // The protocol has to be set before the readers run, since read_rtsp and read_srt derive their
    // connect state from it.
    d.protocol = draft_kind(protocol) != nullptr ? protocol : QStringLiteral("ndi");
    for (const DraftKind& kind : DRAFT_KINDS) kind.read(sub(kind.protocol), d);
    d.flip_h = truth_of(cfg, "flip_horizontal");
    d.flip_v = truth_of(cfg, "flip_vertical");
    // Called for its report alone: ptz_from_cfg takes the whole record and looks up `ptz` itself.
    sub("ptz");
    ptz = ptz_from_cfg(cfg);
    d.stored = cfg;
    return report;
}

// Only the selected protocol is checked, so half-filled drafts of another do not block a save. The
// check sees the written values, with fields trimmed and a blank port already replaced by its
// default.
core::Json validate_source(const SourceDrafts& d, const PtzDrafts& ptz) {
    core::Json cfg = source_to_cfg(d, ptz);
    const core::VideoSourceKind* kind = core::find_video_source_kind(d.protocol);
    if (kind == nullptr) throw SourceValidationError("Selected protocol is not implemented yet.");
    if (const char* refusal = kind->save_refusal(sub_record(cfg, kind->protocol)))
        throw SourceValidationError(refusal);
    return cfg;
}

// source_to_cfg never carries "enabled" over from the stored record, so it is set here from the
// drafts' connect state; preview_requested_for_cfg looks for it.
core::Json draft_preview_cfg(const SourceDrafts& d, const PtzDrafts& ptz) {
    core::Json cfg = source_to_cfg(d, ptz);
    if (d.protocol == core::video_kind_text(core::VIDEO_KIND_RTSP)) {
        core::Json& rtsp = cfg[core::VIDEO_KIND_RTSP];
        rtsp["enabled"] = d.rtsp_connected;
        rtsp["_connect_generation"] = d.rtsp_connect_generation;
    } else if (d.protocol == core::video_kind_text(core::VIDEO_KIND_SRT)) {
        cfg[core::VIDEO_KIND_SRT]["enabled"] = d.srt_connected;
    }
    return cfg;
}

// Only SourceSettingsError means "not ready"; another exception passes on to the caller.
bool source_is_ready(const core::Json& cfg) {
    try {
        return video::source_ready(cfg);
    } catch (const video::SourceSettingsError&) {
        return false;
    }
}

bool preview_requested_for_cfg(const core::Json& cfg) {
    if (!source_is_ready(cfg)) return false;
    const core::VideoSourceKind* kind = core::find_video_source_kind(video::protocol_from_cfg(cfg));
    if (kind == nullptr) return false;
    return !kind->operator_connects || truth_of(sub_record(cfg, kind->protocol), "enabled");
}

bool should_warm(const core::Json& cfg, bool connected) {
    const core::VideoSourceKind* kind =
        core::find_video_source_kind(text_or(cfg, "protocol").trimmed().toLower());
    // Here the caller's flag decides alone, since the records source_to_cfg writes hold no connect
    // state. Readiness is asked for the other kinds and for an unknown protocol.
    if (kind != nullptr && kind->operator_connects) return connected;
    return source_is_ready(cfg.is_object() ? cfg : core::Json::object());
}

bool is_source_connected(const SourceDrafts& d, const PtzDrafts& ptz) {
    if (d.protocol == core::video_kind_text(core::VIDEO_KIND_RTSP)) return d.rtsp_connected;
    if (d.protocol == core::video_kind_text(core::VIDEO_KIND_SRT)) return d.srt_connected;
    return source_is_ready(source_to_cfg(d, ptz));
}

// An id of 0 reads as no id, like a missing one.
QString zone_id_of(const core::Json& zone) {
    return record_text(zone.is_object() ? zone.find("id") : nullptr);
}

core::Json stored_feed_of(const core::Json* zone) {
    return zone ? sub_record(*zone, "video_feed") : core::Json::object();
}

}  // namespace spotwright::ui::qml_shell
