#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"

#include <QStringListModel>
#include <QVariantMap>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/models/ndi_sources_model.h"
#include "ui/qml_shell/models/ptz_presets_model.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

QString norm_name(const core::Json& value) {
    return record_text(&value).trimmed();
}

QString zone_tab_text(const core::Json& zone, int position) {
    const core::Json* name = zone.is_object() ? zone.find("name") : nullptr;
    if (!name) return QStringLiteral("Feed %1").arg(position + 1);
    return name->is_null() ? QString() : QString::fromStdString(core::display_text(*name));
}

VideoFeedBridge::VideoFeedBridge(QObject* parent, VideoFeedBridgeServices services)
    : DialogBridge(parent),
      _services(with_program_services(std::move(services))),
      _ndi_installed(_services.ndi_is_available()),
      _zone_names(new QStringListModel(this)) {
    _ndi = new VideoFeedNdi(_source_parts(), _services.ndi_is_available, _services.discover_ndi_sources,
                            _services.monotonic_clock, this);
    _ptz = new VideoFeedPtz(
        _services.ptz_backend_factory, [this] { return _current_zone_id(); }, this);
    _cameras = new VideoFeedCameras(_source_parts(), _services.local_video_is_available,
                                    _services.list_local_video_devices, _services.camera_permission, this);
    connect(_ndi, &VideoFeedNdi::changed, this, &VideoFeedBridge::_ndiChanged);
    connect(_ndi, &VideoFeedNdi::searching_changed, this, &VideoFeedBridge::ndiSearchingChanged);
    connect(_ptz, &VideoFeedPtz::changed, this, &VideoFeedBridge::_ptzChanged);
    connect(_cameras, &VideoFeedCameras::changed, this, &VideoFeedBridge::_stateChanged);
    _cameras->refresh(false);
    _apply_preview_state();
}

VideoFeedSourceParts VideoFeedBridge::_source_parts() {
    return {_src, [this](const QString& text) { _set_source_error(text); }, [this] { _refresh_preview(); }};
}

QVariant VideoFeedBridge::zonesModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_zone_names));
}

QVariant VideoFeedBridge::ndiSourcesModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_ndi->model()));
}

QVariant VideoFeedBridge::ptzPresetsModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_ptz->presets_model()));
}

int VideoFeedBridge::currentZoneIndex() const {
    return hasZones() ? _current_idx : -1;
}

QVariant VideoFeedBridge::zoneTabs() const {
    QVariantList tabs;
    int i = 0;
    for (const core::Json& zone : _zones.as_array())
        tabs.append(QVariantMap{{QStringLiteral("text"), zone_tab_text(zone, i++)}});
    return tabs;
}

void VideoFeedBridge::_set_source_error(const QString& text) {
    const QString masked = mask_source_secrets(text);
    if (masked == _source_error_text) return;
    _source_error_text = masked;
    emit _stateChanged();
    // The preview's words follow: a failed connection is not asked to be configured.
    if (!_loading) _apply_preview_state();
}

void VideoFeedBridge::_set_preview_text(const QString& text) {
    // Every frame empties the text: that path stays free of the masking's pattern search.
    const QString masked = text.isEmpty() ? QString() : mask_source_secrets(text);
    if (masked == _preview_text) return;
    _preview_text = masked;
    emit _previewChanged();
}

}  // namespace spotwright::ui::qml_shell
