// What the video feed settings page binds to: the project's zones as tabs (add, rename, delete,
// switch), the current zone's source and PTZ drafts with a live preview, and Save and Cancel. While
// the page is shown it holds the feed manager under two ids: "dialog", the edit session of the
// current zone and the consumer of its preview, and "feed_setup", the consumer under which other
// configured zones stay running (the warm pool). Save hands the edited zones out through
// zones_saved; the page never writes the project itself.
//
// One class, its implementation split by concern: construction and getters (video_feed_bridge.cpp),
// zone list editing and dialogs (_zones), zone loading, warm pool and edit session (_runtime), the
// preview routing (_preview), the source drafts (_sources), NDI discovery and selection (_ndi), the
// local cameras and their permission (_cameras), and the PTZ camera (_ptz). GUI thread only:
// receivers', the NDI discovery's and the PTZ controller's signals arrive queued, and a slot acts
// only for the receiver, discovery or zone it belongs to.
//
// Secrets: the RTSP password, the SRT passphrase and the ONVIF password stay in the zone's
// `video_feed` record (the receivers and other machines read them there); every text the page
// shows or logs passes mask_source_secrets first.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>
#include <utility>

#include "core/json.h"
#include "ui/qml_shell/bridge/camera_permission.h"
#include "ui/qml_shell/bridge/dialog_requests.h"
#include "ui/qml_shell/bridge/ndi_discover_thread.h"
#include "ui/qml_shell/bridge/video_source_record.h"
#include "video/base.h"
#include "video/feeds/feed_manager_port.h"
#include "video/local_device.h"
#include "video/preview_item.h"
#include "video/ptz/ptz_controller.h"

class QStringListModel;
class QThread;

