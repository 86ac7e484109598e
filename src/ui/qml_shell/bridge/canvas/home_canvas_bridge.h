// The QML home canvas's own object ("homeCanvasBridge") and the owner of the canvas's concern
// bridges. The canvas model stays the source of truth for the feed layout and its coordinate
// transforms; this bridge publishes the canvas-wide state (feed views, selection, layout and
// calibration flags, the interaction mode) and asks the operator through its dialog requests
// (DialogBridge) for every concern. Beside it, each a Qt child published under its own name
// (qml_context_properties): the layout editing (home_canvas_layout_bridge.h), the meshes, point
// picking and the pointer in the calibration flows (home_canvas_mesh_bridge.h), the masks
// (home_canvas_masks_bridge.h), the trackers with the remote locks (home_canvas_trackers_bridge.h)
// and the video tiles with their frame forwarders and the feeds' health
// (home_canvas_video_bridge.h). It is the canvas model's overlay runtime and hands each call to the
// bridge of its concern.
//
// Publishing: refresh rebuilds every value, compares it with the stored one (records field by field,
// a NaN equal to a NaN) and emits a property's notify signal only when it changed. A changed list is
// turned into its QVariantList once; the getters hand out that shared list.
//
// Failures: the QML-facing slots, the refreshes that signals run and the deferred switches catch
// everything (slot_guard.h), so a failure ends that one call. Inside, a failure ends the refresh at
// the step where it happened; values published before it stay.
//
// GUI thread only. Every connection is direct, so refresh runs inside the emission that causes it,
// and may run nested inside itself (the layout takeover, a controller adopting the selected feed):
// nothing here keeps a reference into a list or to a feed item across a call out.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/intensity_masks.h"
#include "core/json.h"
#include "tracking/canvas/model.h"
#include "tracking/home_links.h"
#include "ui/qml_shell/bridge/calibration/calibration_runtime.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_layout_bridge.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_masks_bridge.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_mesh_bridge.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_trackers_bridge.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_video_bridge.h"
#include "ui/qml_shell/bridge/dialog_requests.h"
#include "ui/qml_shell/bridge/published_list.h"
#include "video/base.h"

class QQmlContext;
class QTimer;

namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::tracking {
class HomeCanvasController;
}

