// The lines painted in place of video: what is still to set up, the receiver's status, or a summary
// of the configured source.
#include <optional>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/video_source_kinds.h"
#include "ui_widgets/feed_widget.h"
#include "video/url_masking.h"

namespace spotwright::ui_widgets {

namespace {

const core::Json EMPTY_RECORD = core::Json::object();

// The sub-record of one source kind; anything but a record reads as a record without keys.
const core::Json& sub_record(const core::Json& cfg, std::string_view key) {
    const core::Json* sub = cfg.find(key);
    return sub && sub->is_object() ? *sub : EMPTY_RECORD;
}

// A text value, stripped. An absent or null value gives `fallback`, and so does any empty value
// (false, 0, "") when `empty_gives_fallback` is set; the fallback is stripped like any text.
QString text_value(const core::Json& record, std::string_view key, std::string_view fallback = "",
                   bool empty_gives_fallback = false) {
    const core::Json* value = record.find(key);
    if (!value || value->is_null() || (empty_gives_fallback && !core::truthy(*value)))
        return QString::fromStdString(core::strip_text(fallback));
    return QString::fromStdString(core::strip_text(core::display_text(*value)));
}

QString on_off(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// What a kind's preview says in place of video: the hint while its sub-record names no source yet
// (none when it needs none), and the summary of the source it names, above the flip line.
struct KindLines {
    std::string_view protocol;
    std::optional<QString> (*setup_hint)(const core::Json& sub);
    QStringList (*summary)(const core::Json& sub);
};

std::optional<QString> ndi_hint(const core::Json& ndi) {
    if (text_value(ndi, "source_name").isEmpty() || text_value(ndi, "stream_name").isEmpty())
        return QStringLiteral("Select NDI source and stream.");
    return std::nullopt;
}

QStringList ndi_summary(const core::Json& ndi) {
    QString bandwidth = text_value(ndi, "bandwidth", "high").toLower();
    if (bandwidth.isEmpty()) bandwidth = QStringLiteral("high");
    return {QStringLiteral("NDI Source: ") + text_value(ndi, "source_name"),
            QStringLiteral("Stream: %1 | Bandwidth: %2").arg(text_value(ndi, "stream_name"), bandwidth)};
}

std::optional<QString> rtsp_hint(const core::Json& rtsp) {
    if (text_value(rtsp, "url").isEmpty()) return QStringLiteral("Enter RTSP URL.");
    return std::nullopt;
}

QStringList rtsp_summary(const core::Json& rtsp) {
    return {QStringLiteral("RTSP: ") + video::strip_url_password(text_value(rtsp, "url"))};
}

std::optional<QString> no_hint(const core::Json&) {
    return std::nullopt;
}

QStringList srt_summary(const core::Json& srt) {
    const QString port = text_value(srt, "port", "9000", true);
    const QString mode = text_value(srt, "mode", "caller");
    const QString address =
        mode == u"listener" ? QStringLiteral("0.0.0.0:") + port : text_value(srt, "host") + u':' + port;
    return {QStringLiteral("SRT (%1): %2").arg(mode, address)};
}

std::optional<QString> camera_hint(const core::Json& camera) {
    if (text_value(camera, "device_id", "", true).isEmpty() && text_value(camera, "name", "", true).isEmpty())
        return QStringLiteral("Select local video device.");
    return std::nullopt;
}

QStringList camera_summary(const core::Json& camera) {
    const QString name = text_value(camera, "name", "", true);
    return {QStringLiteral("Device: ") + (name.isEmpty() ? QStringLiteral("Local video input") : name)};
}

const KindLines KIND_LINES[] = {
    {core::VIDEO_KIND_NDI, &ndi_hint, &ndi_summary},
    {core::VIDEO_KIND_RTSP, &rtsp_hint, &rtsp_summary},
    {core::VIDEO_KIND_SRT, &no_hint, &srt_summary},
    {core::VIDEO_KIND_CAMERA, &camera_hint, &camera_summary},
};

const KindLines* lines_of(const core::VideoSourceKind& kind) {
    for (const KindLines& lines : KIND_LINES)
        if (lines.protocol == kind.protocol) return &lines;
    return nullptr;
}

}  // namespace

QStringList VideoFeedPreviewWidget::_status_lines() const {
    if (_remote_mode)
        return {_remote_status.isEmpty() ? QStringLiteral("Waiting for remote video stream...")
                                         : _remote_status};
    if (_cfg.size() == 0) return {QStringLiteral("No video feed configured.")};

    const QString proto = _active_proto();
    const core::VideoSourceKind* kind = core::find_video_source_kind(proto);
    const KindLines* lines = kind != nullptr ? lines_of(*kind) : nullptr;
    if (lines == nullptr)
        return {QStringLiteral("Protocol: ") + (proto.isEmpty() ? QStringLiteral("none") : proto),
                QStringLiteral("Not implemented yet.")};

    const core::Json& sub = sub_record(_cfg, kind->protocol);
    if (const std::optional<QString> hint = lines->setup_hint(sub)) return {*hint};
    // A source the operator connects waits for Connect while its record says it is off.
    const core::Json* enabled = sub.find("enabled");
    if (kind->operator_connects && enabled && !core::truthy(*enabled))
        return {core::video_kind_text(kind->headline_name) + QStringLiteral(" configured."),
                QStringLiteral("Click Connect to start preview.")};
    if (!_status.isEmpty()) return {_status};

    const auto [flip_h, flip_v] = _flip_flags();
    QStringList shown = lines->summary(sub);
    shown << QStringLiteral("Flip H: %1 | Flip V: %2").arg(on_off(flip_h), on_off(flip_v));
    return shown;
}

}  // namespace spotwright::ui_widgets