namespace spotwright::ui::qml_shell {

class NdiSourcesModel;
class PtzPresetsModel;

// What the bridge is built with besides its parent. An empty member takes the program's own.
struct VideoFeedBridgeServices {
    // Makes the PTZ controller's camera backends; empty for the ONVIF ones.
    video::ptz::PtzWorker::BackendFactory ptz_backend_factory;
    // The NDI runtime's presence and its discovery; both run on the discovery thread.
    std::function<bool()> ndi_is_available;
    NdiDiscovery discover_ndi_sources;
    // Whether local capture can be used, and the inputs (default first).
    std::function<bool()> local_video_is_available;
    std::function<std::vector<video::LocalVideoDeviceInfo>()> list_local_video_devices;
    std::shared_ptr<CameraPermissionPort> camera_permission;
    // Seconds on a clock that never goes back; the NDI list's age is counted on it.
    std::function<double()> monotonic_clock;
};

// The services with every empty member filled with the program's own.
VideoFeedBridgeServices with_program_services(VideoFeedBridgeServices services);

inline constexpr const char* FEED_OWNER_DIALOG = "dialog";
// What the camera address field says to a text it cannot take.
inline constexpr const char* MSG_RTSP_HOST_ONLY =
    "Enter the camera's address (for example 192.168.1.20), or paste its whole rtsp:// address.";
inline constexpr const char* FEED_CONSUMER_SETUP = "feed_setup";

// A zone name as tested and stored: its text without surrounding white space; empty for a value
// that is null, empty, false or zero.
QString norm_name(const core::Json& value);
// The tab text of the zone at 0-based `position`: its `name` as text, "Feed <position + 1>" when it
// has none.
QString zone_tab_text(const core::Json& zone, int position);

class VideoFeedBridge : public DialogBridge {
    Q_OBJECT
    Q_PROPERTY(QVariant zonesModel READ zonesModel CONSTANT)
    Q_PROPERTY(int currentZoneIndex READ currentZoneIndex NOTIFY _zoneChanged)
    Q_PROPERTY(QVariant zoneTabs READ zoneTabs NOTIFY _zoneChanged)
    Q_PROPERTY(bool hasZones READ hasZones NOTIFY _zoneChanged)
    Q_PROPERTY(bool canDeleteZone READ canDeleteZone NOTIFY _zoneChanged)
    Q_PROPERTY(QString protocol READ protocol NOTIFY _stateChanged)
    Q_PROPERTY(QVariant ndiSourcesModel READ ndiSourcesModel CONSTANT)
    Q_PROPERTY(QVariant ndiClients READ ndiClients NOTIFY _ndiChanged)
    Q_PROPERTY(QVariant ndiStreams READ ndiStreams NOTIFY _ndiChanged)
    Q_PROPERTY(int currentNdiClientIndex READ currentNdiClientIndex NOTIFY _ndiChanged)
    Q_PROPERTY(int currentNdiStreamIndex READ currentNdiStreamIndex NOTIFY _ndiChanged)
    Q_PROPERTY(int currentNdiBandwidthIndex READ currentNdiBandwidthIndex NOTIFY _ndiChanged)
    // A discovery the page started has not ended yet (the refresh control's searching state).
    Q_PROPERTY(bool ndiSearching READ ndiSearching NOTIFY ndiSearchingChanged)
    Q_PROPERTY(QString rtspHost READ rtspHost NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspPort READ rtspPort NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspUser READ rtspUser NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspPassword READ rtspPassword NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspStream READ rtspStream NOTIFY _stateChanged)
    Q_PROPERTY(bool rtspConnected READ rtspConnected NOTIFY _stateChanged)
    Q_PROPERTY(bool srtConnected READ srtConnected NOTIFY _stateChanged)
    Q_PROPERTY(QString srtMode READ srtMode NOTIFY _stateChanged)
    Q_PROPERTY(QString srtHost READ srtHost NOTIFY _stateChanged)
    Q_PROPERTY(QString srtPort READ srtPort NOTIFY _stateChanged)
    Q_PROPERTY(QString srtPassphrase READ srtPassphrase NOTIFY _stateChanged)
    Q_PROPERTY(QVariant deviceNames READ deviceNames NOTIFY _stateChanged)
    Q_PROPERTY(int currentDeviceIndex READ currentDeviceIndex NOTIFY _stateChanged)
    Q_PROPERTY(bool flipH READ flipH NOTIFY _stateChanged)
    Q_PROPERTY(bool flipV READ flipV NOTIFY _stateChanged)
    Q_PROPERTY(QString activeSection READ activeSection NOTIFY _ptzChanged)
    Q_PROPERTY(QString ptzHost READ ptzHost NOTIFY _ptzChanged)
    Q_PROPERTY(int ptzPort READ ptzPort NOTIFY _ptzChanged)
    Q_PROPERTY(QString ptzUser READ ptzUser NOTIFY _ptzChanged)
    Q_PROPERTY(QString ptzPassword READ ptzPassword NOTIFY _ptzChanged)
    Q_PROPERTY(QString ptzStatus READ ptzStatus NOTIFY _ptzChanged)
    Q_PROPERTY(bool ptzConnected READ ptzConnected NOTIFY _ptzChanged)
    Q_PROPERTY(QVariant ptzPresetsModel READ ptzPresetsModel CONSTANT)
    Q_PROPERTY(QVariant ptzPresetNames READ ptzPresetNames NOTIFY _ptzChanged)
    Q_PROPERTY(int currentPtzPresetIndex READ currentPtzPresetIndex NOTIFY _ptzChanged)
    Q_PROPERTY(QString ptzPresetName READ ptzPresetName NOTIFY _ptzChanged)
    Q_PROPERTY(double ptzSpeed READ ptzSpeed NOTIFY _ptzChanged)
    Q_PROPERTY(QString previewOverlayText READ previewOverlayText NOTIFY _previewChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY _previewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY _previewChanged)
    Q_PROPERTY(QString sourceErrorText READ sourceErrorText NOTIFY _stateChanged)
    Q_PROPERTY(QString ptzErrorText READ ptzErrorText NOTIFY _ptzChanged)

public:
    explicit VideoFeedBridge(QObject* parent = nullptr, VideoFeedBridgeServices services = {});
    ~VideoFeedBridge() override;