namespace spotwright::ui::qml_shell {

class HomeCanvasBridge : public DialogBridge,
                         public tracking::HomeCanvasBridgeLink,
                         public tracking::canvas::OverlayRuntime {
    Q_OBJECT
    Q_PROPERTY(QVariantList feedViews READ feedViews NOTIFY _feedViewsChanged)
    Q_PROPERTY(QString selectedZoneId READ selectedZoneId NOTIFY _selectedZoneIdChanged)
    Q_PROPERTY(bool layoutEditing READ layoutEditing NOTIFY _layoutEditingChanged)
    Q_PROPERTY(bool calibrationActive READ calibrationActive NOTIFY _calibrationActiveChanged)
    Q_PROPERTY(bool showDecorations READ showDecorations NOTIFY _showDecorationsChanged)
    Q_PROPERTY(QString interactionMode READ interactionMode NOTIFY _interactionModeChanged)

public:
    using Canvas = tracking::canvas::HomeCanvasModel;
    using Controller = tracking::HomeCanvasController;
    using CropMap = tracking::canvas::CropMap;
    using FeedView = tracking::canvas::FeedView;
    using HomeMeshProxy = tracking::canvas::HomeMeshProxy;
    // Asks the page to move the beam calibration to a zone; the answer is not used.
    using BeamFeedSwitch = std::function<bool(const QString& zone_id)>;
    // A new array of the current zone records on every call.
    using ZonesProvider = std::function<core::Json()>;
    // Told the zone whose calibration a layout transform has cleared.
    using CalibrationCleared = std::function<void(const QString& zone_id)>;
    using Action = std::function<void()>;
    using Points = QList<QPointF>;

    // Stores the collaborators (an empty zones provider becomes one that gives an empty array),
    // makes the connections to the canvas, the controller and the controller's calibration and
    // tracking settings hosts (those present; each optional signal on its own), then refreshes
    // once. Throws std::invalid_argument for a null canvas or controller; both must outlive the
    // bridge.
    HomeCanvasBridge(Canvas* canvas, Controller* controller, BeamFeedSwitch request_beam_feed_switch = {},
                     ZonesProvider zones_provider = {}, CalibrationCleared on_calibration_cleared = {},
                     QObject* parent = nullptr);
    ~HomeCanvasBridge() override;

    // --- properties: stored values; nothing is computed on a read but the last two flags ---------
    QVariantList feedViews() const { return _view.feed_views.variants; }
    QString selectedZoneId() const { return _view.selected_zone_id; }
    bool layoutEditing() const { return _view.layout_editing; }
    bool calibrationActive() const { return _view.calibration_active; }
    bool showDecorations() const { return _view.show_decorations; }
    QString interactionMode() const { return _view.interaction_mode; }

    // The typed records behind the list properties.
    const std::vector<FeedView>& feed_view_records() const { return _view.feed_views.records; }

    // The interaction mode rule; every test reads its objects afresh. A failure of the calibration
    // panel's is_mesh_editing or the tracking settings' is_beam_dialog_visible counts as false; one
    // of calibration_mode or the calibration window's isVisible reaches the caller.
    QString _compute_interaction_mode(bool layout_editing) const;
    // Any calibration activity or calibration window (no selected feed needed; masks play no part).
    bool _any_calibration_active() const;
    // Publishes the interaction mode the rule gives now, when it changed: a free move ends unless
    // the mode is "none".
    void _settle_interaction_mode();

    // The concern bridges, Qt children of this one.
    HomeCanvasMasksBridge* masks_bridge() const { return _masks_bridge; }
    HomeCanvasTrackersBridge* trackers_bridge() const { return _trackers_bridge; }
    HomeCanvasVideoBridge* video_bridge() const { return _video_bridge; }
    HomeCanvasLayoutBridge* layout_bridge() const { return _layout_bridge; }
    HomeCanvasMeshBridge* mesh_bridge() const { return _mesh_bridge; }
    // "homeCanvasBridge" (this one), then each concern bridge: "homeCanvasLayoutBridge",
    // "homeCanvasMasksBridge", "homeCanvasMeshBridge", "homeCanvasTrackersBridge",
    // "homeCanvasVideoBridge".
    std::vector<std::pair<QString, QObject*>> qml_context_properties() override;

    // Ends the video runtime (every zone detached, in the order the zones got their state, then the
    // feed manager let go of) and the tracker and mask runtime, without notify signals.
    void shutdown() override;

    // The page's link.
    // The canvas model's overlay runtime: this bridge. A mask list replaces the view list whole;
    // while a mask drag is in progress it is ignored.
    tracking::canvas::OverlayRuntime* overlay_runtime() override { return this; }
    void set_trackers(const QStringList& names) override;
    void set_trackers_live(bool active) override;
    void set_tracker_color(const QString& name, const tracking::canvas::Rgb& rgb) override;
    void set_tracker_visibility(const QString& name, bool visible) override;
    void set_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& visibility) override;
    void set_tracker_position(const QString& name, double nx, double ny) override;
    void set_tracker_rise(const QString& name, int value) override;
    // At least 1.
    void set_rise_sensitivity(int dmx_per_notch) override;
    void set_intensity_masks(const std::vector<core::IntensityMask>& masks) override;
    void set_mask_edit(bool active) override;
    void select_mask(int idx) override;
    void reset_active_tracker_rise() override;
    // Tracker name -> [nx, ny] in list order (a repeated name holds its later position); hidden
    // trackers included, unnamed ones left out.
    core::Json get_tracker_positions() const override;
    // Takes the feed manager once (the same one again, or null while none is held, does nothing),
    // connects its receiver_replaced (queued) and source_changed (direct) and synchronises.
    void set_video_manager(video::VideoFeedManager* manager) override;
    // A copy of every zone's last frame, in the order the zones got their state.
    std::vector<std::pair<QString, QImage>> latest_video_frames() const override;
    void restart_video() override;
    // Publishes the held trackers; a list equal to the last one emits nothing.
    void set_remote_locks(const std::vector<tracking::RemoteTrackerLock>& locks) override;
    // Through the bridge's own confirmation, which the main window's dialog layer shows.
    bool ask_in_main_window(const QString& title, const QString& body, const QString& confirm_label,
                            const QString& severity, std::function<void()> on_accept,
                            std::function<void()> on_cancel) override {
        _confirm(title, body, std::move(on_accept), confirm_label, severity, std::move(on_cancel));
        _main_window_question = _confirm_generation();
        return true;
    }
    void withdraw_main_window_question() override { _withdraw_confirm(_main_window_question); }

