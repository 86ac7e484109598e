// The canvas bridge on the real canvas model and controller with fake calibration and tracking
// settings hosts, wired as the home page wires them: the canvas's feed selection reaches the
// controller, and the page switches layout editing off when the bridge says it is finished.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "../../support/home_test_support.h"
#include "../signal_log_support.h"
#include "tracking/canvas_controller.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"

namespace spotwright::ui::qml_shell {

// Reaches the bridge's internal operations and state.
class HomeCanvasBridgeTestPeer {
public:
    // Holds a reference only, so the bridge must outlive the peer. Access to the private members
    // used below depends on the bridge and its sub-bridges granting it to this class.
    explicit HomeCanvasBridgeTestPeer(HomeCanvasBridge& bridge) : _b(bridge) {}

    void alert(const QString& title, const QString& body) { _b._alert(title, body); }
    // Opens a confirm request with a fixed body, button text and style, so a test varies just the
    // title and the two actions. Leaving out `on_cancel` passes an empty action.
    void confirm(const QString& title, HomeCanvasBridge::Action on_accept,
                 HomeCanvasBridge::Action on_cancel = {}) {
        _b._confirm(title, QStringLiteral("body"), std::move(on_accept), QStringLiteral("Confirm"),
                    QStringLiteral("danger"), std::move(on_cancel));
    }
    // Passes an empty accept action and leaves the remaining arguments out, so the request shows
    // the bridge's own default label and style instead of the ones `confirm` sets.
    void confirm_defaults(const QString& title) { _b._confirm(title, QStringLiteral("body"), {}); }
    void input(const QString& title, DialogRequests::InputCallback on_accept) {
        _b._input(title, QStringLiteral("Name"), QStringLiteral("placeholder"), QStringLiteral("current"),
                  std::move(on_accept));
    }
    bool connect_refresh_if_offered(QObject* sender, const char* signature) {
        return _b._connect_refresh_if_offered(sender, signature);
    }
    int hit(double cnx, double cny) { return _b._mesh_bridge->_hit_mesh_point(cnx, cny); }
    int drag_index() const { return _b._mesh_bridge->_mesh_edit.drag_index; }
    bool has_override() const { return _b._mesh_bridge->_mesh_edit.live_points_override.has_value(); }
    bool has_layout_drag() const { return _b._layout_bridge->_layout.lo_drag.has_value(); }
    // Puts a default-constructed drag record in place without any pointer input. From then on
    // `has_layout_drag` is true and `layout_drag` returns a record with default values.
    void start_layout_drag() { _b._layout_bridge->_layout.lo_drag = HomeCanvasLayoutBridge::LayoutDrag{}; }
    void set_trackers_live(bool live) { _b._trackers_bridge->_overlay.trackers_live = live; }
    void set_free_move(const QString& tracker) { _b._trackers_bridge->_overlay.free_move_tracker = tracker; }
    void set_mask_edit(bool active) { _b._masks_bridge->_masks.mask_edit_active = active; }
    // A reference into the mesh bridge's live state, not a snapshot: a value kept across later
    // bridge calls shows their changes.
    const HomeCanvasMeshBridge::PendingSwitches& pending() const { return _b._mesh_bridge->_switches; }
    void set_crop_preview(const QString& zone_id, const std::optional<tracking::canvas::CropMap>& crop) {
        _b._mesh_bridge->_set_mesh_crop_preview(zone_id, crop);
    }
    void clear_crop_preview() { _b._mesh_bridge->_clear_mesh_crop_preview(); }
    QString crop_preview_zone() const { return _b._mesh_bridge->_crop_preview.mesh_crop_preview_zone_id; }
    const std::optional<tracking::canvas::CropMap>& crop_preview_crop() const {
        return _b._mesh_bridge->_crop_preview.mesh_crop_preview_crop;
    }
    // The layout drag record, or null.
    const auto* layout_drag() const {
        // The pointer leads into the optional's own storage, so it is valid only while that drag
        // record exists. Fetch it again after any step that may end or replace the drag.
        return _b._layout_bridge->_layout.lo_drag ? &*_b._layout_bridge->_layout.lo_drag : nullptr;
    }
    // Trackers, masks and video.
    void exit_free_move(const QString& reason) { _b._trackers_bridge->_exit_free_move(reason); }
    QPointF free_move_pos() const { return _b._trackers_bridge->_overlay.free_move_pos; }
    std::int64_t angle_remainder() const { return _b._trackers_bridge->_overlay.drag_wheel_accum; }
    double pixel_remainder() const { return _b._trackers_bridge->_overlay.pixel_wheel_accum; }
    int mask_selected() const { return _b._masks_bridge->_masks.mask_selected; }
    bool mask_drag_active() const { return _b._masks_bridge->_masks.mask_drag_active; }
    bool canvas_ar_locked() const { return _b._video_bridge->_video.canvas_ar_locked; }
    void sync_video() { _b._video_bridge->_sync_video_consumers(); }
    // Lists the keys of the video state entries, in the order their container iterates them.
    std::vector<QString> video_zone_ids() const {
        std::vector<QString> ids;
        for (const auto& entry : _b._video_bridge->_video.video_state) ids.push_back(entry.first);
        return ids;
    }
    // Null means either that the zone has no video state or that its state holds no receiver.
    // Check `video_zone_ids` to tell the two apart. The forwarder and tile lookups below work the
    // same way.
    QObject* zone_receiver(const QString& zone_id) const {
        auto state = _b._video_bridge->_find_video_state(zone_id);
        return state ? state->receiver.data() : nullptr;
    }
    QObject* zone_forwarder(const QString& zone_id) const {
        auto state = _b._video_bridge->_find_video_state(zone_id);
        return state ? state->forwarder.data() : nullptr;
    }
    QObject* zone_tile(const QString& zone_id) const {
        auto state = _b._video_bridge->_find_video_state(zone_id);
        return state ? state->tile.data() : nullptr;
    }