    // --- getters (never change state) ---
    QVariant zonesModel() const;
    int currentZoneIndex() const;
    QVariant zoneTabs() const;
    bool hasZones() const { return !_zones.as_array().empty(); }
    bool canDeleteZone() const { return hasZones(); }
    QString protocol() const { return _src.protocol; }
    QVariant ndiSourcesModel() const;
    QVariant ndiClients() const;
    QVariant ndiStreams() const;
    int currentNdiClientIndex() const;
    int currentNdiStreamIndex() const;
    int currentNdiBandwidthIndex() const { return _src.ndi_bandwidth == QLatin1String("high") ? 0 : 1; }
    bool ndiSearching() const { return _ndi_searching; }
    QString rtspHost() const { return _src.rtsp_host; }
    QString rtspPort() const { return _src.rtsp_port; }
    QString rtspUser() const { return _src.rtsp_user; }
    QString rtspPassword() const { return _src.rtsp_password; }
    QString rtspStream() const { return _src.rtsp_stream; }
    bool rtspConnected() const { return _src.rtsp_connected; }
    bool srtConnected() const { return _src.srt_connected; }
    QString srtMode() const { return _src.srt_mode; }
    QString srtHost() const { return _src.srt_host; }
    QString srtPort() const { return _src.srt_port; }
    QString srtPassphrase() const { return _src.srt_passphrase; }
    QVariant deviceNames() const { return QVariant(_camera_names); }
    int currentDeviceIndex() const;
    bool flipH() const { return _src.flip_h; }
    bool flipV() const { return _src.flip_v; }
    QString activeSection() const { return _active_section; }
    QString ptzHost() const { return _ptz.host; }
    int ptzPort() const { return _ptz.port; }
    QString ptzUser() const { return _ptz.user; }
    QString ptzPassword() const { return _ptz.password; }
    QString ptzStatus() const { return {}; }
    bool ptzConnected() const { return _ptz_connected; }
    QVariant ptzPresetsModel() const;
    QVariant ptzPresetNames() const;
    int currentPtzPresetIndex() const { return _current_ptz_preset_index; }
    QString ptzPresetName() const { return _ptz_preset_name; }
    double ptzSpeed() const { return _ptz.speed; }
    QString previewOverlayText() const { return _preview_text; }
    QString statusText() const { return {}; }
    QString errorText() const { return {}; }
    QString sourceErrorText() const { return _source_error_text; }
    QString ptzErrorText() const { return _ptz_error_text; }

    NdiSourcesModel* ndi_model() const { return _ndi_model; }
    PtzPresetsModel* ptz_presets_model() const { return _ptz_presets_model; }
    QStringListModel* zone_names_model() const { return _zone_names; }
    video::ptz::PtzController* ptz_controller() const { return _ptz_controller; }

    // --- the page's life, as the host and the workspace drive it ---
    // Hands the page its feed manager (once, before any zones).
    void set_manager(video::FeedManagerPort* manager);
    video::FeedManagerPort* manager() const { return _manager; }
    // Takes a copy of the project's zones (a non-list counts as empty) and makes the first current;
    // the manager forgets zones that are no longer listed.
    void load_zones(const core::Json& zones);
    // The current zone's drafts written back when the operator changed them, then a copy of the zone
    // list. A zone's stored record is never rewritten before it is edited, so a record the page
    // cannot fully read is kept as it is.
    core::Json flush_zones();
    void auto_refresh_ndi();
    // Shutdown: pool, runtime, the NDI discovery and the PTZ controller, at once.
    void release_all();
    // Lets go of every warm zone ("feed_setup").
    void release_warm_pool();
    // Ends the current zone's edit session and preview.
    void release_runtime();
    // Leaves the current zone with its receiver kept running (a connected source).
    void park_runtime();
    // Re-syncs the warm pool, then refreshes the preview (the page is shown again).
    void resume_preview();
    // Lets go of the runtime and the warm pool (what cancel does before it emits cancelled).
    void prepare_close();
    // Zones deleted on the page are only marked removed on the feed manager once the deletion is
    // stored: save does it after zones_saved; a caller that stores flush_zones() unvalidated calls
    // this afterwards. Cancel and load_zones forget them, so a cancelled delete stops nothing.
    void apply_zone_removals();

    // --- zone editing operations, also called from the dialog answers ---
    bool _do_add_zone(const QString& name);
    bool _do_rename_zone(const QString& name);
    std::pair<QString, QString> _delete_zone_confirm_payload(const core::Json& zone) const;
    void _do_delete_zone(const QString& zone_id, int idx);
    bool _zone_name_exists(const QString& name, const QString& exclude_zone_id = QString()) const;
    const core::Json& zones() const { return _zones; }
    int current_idx() const { return _current_idx; }
    QString _current_zone_id() const;

