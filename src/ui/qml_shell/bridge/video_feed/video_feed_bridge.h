// What the video feed settings page binds to: the project's zones as tabs (add, rename, delete,
// switch), the current zone's source and PTZ drafts with a live preview, and Save and Cancel. While
// the page is shown it holds the feed manager under two ids: "dialog", the edit session of the
// current zone and the consumer of its preview, and "feed_setup", the consumer under which other
// configured zones stay running (the warm pool). Save hands the edited zones out through
// zones_saved; the page never writes the project itself.
//
// The bridge is what QML binds to (every property, slot and signal the page uses is its own) and
// forwards the work of the objects it owns, each passed what it needs: the zone list
// (VideoFeedZoneList, video_feed_zone_list.h: the page's copy of the zones, the current one, tab
// texts, naming rules, deletions not stored yet), the preview (VideoFeedPreview,
// video_feed_preview.h: the attached receiver and preview item, the overlay text and the source
// error its reports drive), the PTZ camera (VideoFeedPtz, video_feed_ptz.h: drafts, controller, warm
// session, presets, moves), NDI discovery and selection (VideoFeedNdi, video_feed_ndi.h), the local
// cameras with their permission (VideoFeedCameras, video_feed_cameras.h; these two edit the
// bridge's source drafts through VideoFeedSourceParts) and the warm pool (VideoFeedWarmPool,
// video_feed_warm_pool.h). What they are all built with is in video_feed_services.h. The bridge
// keeps the wiring, split by concern: construction and getters (video_feed_bridge.cpp), the zone
// dialogs, Save and Cancel (_zones), zone loading and the edit session (_runtime), which draft is
// previewed (_preview) and the source drafts (_sources). GUI thread only: receivers', the NDI
// discovery's and the PTZ controller's signals arrive queued, and a slot acts only for the
// receiver, discovery or zone it belongs to.
//
// Secrets: the RTSP password, the SRT passphrase and the ONVIF password stay in the zone's
// `video_feed` record (the receivers and other machines read them there); every text the page
// shows or logs passes mask_source_secrets first.
#pragma once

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
#include "ui/qml_shell/bridge/dialog_requests.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_cameras.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_ndi.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_preview.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_ptz.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_services.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_warm_pool.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_zone_list.h"
#include "ui/qml_shell/bridge/video_feed/video_source_record.h"
#include "video/base.h"
#include "video/feeds/feed_manager_port.h"

class QStringListModel;

namespace spotwright::ui::qml_shell {

inline constexpr const char* FEED_OWNER_DIALOG = "dialog";
// What the camera address field says to a text it cannot take.
inline constexpr const char* MSG_RTSP_HOST_ONLY =
    "Enter the camera's address (for example 192.168.1.20), or paste its whole rtsp:// address.";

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
    // The NDI runtime is on this machine, so NDI sources can be found and received.
    Q_PROPERTY(bool ndiInstalled READ ndiInstalled NOTIFY _ndiChanged)
    Q_PROPERTY(QString rtspHost READ rtspHost NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspPort READ rtspPort NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspUser READ rtspUser NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspPassword READ rtspPassword NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspStream READ rtspStream NOTIFY _stateChanged)
    Q_PROPERTY(QString rtspTransport READ rtspTransport NOTIFY _stateChanged)
    Q_PROPERTY(bool rtspLowLatency READ rtspLowLatency NOTIFY _stateChanged)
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
    // False while the connected camera does not answer (a request failed as the network fails, and
    // none has succeeded since).
    Q_PROPERTY(bool ptzAnswering READ ptzAnswering NOTIFY _ptzChanged)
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
    // Whether the page holds an edit that Apply would store: a zone added, renamed or deleted, or a
    // source changed, since the zones were loaded or last saved.
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY _hasChangesChanged)