    // Forgets everything published, so the next refresh publishes every value anew.
    void forget_published() {
        // The main bridge's view is replaced by a default one here, while the mesh and layout
        // bridges each keep published values of their own and are told to drop them separately.
        _b._view = {};
        _b._mesh_bridge->forget_published();
        _b._layout_bridge->forget_published();
    }

private:
    HomeCanvasBridge& _b;
};

}  // namespace spotwright::ui::qml_shell

namespace spotwright::test::home {

using ui::qml_shell::HomeCanvasBridge;
using ui::qml_shell::HomeCanvasBridgeTestPeer;
using ui::qml_shell::HomeCanvasMasksBridge;
using ui::qml_shell::HomeCanvasMeshBridge;
using ui::qml_shell::HomeCanvasTrackersBridge;
using ui::qml_shell::HomeCanvasVideoBridge;

// Every notify signal and request of the bridge, in order; requests as "confirm <title>|<body>|...".
class BridgeSignals : public SignalLog {
public:
    // Starts from an empty signal list and subscribes in the body. Each sub-bridge is an object
    // with its own signals, so each is registered with its own meta-object; all of them write to
    // this one log, which preserves the order between bridges.
    explicit BridgeSignals(HomeCanvasBridge& bridge) : SignalLog({}) {
        log_plain_signals(bridge, HomeCanvasBridge::staticMetaObject);
        log_plain_signals(*bridge.layout_bridge(), ui::qml_shell::HomeCanvasLayoutBridge::staticMetaObject);
        log_plain_signals(*bridge.mesh_bridge(), ui::qml_shell::HomeCanvasMeshBridge::staticMetaObject);
        log_plain_signals(*bridge.masks_bridge(), ui::qml_shell::HomeCanvasMasksBridge::staticMetaObject);
        log_plain_signals(*bridge.trackers_bridge(),
                          ui::qml_shell::HomeCanvasTrackersBridge::staticMetaObject);
        log_plain_signals(*bridge.video_bridge(), ui::qml_shell::HomeCanvasVideoBridge::staticMetaObject);
        // The three requests carry texts, so they are connected by hand and written out with their
        // arguments, which lets a test compare the whole request as one line.
        connect(&bridge, &HomeCanvasBridge::alertRequested, this,
                [this](const QString& t, const QString& b, const QString& s) {
                    // The texts go into one `arg` call, which fills all places in a single pass.
                    // With chained calls, a title such as "Use %2" would have its own "%2"
                    // replaced by the next text.
                    log(QStringLiteral("alert %1|%2|%3").arg(t, b, s));
                });
        connect(&bridge, &HomeCanvasBridge::confirmRequested, this,
                [this](const QString& t, const QString& b, const QString& l, const QString& s) {
                    log(QStringLiteral("confirm %1|%2|%3|%4").arg(t, b, l, s));
                });
        connect(&bridge, &HomeCanvasBridge::inputRequested, this,
                [this](const QString& t, const QString& l, const QString& p, const QString& c) {
                    log(QStringLiteral("input %1|%2|%3|%4").arg(t, l, p, c));
                });
    }
    // A line of another source (the canvas model's signals), in order with the bridge's.
    void note(const QString& line) { log(line); }
    // Returns the lines logged since the last call and empties the log, so consecutive calls split
    // a test into steps.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const QString& line : raw()) out.push_back(line.toStdString());
        clear();
        return out;
    }
};

struct BridgeRigOptions {
    // When false, the controller gets null for both of its calibration arguments.
    bool calibration_panel = true;
    bool tracking_settings = true;
    // When false, the bridge receives an empty beam function instead of one that logs and returns
    // true.
    bool beam_callback = true;
};

