// The current zone's source drafts on the video feed page: loading a stored record into them, the
// protocol switch, the RTSP and SRT fields with their Connect states, and the flips. NDI discovery,
// the local camera list and the PTZ camera are objects of their own (video_feed_ndi.h,
// video_feed_cameras.h, video_feed_ptz.h).
#include "core/log/log.h"
#include "core/video_source_kinds.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_sources");

}  // namespace

void VideoFeedBridge::_apply_config(const core::Json& cfg) {
    const ReadReport report = source_from_cfg(cfg, _src, _ptz->drafts());
    const std::string zone_id = _current_zone_id().toStdString();
    for (const std::string& key : report.malformed)
        LOG.log_once(
            core::log::Level::Warning, "sub_record:" + zone_id,
            "Zone " + zone_id + " has a '" + key + "' setting that is no record; it is read as empty");
    // The drafts were read with the rest of the record; what is left is whether to connect.
    _ptz->follow_loaded_zone();
    _preview->follow_flips();
    emit _stateChanged();
    emit _ptzChanged();
    // The NDI selection is part of what was loaded, so its views re-read it too.
    emit _ndiChanged();
    _preview->apply_state();
}

void VideoFeedBridge::setProtocol(const QString& value) {
    const QString protocol = value.trimmed().toLower();
    if (core::find_video_source_kind(protocol) == nullptr) return;
    if (protocol == _src.protocol) return;
    if (_src.clear_protocol_draft(_src.protocol) &&
        _src.protocol == core::video_kind_text(core::VIDEO_KIND_NDI))
        emit _ndiChanged();
    _src.protocol = protocol;
    _clear_source_error();
    if (protocol == core::video_kind_text(core::VIDEO_KIND_CAMERA)) _cameras->refresh(true);
    emit _stateChanged();
    if (protocol == core::video_kind_text(core::VIDEO_KIND_NDI) && !_loading) _ndi->maybe_refresh();
    _refresh_preview();
}

void VideoFeedBridge::_set_source_field(QString& field, const QString& value) {
    field = value;
    _clear_source_error();
    emit _stateChanged();
    _refresh_preview();
}

void VideoFeedBridge::setRtspHost(const QString& value) {
    // A whole camera address pasted here fills every RTSP field; any other address with a scheme is
    // refused at once, saying what the field takes.
    if (value.contains(QLatin1String("://"))) {
        const std::optional<RtspAddress> address = parse_rtsp_url(value);
        if (!address) {
            _set_source_error(QString::fromLatin1(MSG_RTSP_HOST_ONLY));
            emit _stateChanged();
            return;
        }
        _src.rtsp_host = address->host;
        _src.rtsp_port = address->port;
        _src.rtsp_stream = address->stream;
        if (!address->user.isEmpty() || !address->password.isEmpty()) {
            _src.rtsp_user = address->user;
            _src.rtsp_password = address->password;
        }
        _clear_source_error();
        emit _stateChanged();
        _refresh_preview();
        return;
    }
    _set_source_field(_src.rtsp_host, value);
}
void VideoFeedBridge::setRtspPort(const QString& value) {
    _set_source_field(_src.rtsp_port, value);
}
void VideoFeedBridge::setRtspUser(const QString& value) {
    _set_source_field(_src.rtsp_user, value);
}
void VideoFeedBridge::setRtspPassword(const QString& value) {
    _set_source_field(_src.rtsp_password, value);
}
void VideoFeedBridge::setRtspStream(const QString& value) {
    _set_source_field(_src.rtsp_stream, value);
}
void VideoFeedBridge::setRtspTransport(const QString& value) {
    const QString transport = value.trimmed().toLower();
    if (transport != QLatin1String("auto") && transport != QLatin1String("udp") &&
        transport != QLatin1String("tcp"))
        return;
    _set_source_field(_src.rtsp_transport, transport);
}
void VideoFeedBridge::setRtspLowLatency(bool value) {
    _src.rtsp_low_latency = value;
    _clear_source_error();
    emit _stateChanged();
    _refresh_preview();
}
void VideoFeedBridge::setSrtHost(const QString& value) {
    _set_source_field(_src.srt_host, value);
}
void VideoFeedBridge::setSrtPort(const QString& value) {
    _set_source_field(_src.srt_port, value);
}
void VideoFeedBridge::setSrtPassphrase(const QString& value) {
    _set_source_field(_src.srt_passphrase, value);
}

void VideoFeedBridge::setSrtMode(const QString& value) {
    const QString mode = value.trimmed().toLower();
    const bool known = mode == QLatin1String("caller") || mode == QLatin1String("listener") ||
                       mode == QLatin1String("rendezvous");
    _set_source_field(_src.srt_mode, known ? mode : QStringLiteral("caller"));
}

void VideoFeedBridge::_set_stream_connected(bool& connected, bool value) {
    _clear_source_error();
    connected = value;
    emit _stateChanged();
    _refresh_preview();
}

void VideoFeedBridge::connectRtsp() {
    if (_src.rtsp_host.trimmed().isEmpty()) {
        _set_source_error(QStringLiteral("Enter the RTSP camera IP first."));
        return;
    }
    // Every accepted press changes the preview record, so the receiver drops a latched failure
    // and tries again even when the URL is the same.
    ++_src.rtsp_connect_generation;
    _set_stream_connected(_src.rtsp_connected, true);
}

void VideoFeedBridge::disconnectRtsp() {
    _set_stream_connected(_src.rtsp_connected, false);
}
void VideoFeedBridge::connectSrt() {
    _set_stream_connected(_src.srt_connected, true);
}
void VideoFeedBridge::disconnectSrt() {
    _set_stream_connected(_src.srt_connected, false);
}

// The preview item mirrors the picture itself: no refresh, and the error stays.
void VideoFeedBridge::setFlipH(bool value) {
    _src.flip_h = value;
    _preview->follow_flips();
    emit _stateChanged();
}

void VideoFeedBridge::setFlipV(bool value) {
    _src.flip_v = value;
    _preview->follow_flips();
    emit _stateChanged();
}

}  // namespace spotwright::ui::qml_shell