public:
    explicit VideoFeedBridge(QObject* parent = nullptr, VideoFeedBridgeServices services = {});

    // --- getters (never change state) ---
    QVariant zonesModel() const;
    int currentZoneIndex() const { return hasZones() ? _zones->current_index() : -1; }
    QVariant zoneTabs() const { return _zones->tabs(); }
    bool hasZones() const { return !_zones->empty(); }
    bool canDeleteZone() const { return hasZones(); }
    QString protocol() const { return _src.protocol; }
    QVariant ndiSourcesModel() const;
    QVariant ndiClients() const { return _ndi->clients(); }
    QVariant ndiStreams() const { return _ndi->streams(); }
    int currentNdiClientIndex() const { return _ndi->current_client_index(); }
    int currentNdiStreamIndex() const { return _ndi->current_stream_index(); }
    int currentNdiBandwidthIndex() const { return _src.ndi_bandwidth == QLatin1String("high") ? 0 : 1; }
    bool ndiSearching() const { return _ndi->searching(); }
    QString rtspHost() const { return _src.rtsp_host; }
    QString rtspPort() const { return _src.rtsp_port; }
    QString rtspUser() const { return _src.rtsp_user; }
    QString rtspPassword() const { return _src.rtsp_password; }
    QString rtspStream() const { return _src.rtsp_stream; }
    // "auto", "udp" or "tcp" (or another transport a record names, in lower case).
    QString rtspTransport() const { return _src.rtsp_transport.trimmed().toLower(); }
    bool ndiInstalled() const { return _ndi_installed; }
    bool rtspLowLatency() const { return _src.rtsp_low_latency; }
    bool rtspConnected() const { return _src.rtsp_connected; }
    bool srtConnected() const { return _src.srt_connected; }
    QString srtMode() const { return _src.srt_mode; }
    QString srtHost() const { return _src.srt_host; }
    QString srtPort() const { return _src.srt_port; }
    QString srtPassphrase() const { return _src.srt_passphrase; }
    QVariant deviceNames() const { return QVariant(_cameras->names()); }
    int currentDeviceIndex() const { return _cameras->current_index(); }
    bool flipH() const { return _src.flip_h; }
    bool flipV() const { return _src.flip_v; }
    QString activeSection() const { return _active_section; }
    QString ptzHost() const { return _ptz->drafts().host; }
    int ptzPort() const { return _ptz->drafts().port; }
    QString ptzUser() const { return _ptz->drafts().user; }
    QString ptzPassword() const { return _ptz->drafts().password; }
    QString ptzStatus() const { return {}; }
    bool ptzConnected() const { return _ptz->connected(); }
    bool ptzAnswering() const { return _ptz->answering(); }
    QVariant ptzPresetsModel() const;
    QVariant ptzPresetNames() const { return _ptz->preset_names(); }
    int currentPtzPresetIndex() const { return _ptz->current_preset_index(); }
    QString ptzPresetName() const { return _ptz->preset_name(); }
    double ptzSpeed() const { return _ptz->drafts().speed; }
    QString previewOverlayText() const { return _preview->text(); }
    QString statusText() const { return {}; }
    QString errorText() const { return {}; }
    QString sourceErrorText() const { return _preview->source_error(); }
    QString ptzErrorText() const { return _ptz->error_text(); }

    // The objects the bridge forwards to.
    VideoFeedPtz& ptz() const { return *_ptz; }
    VideoFeedNdi& ndi() const { return *_ndi; }
    VideoFeedCameras& cameras() const { return *_cameras; }
    VideoFeedPreview& preview() const { return *_preview; }
    VideoFeedZoneList& zone_list() const { return *_zones; }
    bool hasChanges() const { return _current_zone_edited() || !(_zones->zones() == _stored_zones); }
    QStringListModel* zone_names_model() const { return _zones->names_model(); }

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
    void auto_refresh_ndi() { _ndi->maybe_refresh(); }
    // Shutdown: pool, runtime, the NDI discovery and the PTZ controller, at once.
    void release_all();
    // Lets go of every warm zone ("feed_setup").
    void release_warm_pool() { _warm_pool.release(); }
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
    void _do_delete_zone(const QString& zone_id, int idx);
    const core::Json& zones() const { return _zones->zones(); }
    QString _current_zone_id() const { return _zones->current_id(); }

    // --- source drafts (the sources half) ---
    core::Json _current_cfg() const { return source_to_cfg(_src, _ptz->drafts()); }
    core::Json _draft_preview_cfg() const { return draft_preview_cfg(_src, _ptz->drafts()); }
    bool is_source_connected() const { return qml_shell::is_source_connected(_src, _ptz->drafts()); }
    core::Json _validate_current_config() const { return validate_source(_src, _ptz->drafts()); }
    void _apply_config(const core::Json& cfg);
    const SourceDrafts& drafts() const { return _src; }
    void _set_source_error(const QString& text) { _preview->set_source_error(text); }
    void _clear_source_error() { _set_source_error(QString()); }