    // --- source drafts (the sources half) ---
    core::Json _current_cfg() const { return source_to_cfg(_src, _ptz); }
    core::Json _draft_preview_cfg() const { return draft_preview_cfg(_src, _ptz); }
    bool is_source_connected() const { return qml_shell::is_source_connected(_src, _ptz); }
    core::Json _validate_current_config() const { return validate_source(_src, _ptz); }
    void _apply_config(const core::Json& cfg);
    const SourceDrafts& drafts() const { return _src; }
    void _set_source_error(const QString& text);
    void _clear_source_error() { _set_source_error(QString()); }
    void _set_preview_text(const QString& text);
    void _set_ptz_error(const QString& text);
    void _clear_ptz_error() { _set_ptz_error(QString()); }
    void _set_ptz_visible_state(bool connected, const QVariantList& presets = {});
    void _clear_warm_ptz_session();
    // --- PTZ: the draft record, the warm session (the zone the live connection belongs to, the
    // settings it was made with, its last presets) and the request not yet answered ---
    core::Json _current_ptz_cfg() const { return ptz_to_cfg(_ptz); }
    // The warm session is the current zone's, made with the current drafts (compared by value).
    bool _current_ptz_is_warm() const;
    // Shows the warm session as connected when it matches; false (and nothing shown) otherwise.
    bool _restore_warm_ptz_session();
    const QString& warm_ptz_zone_id() const { return _warm_ptz_zone_id; }
    const QString& ptz_pending_zone_id() const { return _ptz_pending_zone_id; }
    const QVariantList& warm_ptz_presets() const { return _warm_ptz_presets; }

    // --- NDI: a discovery when the protocol is "ndi", none runs, and the list is empty or at least
    // `max_age_s` old (counted from the last discovery's start) ---
    void _maybe_refresh_ndi(double max_age_s = 8.0);
    bool discovery_running() const;

    // --- local cameras: whether the list may be read now; asks the user only when `interactive`
    // and no request is pending, showing its messages only under protocol "camera" ---
    bool _ensure_camera_permission(bool interactive = false);
    // The port's status; a failing check reads as no status.
    std::optional<CameraPermissionStatus> _camera_permission_status() const;
    static QString _camera_permission_denied_message();
    bool camera_permission_request_pending() const { return _camera_permission_request_pending; }

signals:
    void zones_saved(const spotwright::core::Json& zones);
    void cancelled();
    void _stateChanged();
    void _previewChanged();
    void _zoneChanged();
    void _ndiChanged();
    void _ptzChanged();
    void ndiSearchingChanged();

public slots:
    void setPreviewItem(const QVariant& item);
    void addZone();
    void renameCurrentZone();
    void deleteCurrentZone();
    void switchZone(int index);
    // True when it emitted zones_saved; false when the current source did not validate (its message
    // is then shown) and nothing was stored.
    bool save();
    void cancel();
    void setProtocol(const QString& protocol);
    // The camera's address; a whole "rtsp://" address is split into the RTSP fields.
    void setRtspHost(const QString& value);
    void setRtspPort(const QString& value);
    void setRtspUser(const QString& value);
    void setRtspPassword(const QString& value);
    void setRtspStream(const QString& value);
    void setSrtHost(const QString& value);
    void setSrtPort(const QString& value);
    void setSrtPassphrase(const QString& value);
    void setSrtMode(const QString& value);
    void connectRtsp();
    void disconnectRtsp();
    void connectSrt();
    void disconnectSrt();
    void setFlipH(bool value);
    void setFlipV(bool value);
    void refreshNdi();
    void setNdiClientIndex(int index);
    void setNdiStreamIndex(int index);
    void setNdiBandwidthIndex(int index);
    void refreshDevices();
    void setCurrentDeviceIndex(int index);
    void openVideoSection();
    void openPtzSection();
    void setPtzHost(const QString& value);
    void setPtzUser(const QString& value);
    void setPtzPassword(const QString& value);
    void setPtzPort(const QVariant& value);
    void setPtzSpeed(double value);
    void connectPtz();
    void disconnectPtz();
    // Presets and moves go to whatever camera the controller holds, which can be another zone's
    // warm one: the page offers these only while ptzConnected.
    void setPtzPresetName(const QString& value);
    void setCurrentPtzPresetIndex(int index);
    void refreshPtzPresets();
    void recallPreset(int index);
    void storePreset();
    void overwritePreset(int index);
    void startPtzMove(double pan, double tilt, double zoom);
    void stopPtzMove();

private slots:
    void _on_preview_item_destroyed();
    void _on_frame_ready(int seq, const QImage& image);
    void _on_receiver_status(const QString& text);
    void _on_receiver_runtime_event(const spotwright::core::Json& event);
    void _on_manager_receiver_replaced(const QString& zone_id, spotwright::video::VideoReceiver* receiver);
    void _on_ptz_status_changed(const QString& text);
    void _on_ptz_connected_changed(bool connected);
    void _on_ptz_presets_changed(const QVariantList& presets);
    void _on_ndi_discovery_done(const QList<spotwright::video::ndi::NDISourceInfo>& sources);
    // Acts only for the worker the page holds, and never deletes one still running.
    void _on_ndi_discovery_finished();

private:
    friend struct VideoFeedBridgeTestPeer;

