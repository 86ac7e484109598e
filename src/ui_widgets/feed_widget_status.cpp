// The lines painted in place of video: what is still to set up, the receiver's status, or a summary
// of the configured source.
#include "core/loose_values.h"
#include "core/text.h"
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

}  // namespace

QStringList VideoFeedPreviewWidget::_status_lines() const {
    if (_remote_mode)
        return {_remote_status.isEmpty() ? QStringLiteral("Waiting for remote video stream...")
                                         : _remote_status};
    if (_cfg.size() == 0) return {QStringLiteral("No video feed configured.")};

    const auto [flip_h, flip_v] = _flip_flags();
    const QString flips = QStringLiteral("Flip H: %1 | Flip V: %2").arg(on_off(flip_h), on_off(flip_v));
    const QString proto = _active_proto();

    if (proto == u"ndi") {
        const core::Json& ndi = sub_record(_cfg, "ndi");
        const QString source = text_value(ndi, "source_name");
        const QString stream = text_value(ndi, "stream_name");
        QString bandwidth = text_value(ndi, "bandwidth", "high").toLower();
        if (bandwidth.isEmpty()) bandwidth = QStringLiteral("high");
        if (source.isEmpty() || stream.isEmpty()) return {QStringLiteral("Select NDI source and stream.")};
        if (!_status.isEmpty()) return {_status};
        return {QStringLiteral("NDI Source: ") + source,
                QStringLiteral("Stream: %1 | Bandwidth: %2").arg(stream, bandwidth), flips};
    }
    if (proto == u"rtsp") {
        const core::Json& rtsp = sub_record(_cfg, "rtsp");
        const QString url = text_value(rtsp, "url");
        const core::Json* enabled = rtsp.find("enabled");
        if (url.isEmpty()) return {QStringLiteral("Enter RTSP URL.")};
        if (enabled && !core::truthy(*enabled))
            return {QStringLiteral("RTSP configured."), QStringLiteral("Click Connect to start preview.")};
        if (!_status.isEmpty()) return {_status};
        return {QStringLiteral("RTSP: ") + video::strip_url_password(url), flips};
    }
    if (proto == u"srt") {
        const core::Json& srt = sub_record(_cfg, "srt");
        const QString port = text_value(srt, "port", "9000", true);
        const QString mode = text_value(srt, "mode", "caller");
        const QString host = text_value(srt, "host");
        const core::Json* enabled = srt.find("enabled");
        if (enabled && !core::truthy(*enabled))
            return {QStringLiteral("SRT configured."), QStringLiteral("Click Connect to start preview.")};
        if (!_status.isEmpty()) return {_status};
        const QString address = mode == u"listener" ? QStringLiteral("0.0.0.0:") + port : host + u':' + port;
        return {QStringLiteral("SRT (%1): %2").arg(mode, address), flips};
    }
    if (proto == u"camera") {
        const core::Json& camera = sub_record(_cfg, "camera");
        const QString name = text_value(camera, "name", "", true);
        const bool has_camera = !text_value(camera, "device_id", "", true).isEmpty() || !name.isEmpty();
        if (!has_camera) return {QStringLiteral("Select local video device.")};
        if (!_status.isEmpty()) return {_status};
        return {QStringLiteral("Device: ") + (name.isEmpty() ? QStringLiteral("Local video input") : name),
                flips};
    }
    return {QStringLiteral("Protocol: ") + (proto.isEmpty() ? QStringLiteral("none") : proto),
            QStringLiteral("Not implemented yet.")};
}

}  // namespace spotwright::ui_widgets