signals:
    void zones_saved(const spotwright::core::Json& zones);
    void cancelled();
    void _stateChanged();
    void _previewChanged();
    void _zoneChanged();
    void _ndiChanged();
    void _ptzChanged();
    void ndiSearchingChanged();
    void _hasChangesChanged();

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
    // "auto", "udp" or "tcp" (any letter case); another word changes nothing. A running preview
    // takes the new transport at once.
    void setRtspTransport(const QString& value);
    void setRtspLowLatency(bool value);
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
    void refreshNdi() { _ndi->refresh(); }
    void setNdiClientIndex(int index) { _ndi->set_client_index(index); }
    void setNdiStreamIndex(int index) { _ndi->set_stream_index(index); }
    void setNdiBandwidthIndex(int index) { _ndi->set_bandwidth_index(index); }
    void refreshDevices() { _cameras->refresh_devices(); }
    void setCurrentDeviceIndex(int index) { _cameras->set_current_index(index); }
    void openVideoSection();
    void openPtzSection();
    void setPtzHost(const QString& value) { _ptz->set_host(value); }
    void setPtzUser(const QString& value) { _ptz->set_user(value); }
    void setPtzPassword(const QString& value) { _ptz->set_password(value); }
    void setPtzPort(const QVariant& value) { _ptz->set_port(value); }
    void setPtzSpeed(double value) { _ptz->set_speed(value); }
    void connectPtz() { _ptz->connect_camera(); }
    void disconnectPtz() { _ptz->disconnect_camera(); }
    // Presets and moves go to whatever camera the controller holds (see VideoFeedPtz).
    void setPtzPresetName(const QString& value) { _ptz->set_preset_name(value); }
    void setCurrentPtzPresetIndex(int index) { _ptz->set_current_preset_index(index); }
    void refreshPtzPresets() { _ptz->refresh_presets(); }
    void recallPreset(int index) { _ptz->recall_preset(index); }
    void storePreset() { _ptz->store_preset(); }
    void overwritePreset(int index) { _ptz->overwrite_preset(index); }
    void startPtzMove(double pan, double tilt, double zoom) { _ptz->start_move(pan, tilt, zoom); }
    void stopPtzMove() { _ptz->stop_move(); }

private slots:
    void _on_manager_receiver_replaced(const QString& zone_id, spotwright::video::VideoReceiver* receiver);

private:
    friend struct VideoFeedBridgeTestPeer;

    void _leave_current_zone();

    // zone loading, warm pool, edit session
    void _load_current_zone();
    void _flush_current_zone();
    void _ensure_edit_session();

    // preview
    void _refresh_preview();
    QString _preview_refresh_signature(const QString& zone_id, const core::Json& draft_cfg) const;

    // sources
    // What the NDI and camera objects are handed.
    VideoFeedSourceParts _source_parts();
    // Stores a text field of the drafts as typed, then clears the error and refreshes.
    void _set_source_field(QString& field, const QString& value);
    // Whether the current zone's drafts differ from what its stored record read as.
    bool _current_zone_edited() const;
    void _set_stream_connected(bool& connected, bool value);

    VideoFeedBridgeServices _services;
    // Read once: the runtime is loaded with the program or not at all.
    bool _ndi_installed = false;
    QPointer<video::FeedManagerPort> _manager;
    VideoFeedWarmPool _warm_pool;
    bool _edit_session_active = false;
    bool _loading = false;
    QString _last_preview_signature;
    SourceDrafts _src;
    // The current zone's record as the drafts gave it right after it was read.
    core::Json _loaded_cfg;
    // The zone list as loaded or last saved.
    core::Json _stored_zones = core::Json::array();
    QString _active_section = QStringLiteral("video");
    // Made in the constructor, children of the bridge.
    VideoFeedZoneList* _zones;
    VideoFeedPreview* _preview = nullptr;
    VideoFeedPtz* _ptz = nullptr;
    VideoFeedNdi* _ndi = nullptr;
    VideoFeedCameras* _cameras = nullptr;
};

}  // namespace spotwright::ui::qml_shell