struct BridgeRig {
    explicit BridgeRig(BridgeRigOptions options = {}) {
        // Both fakes share the rig's log pointer, so their calls and the rig's own entries land in
        // one list in the order they happened.
        calibration.log = log;
        settings.log = log;
        model.set_layout_mode("custom");
        HomeCalibrationLink* panel = options.calibration_panel ? &calibration : nullptr;
        // The zone getter needs its explicit reference return type: without it the lambda would
        // return a temporary copy. As written, the controller reads the rig's current `zones` at
        // each call.
        ctrl = std::make_unique<HomeCanvasController>(
            &model, panel, panel, options.tracking_settings ? &settings : nullptr,
            [this](std::optional<QString>) { log->push_back("save"); },
            [this]() -> const Json& { return zones; });
        // Connected before the controller, and Qt calls slots in connection order, so "canvas
        // selects" is logged ahead of whatever the controller logs in response.
        QObject::connect(&model, &canvas::HomeCanvasModel::feed_selected,
                         [this](const QString& id) { log->push_back("canvas selects " + id.toStdString()); });
        QObject::connect(&model, &canvas::HomeCanvasModel::feed_selected, ctrl.get(),
                         &HomeCanvasController::select_feed);
        // The counter shows how often the model reported the end of layout editing, while the
        // handler plays the page's part by switching the mode off.
        QObject::connect(&model, &canvas::HomeCanvasModel::layout_editing_finished, [this] {
            ++layout_finished;
            model.set_layout_editing(false);
        });
        HomeCanvasBridge::BeamFeedSwitch beam;
        if (options.beam_callback) {
            beam = [this](const QString& zone_id) {
                log->push_back("beam switch " + zone_id.toStdString());
                return true;
            };
        }
        bridge = std::make_unique<HomeCanvasBridge>(
            &model, ctrl.get(), beam,
            [this] {
                // Counted before the possible throw, so failed calls are included, whereas
                // "refresh" is logged only for calls that go on to return the list.
                ++provider_calls;
                if (provider_fails) throw std::runtime_error("zone list gone");
                if (note_refreshes) log->push_back("refresh");
                return zones;
            },
            [this](const QString& zone_id) {
                log->push_back("calibration cleared " + zone_id.toStdString());
            });
        peer = std::make_unique<HomeCanvasBridgeTestPeer>(*bridge);
        // Created last, so signals emitted while the bridge is being constructed are not in the
        // log.
        signals_log = std::make_unique<BridgeSignals>(*bridge);
    }

    // `zones` is stored first because the controller and the bridge's provider read it; anything
    // that asks for the list while the model updates already gets the new one.
    void set_zones(const JsonArray& list) {
        zones = Json(list);
        model.set_zones(zones);
    }
    // The feed item is dereferenced unchecked, so the zone must already be in the model, normally
    // through `set_zones`.
    canvas::HomeMeshProxy& mesh(const char* zone_id) { return model.get_feed_item(zone_id)->mesh(); }
    // Selects the zone and gives its mesh these feed-local points.
    void select_with_mesh(const char* zone_id, const QList<QPointF>& points) {
        model.select_feed(zone_id);
        mesh(zone_id).set_points(points);
        // Comes last so the bridge reads the selection and the new points together.
        bridge->refresh();
    }
    // Mesh editing as the operator starts it once the cameras show: a zone that has shown no picture
    // yet gets one that fills its rect exactly (its feed-local points are fractions of the rect),
    // unless `with_pictures` is false.
    void mesh_edit(bool with_pictures = true) {
        if (with_pictures) fill_rects_with_pictures();
        // The flag is set before the signal, so a handler that asks the panel already finds mesh
        // editing on.
        calibration.mesh_editing = true;
        emit calibration.mesh_edit_started();
    }
    void fill_rects_with_pictures() {
        const auto [w, h] = model.layout_viewport();
        for (const QString& id : model.get_feed_order()) {
            canvas::HomeFeedItem* item = model.get_feed_item(id);
            const QRectF r = item->canvas_rect_frac();
            // Feeds that already have an aspect keep it, and empty rects are skipped, which also
            // avoids dividing by zero. The rect is in fractions, so it is scaled by the viewport
            // first: 0.5 by 0.5 of 1600 by 900 is 800 by 450, an aspect of about 1.78.
            if (!item->source_aspect() && r.width() > 0 && r.height() > 0)
                item->set_source_aspect(r.width() * w / (r.height() * h));
        }
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        // Swaps the contents, not the pointer. The fakes hold the same vector, so giving `log` a
        // new one would cut them off from the rig.
        out.swap(*log);
        return out;
    }
    // Runs the 0 ms timers.
    static void run_timers() {
        // Delivers events already posted, then lets the event loop handle what is pending,
        // including expired timers. It is a single round, so work that starts further timers may
        // need another call.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order: signal log, peer, bridge and controller go before
    // the fakes, the model and this log, which they use through raw pointers, references or
    // captured `this`. Keep that order when adding members.
    CallLog log = std::make_shared<std::vector<std::string>>();
    canvas::HomeCanvasModel model;
    FakeCalibrationPanel calibration;
    FakeTrackingSettings settings;
    Json zones = Json::array();
    int provider_calls = 0;  // one per refresh while no last calibration zone is looked up
    bool provider_fails = false;
    bool note_refreshes = false;  // each provider call logs "refresh"
    int layout_finished = 0;
    std::unique_ptr<HomeCanvasController> ctrl;
    std::unique_ptr<HomeCanvasBridge> bridge;
    std::unique_ptr<HomeCanvasBridgeTestPeer> peer;
    std::unique_ptr<BridgeSignals> signals_log;
};

}  // namespace spotwright::test::home
