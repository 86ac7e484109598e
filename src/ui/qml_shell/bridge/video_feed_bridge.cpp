/*
 * Supplies the video feed page with its models, indexes and state texts. The constructor fills the
 * services the caller left empty, creates the models and the PTZ controller as children of the
 * bridge and connects the controller's signals. The index getters for NDI and cameras search the
 * current rows for the names in the drafts on each read, so they follow a changed list without an
 * index to keep in step. The text setters mask secrets, stop when nothing changed, and only then
 * store the text and emit.
 */
#include "ui/qml_shell/bridge/video_feed_bridge.h"

#include <QStringListModel>
#include <QThread>
#include <QVariantMap>
#include <chrono>

#include "core/log.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/models/ndi_sources_model.h"
#include "ui/qml_shell/models/ptz_presets_model.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

QString norm_name(const core::Json& value) {
    return record_text(&value).trimmed();
}

// Only a missing `name` key, or a zone that is no record, gets the numbered text: position 2 gives
// "Feed 3". A name that is present but null gives an empty text.
QString zone_tab_text(const core::Json& zone, int position) {
    const core::Json* name = zone.is_object() ? zone.find("name") : nullptr;
    if (!name) return QStringLiteral("Feed %1").arg(position + 1);
    return name->is_null() ? QString() : QString::fromStdString(core::display_text(*name));
}

// Only empty members are filled, so a caller can replace some services and keep the program's own
// for the rest. `ptz_backend_factory` gets no default here and reaches the PTZ controller as
// given.
VideoFeedBridgeServices with_program_services(VideoFeedBridgeServices s) {
    if (!s.ndi_is_available) s.ndi_is_available = [] { return video::ndi::ndi_is_available(); };
    if (!s.discover_ndi_sources)
        s.discover_ndi_sources = [](int timeout_ms, const std::function<bool()>& cancel_cb) {
            return video::ndi::discover_ndi_sources(timeout_ms, cancel_cb);
        };
    if (!s.local_video_is_available)
        s.local_video_is_available = [] { return video::local_video_is_available(); };
    if (!s.list_local_video_devices)
        s.list_local_video_devices = [] { return video::list_local_video_devices(); };
    if (!s.camera_permission) s.camera_permission = make_program_camera_permission_port();
    // A steady clock does not jump when the system time is set. It counts seconds from an
    // arbitrary start, so only differences between two readings mean anything.
    if (!s.monotonic_clock)
        s.monotonic_clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    return s;
}

// The PTZ controller is built from `_services`, so that member has to be declared before
// `_ptz_controller`: members are initialised in the order of their declaration, not of this list.
VideoFeedBridge::VideoFeedBridge(QObject* parent, VideoFeedBridgeServices services)
    : DialogBridge(parent),
      _services(with_program_services(std::move(services))),
      _ndi_model(new NdiSourcesModel(this)),
      _ptz_presets_model(new PtzPresetsModel(this)),
      _zone_names(new QStringListModel(this)),
      _ptz_controller(new video::ptz::PtzController(this, _services.ptz_backend_factory)) {
    connect(_ptz_controller, &video::ptz::PtzController::status_changed, this,
            &VideoFeedBridge::_on_ptz_status_changed);
    connect(_ptz_controller, &video::ptz::PtzController::connected_changed, this,
            &VideoFeedBridge::_on_ptz_connected_changed);
    connect(_ptz_controller, &video::ptz::PtzController::presets_changed, this,
            &VideoFeedBridge::_on_ptz_presets_changed);
    _refresh_camera_devices(false);
    _apply_preview_state();
}

// This body runs before QObject deletes the children, so the models still exist while the
// discovery is stopped.
VideoFeedBridge::~VideoFeedBridge() {
    // A discovery still running must not outlive the page's models unnoticed.
    _stop_discover_thread();
}

// Handing it out as a plain QObject pointer lets QML bind to it without knowing the concrete type.
// The bridge stays the owner.
QVariant VideoFeedBridge::zonesModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_zone_names));
}

