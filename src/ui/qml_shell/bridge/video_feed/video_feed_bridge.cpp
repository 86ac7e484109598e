/*
 * Builds the objects behind the video feed page and joins their signals to the notify signals that
 * QML listens to. The NDI and camera objects edit the bridge's own source drafts and report back
 * through callbacks for errors and preview refreshes, so drafts, preview and PTZ state meet here.
 * The order of construction matters, because those callbacks reach members that are set along the
 * way.
 */
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"

#include <QStringListModel>

#include "core/log/log.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/models/ndi_sources_model.h"
#include "ui/qml_shell/models/ptz_presets_model.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

// Members initialise in the order they are declared, so _services has to stay ahead of
// _ndi_installed, which calls a function from it; `services` itself is moved from by then.
VideoFeedBridge::VideoFeedBridge(QObject* parent, VideoFeedBridgeServices services)
    : DialogBridge(parent),
      _services(with_program_services(std::move(services))),
      _ndi_installed(_services.ndi_is_available()),
      _zones(new VideoFeedZoneList(this)) {
    connect(_zones, &VideoFeedZoneList::changed, this, &VideoFeedBridge::_zoneChanged);
    // Made ahead of the NDI and camera objects, whose error callback uses _preview. Its own draft
    // and connection callbacks read _ptz, which is still null here, so they may run only once that
    // is set.
    _preview = new VideoFeedPreview(
        {_src, _loading, [this] { return _current_zone_id(); }, [this] { return _draft_preview_cfg(); },
         [this] { return is_source_connected(); }, [this] { return hasZones(); }, _ndi_installed,
         _services.monotonic_clock},
        this);
    connect(_preview, &VideoFeedPreview::text_changed, this, &VideoFeedBridge::_previewChanged);
    connect(_preview, &VideoFeedPreview::state_changed, this, &VideoFeedBridge::_stateChanged);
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
    // hasChanges is worked out on reading from zones, source and PTZ drafts, so a change signal of
    // any of them must make QML read it again.
    for (const auto edited :
         {&VideoFeedBridge::_zoneChanged, &VideoFeedBridge::_stateChanged, &VideoFeedBridge::_ptzChanged})
        connect(this, edited, this, &VideoFeedBridge::_hasChangesChanged);
    // These two start the work and come last, when the objects and connections they may call on
    // exist.
    _cameras->refresh(false);
    _preview->apply_state();
}

VideoFeedSourceParts VideoFeedBridge::_source_parts() {
    return {_src, [this](const QString& text) { _set_source_error(text); }, [this] { _refresh_preview(); }};
}

// The property is CONSTANT, so QML keeps the first model it reads: change the model's rows, not
// the object. The cast stores it as a plain QObject pointer, a type QML takes without knowing the
// model's class.
QVariant VideoFeedBridge::zonesModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_zones->names_model()));
}

QVariant VideoFeedBridge::ndiSourcesModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_ndi->model()));
}

QVariant VideoFeedBridge::ptzPresetsModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_ptz->presets_model()));
}

}  // namespace spotwright::ui::qml_shell
