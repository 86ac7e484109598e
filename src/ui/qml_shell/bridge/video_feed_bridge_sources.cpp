// The current zone's source drafts on the video feed page: loading a stored record into them and
// the protocol switch. NDI discovery, the local camera list and the PTZ connection hook in here.
#include "core/log.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"
#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_bridge");

}  // namespace

void VideoFeedBridge::_apply_config(const core::Json& cfg) {
    const ReadReport report = source_from_cfg(cfg, _src, _ptz);
    const std::string zone_id = _current_zone_id().toStdString();
    for (const std::string& key : report.malformed)
        LOG.log_once(
            core::log::Level::Warning, "sub_record:" + zone_id,
            "Zone " + zone_id + " has a '" + key + "' setting that is no record; it is read as empty");
    _apply_ptz_config(cfg);
    if (_preview_item) {
        _preview_item->setFlipH(_src.flip_h);
        _preview_item->setFlipV(_src.flip_v);
    }
    emit _stateChanged();
    emit _ptzChanged();
    // The NDI selection is part of what was loaded, so its views re-read it too.
    emit _ndiChanged();
    _apply_preview_state();
}

void VideoFeedBridge::setProtocol(const QString& value) {
    const QString protocol = value.trimmed().toLower();
    if (protocol != QLatin1String("ndi") && protocol != QLatin1String("rtsp") &&
        protocol != QLatin1String("srt") && protocol != QLatin1String("camera"))
        return;
    if (protocol == _src.protocol) return;
    if (_src.clear_protocol_draft(_src.protocol) && _src.protocol == QLatin1String("ndi")) emit _ndiChanged();
    _src.protocol = protocol;
    _clear_source_error();
    if (protocol == QLatin1String("camera")) _refresh_camera_devices(true);
    emit _stateChanged();
    if (protocol == QLatin1String("ndi") && !_loading) _maybe_refresh_ndi();
    _refresh_preview();
}

// NDI discovery and the local camera list are not wired to the page yet: the page starts no
// discovery and lists no camera.
void VideoFeedBridge::_maybe_refresh_ndi(double) {}
void VideoFeedBridge::_refresh_camera_devices(bool) {}

// The PTZ connection of a loaded zone is not wired to the page yet: loading reads the drafts only.
void VideoFeedBridge::_apply_ptz_config(const core::Json&) {}
void VideoFeedBridge::_cache_ptz_session() {}
void VideoFeedBridge::_on_ptz_status_changed(const QString&) {}
void VideoFeedBridge::_on_ptz_connected_changed(bool) {}
void VideoFeedBridge::_on_ptz_presets_changed(const QVariantList&) {}

}  // namespace spotwright::ui::qml_shell