QVariant VideoFeedBridge::ndiSourcesModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_ndi_model));
}

QVariant VideoFeedBridge::ptzPresetsModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_ptz_presets_model));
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

QVariant VideoFeedBridge::ndiClients() const {
    return _ndi_model->client_names();
}

// Lists the selected client's streams in the row order that currentNdiStreamIndex searches, so its
// index fits this list.
QVariant VideoFeedBridge::ndiStreams() const {
    QStringList names;
    for (const auto& row : _ndi_model->streams_for_client(_src.ndi_client)) names.append(row.stream_name);
    return names;
}

int VideoFeedBridge::currentNdiClientIndex() const {
    return static_cast<int>(_ndi_model->client_names().indexOf(_src.ndi_client));
}

int VideoFeedBridge::currentNdiStreamIndex() const {
    const auto rows = _ndi_model->streams_for_client(_src.ndi_client);
    // Either name is enough and the first matching row wins; the result counts within the client's
    // rows, not the whole model.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].source_name == _src.ndi_source_name || rows[i].stream_name == _src.ndi_stream_name)
            return static_cast<int>(i);
    return -1;
}

int VideoFeedBridge::currentDeviceIndex() const {
    for (int i = 0; i < _camera_devices.size(); ++i) {
        const QVariantMap device = _camera_devices[i].toMap();
        if (device.value(QStringLiteral("device_id")).toString() == _src.camera_device_id ||
            device.value(QStringLiteral("name")).toString() == _src.camera_device_name)
            return i;
    }
    return -1;
}

QVariant VideoFeedBridge::ptzPresetNames() const {
    return _ptz_presets_model->names();
}

void VideoFeedBridge::_set_source_error(const QString& text) {
    const QString masked = mask_source_secrets(text);
    // The masked texts are compared, so two errors that differ only in a masked part count as the
    // same and emit nothing.
    if (masked == _source_error_text) return;
    _source_error_text = masked;
    emit _stateChanged();
    // The preview's words follow: a failed connection is not asked to be configured.
    if (!_loading) _apply_preview_state();
}

void VideoFeedBridge::_set_preview_text(const QString& text) {
    // Every frame empties the text: that path stays free of the masking's pattern search.
    const QString masked = text.isEmpty() ? QString() : mask_source_secrets(text);
    // Once the text is empty, further frames end here without a signal.
    if (masked == _preview_text) return;
    _preview_text = masked;
    emit _previewChanged();
}

void VideoFeedBridge::_set_ptz_error(const QString& text) {
    const QString masked = mask_source_secrets(text);
    if (masked == _ptz_error_text) return;
    _ptz_error_text = masked;
    emit _ptzChanged();
}

// `presets` must not be `_ptz_presets` itself, which is cleared before the entries are read.
void VideoFeedBridge::_set_ptz_visible_state(bool connected, const QVariantList& presets) {
    _ptz_connected = connected;
    _ptz_presets.clear();
    // Entries that are not maps are dropped, so the model and the index below count only what is
    // kept: two maps and a number leave two presets with index 0.
    for (const QVariant& entry : presets)
        if (entry.typeId() == QMetaType::QVariantMap) _ptz_presets.append(entry);
    _ptz_presets_model->reset_presets(_ptz_presets);
    // The list, the model and the index are set before the signal, so a binding that reads them on
    // it sees one consistent state.
    _current_ptz_preset_index = _ptz_presets.isEmpty() ? -1 : 0;
    emit _ptzChanged();
}

// Forgets the warm and the pending session together, each zone id with its record, so no id is
// left beside another zone's settings. The controller and the presets on display are not touched.
void VideoFeedBridge::_clear_warm_ptz_session() {
    _warm_ptz_zone_id.clear();
    _ptz_pending_zone_id.clear();
    _warm_ptz_cfg = core::Json::object();
    _ptz_pending_cfg = core::Json::object();
    _warm_ptz_presets.clear();
}

}  // namespace spotwright::ui::qml_shell