    // `value` as a number (a text is parsed) brought into 0..1; 0.0 when it is no number, so a NaN
    // gives 1.0, +inf 1.0 and -inf 0.0.
    static double _clamp(const QVariant& value);

public slots:
    void refresh();

    // The canvas pane's size in pixels, for the canvas model's transforms and hit tests.
    void setViewportSize(int width, int height);

signals:
    void _feedViewsChanged();
    void _selectedZoneIdChanged();
    void _layoutEditingChanged();
    void _calibrationActiveChanged();
    void _showDecorationsChanged();
    void _interactionModeChanged();

private:
    friend class HomeCanvasBridgeTestPeer;
    friend class HomeCanvasLayoutBridge;
    friend class HomeCanvasMeshBridge;

    // Published view state, written by refresh.
    struct ViewState {
        PublishedList<FeedView> feed_views;
        QString selected_zone_id;
        bool layout_editing = false;
        bool calibration_active = false;
        bool show_decorations = false;
        QString interaction_mode = QStringLiteral("none");
    };
    // --- construction and refresh (home_canvas_bridge.cpp) ---------------------------------------
    void _connect_collaborators();
    // Connects a signal of `sender`, found by its normalized signature, to refresh; false, and
    // nothing connected, when the sender does not offer it.
    bool _connect_refresh_if_offered(QObject* sender, const char* signature,
                                     Qt::ConnectionType type = Qt::AutoConnection);
    // The refresh itself; a failure reaches the caller. refresh() is its guarded form.
    void _refresh();
    QString _selected_zone() const;

    // --- dialog requests -------------------------------------------------------------------------
    // DialogBridge's confirmation, but an open crop question is answered "undo" first.
    void _confirm(const QString& title, const QString& body, Action on_accept,
                  const QString& confirm_label = QStringLiteral("Confirm"),
                  const QString& severity = QStringLiteral("danger"), Action on_cancel = {});
    // An action that runs refresh on this bridge while it lives.
    Action _refresh_action();

    // Collaborators.
    Canvas* _canvas;
    Controller* _controller;
    BeamFeedSwitch _request_beam_feed_switch;
    ZonesProvider _zones_provider;
    CalibrationCleared _on_calibration_cleared;

    ViewState _view;
    // The confirmation ask_in_main_window raised last.
    std::uint64_t _main_window_question = 0;
    HomeCanvasMasksBridge* _masks_bridge;
    HomeCanvasTrackersBridge* _trackers_bridge;
    HomeCanvasVideoBridge* _video_bridge;
    HomeCanvasLayoutBridge* _layout_bridge;
    HomeCanvasMeshBridge* _mesh_bridge;
};

// Makes the home page's one canvas bridge as a Qt child of `page`, once the page's canvas model and
// canvas controller exist. The page then publishes it with publish_home_canvas_bridge.
HomeCanvasBridge* make_home_canvas_bridge(tracking::canvas::HomeCanvasModel* canvas,
                                          tracking::HomeCanvasController* controller,
                                          HomeCanvasBridge::BeamFeedSwitch request_beam_feed_switch,
                                          HomeCanvasBridge::ZonesProvider zones_provider,
                                          HomeCanvasBridge::CalibrationCleared on_calibration_cleared,
                                          QObject* page);
// Sets the bridge and its concern bridges on the context under their names (qml_context_properties).
void publish_home_canvas_bridge(QQmlContext& context, HomeCanvasBridge* bridge);

}  // namespace spotwright::ui::qml_shell