    void _leave_current_zone();

    // zone list, warm pool, edit session
    core::Json* _current_zone();
    const core::Json* _current_zone() const;
    void _load_current_zone();
    void _reload_zone_names();
    void _flush_current_zone();
    void _warm_zone(const core::Json* zone, bool connected = false);
    void _unwarm_zone(const QString& zone_id);
    void _sync_warm_pool();
    void _ensure_edit_session();
    void _stop_discover_thread();
    void _set_ndi_searching(bool searching);

    // preview
    void _refresh_preview();
    void _apply_preview_state() { _apply_preview_state(_draft_preview_cfg()); }
    // The overlay text for `draft`, the current zone's preview record.
    void _apply_preview_state(const core::Json& draft);
    QString _preview_refresh_signature(const QString& zone_id, const core::Json& draft_cfg) const;
    void _attach_receiver(video::VideoReceiver* receiver);
    void _set_preview_item(QObject* item);
    void _clear_preview_frame();
    bool _from_attached_receiver() const;
    // What the attached receiver reports, however it reached the page (its signals, or what it
    // had told before the page took it).
    void _take_receiver_status(const QString& text);
    void _take_receiver_event(const core::Json& event);
    void _take_receiver_state(const video::VideoReceiver& receiver);

    // sources and PTZ
    void _refresh_camera_devices(bool interactive = false);
    void _handle_camera_permission_result();
    void _apply_ptz_config(const core::Json& cfg);
    void _cache_ptz_session();
    // What every PTZ draft setter does after storing: clear the error, reconfigure an idle
    // controller (unless asked not to), emit.
    void _ptz_setter_tail(bool configure = true);
    void _configure_ptz(const core::Json& cfg);
    void _request_ptz_connection();
    // Stores a text field of the drafts as typed, then clears the error and refreshes.
    void _set_source_field(QString& field, const QString& value);
    // Whether the current zone's drafts differ from what its stored record read as.
    bool _current_zone_edited() const;
    // A receiver's failure for the page: the message, and for RTSP the address it tried.
    void _set_receiver_error(const QString& formatted);
    void _set_stream_connected(bool& connected, bool value);

    VideoFeedBridgeServices _services;
    core::Json _zones = core::Json::array();
    int _current_idx = 0;
    QPointer<video::FeedManagerPort> _manager;
    QSet<QString> _warm_zone_ids;
    // Zones deleted on the page; the manager hears of them once the deletion is stored.
    QStringList _removed_zone_ids;
    QPointer<video::VideoReceiver> _receiver;
    QPointer<video::VideoPreviewItem> _preview_item;
    std::optional<QImage> _last_frame;
    QThread* _discover_thread = nullptr;
    bool _ndi_searching = false;
    bool _edit_session_active = false;
    bool _loading = false;
    NdiSourcesModel* _ndi_model;
    PtzPresetsModel* _ptz_presets_model;
    QStringListModel* _zone_names;
    QVariantList _camera_devices;  // records {device_id, name}
    QStringList _camera_names;
    bool _ptz_connected = false;
    bool _ptz_closed = false;
    QString _preview_text = QStringLiteral("No video feed configured.");
    QString _source_error_text;
    QString _ptz_error_text;
    double _last_ndi_refresh_ts = 0.0;
    QString _last_preview_signature;
    // The attached receiver's texts logged at info since its last picture.
    QSet<QString> _logged_receiver_texts;
    QString _warm_ptz_zone_id, _ptz_pending_zone_id;
    core::Json _warm_ptz_cfg = core::Json::object(), _ptz_pending_cfg = core::Json::object();
    QVariantList _warm_ptz_presets;
    bool _camera_permission_request_pending = false;
    SourceDrafts _src;
    PtzDrafts _ptz;
    // The current zone's record as the drafts gave it right after it was read.
    core::Json _loaded_cfg;
    QString _active_section = QStringLiteral("video");
    QVariantList _ptz_presets;
    QString _ptz_preset_name;
    int _current_ptz_preset_index = -1;
    video::ptz::PtzController* _ptz_controller;
};

}  // namespace spotwright::ui::qml_shell
