// The canvas bridge's construction and connections, refresh and the interaction mode, pointer routing
// and the dialog requests.
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"

#include <QMetaMethod>
#include <QQmlContext>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "tracking/canvas_controller.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace mode = tracking::canvas::interaction_mode;

namespace {

// A capability whose failure counts as false.
template <typename Fn>
bool false_on_failure(Fn&& fn) {
    // A probe that throws reads as "no", so the mode rule moves on to its next case and the
    // refresh that asked still publishes its values.
    try {
        return fn();
    } catch (...) {
        return false;
    }
}

// The new value is moved in only when it differs, and the result tells the caller whether to emit,
// by which time the field already holds the new value. Both parameters deduce the same T, so the
// value must be an rvalue; that is why even plain bools are passed with std::move, as an lvalue
// would not compile.
template <typename T>
bool store(T& field, T&& value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

// --- construction ----------------------------------------------------------------------------------

HomeCanvasBridge::HomeCanvasBridge(Canvas* canvas, Controller* controller,
                                   BeamFeedSwitch request_beam_feed_switch, ZonesProvider zones_provider,
                                   CalibrationCleared on_calibration_cleared, QObject* parent)
    : DialogBridge(parent),
      _canvas(canvas),
      _controller(controller),
      _request_beam_feed_switch(std::move(request_beam_feed_switch)),
      _zones_provider(zones_provider ? std::move(zones_provider)
                                     : ZonesProvider([] { return core::Json::array(); })),
      _on_calibration_cleared(std::move(on_calibration_cleared)),
      _masks_bridge(new HomeCanvasMasksBridge(canvas, this)),
      _trackers_bridge(new HomeCanvasTrackersBridge(canvas, this)),
      _video_bridge(new HomeCanvasVideoBridge(canvas, this, _zones_provider)),
      _layout_bridge(new HomeCanvasLayoutBridge(canvas, this, _zones_provider, _on_calibration_cleared)),
      _mesh_bridge(
          new HomeCanvasMeshBridge(canvas, controller, this, _request_beam_feed_switch, _zones_provider)) {
    // The initialisers have already made the concern bridges when these checks run. They are Qt
    // children of this object, so a throw here still deletes them through the QObject base.
    if (!_canvas) throw std::invalid_argument("HomeCanvasBridge needs a canvas model");
    if (!_controller) throw std::invalid_argument("HomeCanvasBridge needs a canvas controller");
    _connect_collaborators();
    // The unguarded form on purpose of order and effect: the connections stand first, and a
    // failure of this first refresh leaves the constructor as an exception instead of ending
    // quietly as it does in refresh().
    _refresh();
}

// The concern bridges are held by raw pointer but owned as Qt children; the QObject base deletes
// them, so nothing may delete them here.
HomeCanvasBridge::~HomeCanvasBridge() = default;

// The calibration panel, calibration window and tracking settings are asked of the controller
// once, here. One that the controller gets later has no connection from this function, although
// the mode rule reads it afresh each time it runs.
void HomeCanvasBridge::_connect_collaborators() {
    connect(_canvas, &Canvas::canvas_view_changed, this, &HomeCanvasBridge::refresh);
    connect(_controller, &Controller::calibration_mode_changed, this, &HomeCanvasBridge::refresh);
    connect(_controller, &Controller::active_feed_changed, this, &HomeCanvasBridge::refresh);
    connect(_controller, &Controller::mesh_point_selected, this, &HomeCanvasBridge::refresh);
    // These hosts are connected by signature text, not by member pointer, because each signal is
    // optional: a host without one of them still gets the others.
    if (QObject* panel = _controller->calibration_panel()) {
        // "finished" comes once the window is hidden, so the trackers take the next drag again.
        for (const char* signature : {"calibrated_points_changed(QList<int>)", "selected_point_changed(int)",
                                      "mesh_edit_started()", "mesh_edit_stopped()", "finished(int)"}) {
            _connect_refresh_if_offered(panel, signature);
        }
    }
    if (QObject* dialog = _controller->calib_dialog())
        _connect_refresh_if_offered(dialog, "window_activated()");
    if (QObject* settings = _controller->tracking_settings()) {
        for (const char* signature : {"beam_dialog_opened()", "beam_dialog_closed()", "beam_status_changed()",
                                      "beam_dialog_activated()"})
            _connect_refresh_if_offered(settings, signature);
        // The beam window says it closes before it hides; once more when the hide is over.
        _connect_refresh_if_offered(settings, "beam_dialog_closed()", Qt::QueuedConnection);
    }
    // A flip goes straight to the video bridge and runs no refresh by itself. The lambda is no
    // guarded slot like refresh(), so it brings its own guard to keep a failure from reaching the
    // model's emission.
    connect(_canvas, &Canvas::feed_flip_changed, this,
            [this](const QString& zone_id, bool flip_h, bool flip_v) {
                guarded([&] { _video_bridge->_on_feed_flip_changed(zone_id, flip_h, flip_v); });
            });
}

// The lookup compares text exactly, so the signature must be in Qt's normalized form: no spaces,
// no const reference, as in "calibrated_points_changed(QList<int>)". A misspelt one connects
// nothing and shows only in the false result.
bool HomeCanvasBridge::_connect_refresh_if_offered(QObject* sender, const char* signature,
                                                   Qt::ConnectionType type) {
    const int signal_index = sender->metaObject()->indexOfSignal(signature);
    if (signal_index < 0) return false;
    // Looked up once and reused for each connection. refresh() takes no arguments, so it fits a
    // signal of any signature; Qt drops the arguments.
    static const QMetaMethod refresh_slot =
        staticMetaObject.method(staticMetaObject.indexOfSlot("refresh()"));
    return static_cast<bool>(
        connect(sender, sender->metaObject()->method(signal_index), this, refresh_slot, type));
}

// --- refresh and the interaction mode ----------------------------------------------------------------

QString HomeCanvasBridge::_selected_zone() const {
    return _canvas->selected_zone_id();
}

// The order of the tests is the priority, and the first match wins. An active calibration counts
// only with a selected feed: with position_active set but nothing selected, the rule falls through
// to the window tests, and an open calibration window gives the feed selection mode instead.
QString HomeCanvasBridge::_compute_interaction_mode(bool layout_editing) const {
    if (layout_editing) return QString::fromLatin1(mode::LAYOUT_EDIT);
    const bool has_selected_feed = !_selected_zone().isEmpty();
    const tracking::canvas::CalibrationMode calibration = _controller->calibration_mode();
    if (calibration.position_active && has_selected_feed)
        return QString::fromLatin1(mode::POSITION_CALIBRATION);
    if (calibration.beam_active && has_selected_feed) return QString::fromLatin1(mode::BEAM_CALIBRATION);
    // The mesh edit test needs a selected feed too, so the panel is not even asked without one.
    if (has_selected_feed) {
        const tracking::HomeCalibrationLink* panel = _controller->calibration_panel();
        if (panel && false_on_failure([&] { return panel->is_mesh_editing(); }))
            return QString::fromLatin1(mode::MESH_EDIT);
    }
    const tracking::HomeCalibrationLink* dialog = _controller->calib_dialog();
    const tracking::HomeTrackingSettingsLink* settings = _controller->tracking_settings();
    const bool position_open = dialog && dialog->isVisible();
    const bool beam_open = settings && false_on_failure([&] { return settings->is_beam_dialog_visible(); });
    // With both windows open, the one in front says what a pick on the canvas is for.
    if (position_open && beam_open && settings->beam_dialog_activation_order() > dialog->activation_order())
        return QString::fromLatin1(mode::FEED_SELECT_FOR_BEAM);
    // Also the answer for two open windows when the beam window's activation order is not the
    // greater: orders 3 and 3 give position, beam 4 against position 3 gives beam.
    if (position_open) return QString::fromLatin1(mode::FEED_SELECT_FOR_POSITION);
    if (beam_open) return QString::fromLatin1(mode::FEED_SELECT_FOR_BEAM);
    // Mask editing comes last, so an open calibration window hides it from the mode while the
    // masks bridge still holds it active.
    if (_masks_bridge->maskEditActive()) return QString::fromLatin1(mode::MASK_EDIT);
    return QString::fromLatin1(mode::NONE);
}

// The mode rule cannot answer this, because it returns layout edit before it looks at any
// calibration. _refresh needs to know of a calibration that starts during layout editing, so the
// same sources are asked again here without that first test.
bool HomeCanvasBridge::_any_calibration_active() const {
    const tracking::canvas::CalibrationMode calibration = _controller->calibration_mode();
    if (calibration.position_active || calibration.beam_active) return true;
    if (const tracking::HomeCalibrationLink* panel = _controller->calibration_panel();
        panel && false_on_failure([&] { return panel->is_mesh_editing(); })) {
        return true;
    }
    if (const tracking::HomeCalibrationLink* dialog = _controller->calib_dialog();
        dialog && dialog->isVisible())
        return true;
    const tracking::HomeTrackingSettingsLink* settings = _controller->tracking_settings();
    return settings && false_on_failure([&] { return settings->is_beam_dialog_visible(); });
}

// The short path for the mode alone. It leaves mesh and layout drags as they are, and because it
// stores the new mode, the next _refresh sees no mode change and does not drop them on that
// account either.
void HomeCanvasBridge::_settle_interaction_mode() {
    const QString next_mode = _compute_interaction_mode(_canvas->is_layout_editing());
    if (next_mode == _view.interaction_mode) return;
    // The free move is ended before the new mode is stored and signalled, so handlers of the mode
    // signal run after it. A change to "none" leaves it running.
    if (next_mode != QLatin1String(mode::NONE) && _trackers_bridge->freeMoveActive())
        _trackers_bridge->_exit_free_move(QStringLiteral("mode_change"));
    _view.interaction_mode = next_mode;
    emit _interactionModeChanged();
    // Sent with the mode signal on each mode change, without comparing the trackers' own value
    // first.
    emit _trackers_bridge->_trackersInteractiveChanged();
}

void HomeCanvasBridge::refresh() {
    guarded([this] { _refresh(); });
}

void HomeCanvasBridge::_refresh() {
    // Layout editing yields to calibration; the page answers by switching it off, which runs a
    // nested refresh that publishes everything before this one goes on.
    if (_canvas->is_layout_editing() && _any_calibration_active()) {
        // The drag is dropped before the signal goes out, so the nested refresh already finds a
        // crop marked as dropped and undoes it in its last step.
        _layout_bridge->_drop_layout_drag();
        emit _canvas->layout_editing_finished();
    }
    // Read only after the takeover, which may have changed all of it. The values are built as
    // locals before the first signal below, so a failure while building publishes nothing from
    // this pass, and the signal handlers cannot disturb the building.
    std::vector<FeedView> feed_views = _canvas->export_feed_views();
    QString selected_zone_id = _selected_zone();
    bool layout_editing = _canvas->is_layout_editing();
    bool calibration_active = _canvas->is_calibration_mode_active();
    QString interaction_mode = _compute_interaction_mode(layout_editing);
    bool show_decorations = !feed_views.empty() && !layout_editing;
    HomeCanvasMeshBridge::Visuals mesh_visuals =
        _mesh_bridge->_build_visuals(interaction_mode, selected_zone_id);
    // Stays empty outside layout edit; publishing the empty list then removes the handles of the
    // last editing session.
    std::vector<LayoutEditFeedRec> layout_edit_feeds;
    if (interaction_mode == QLatin1String(mode::LAYOUT_EDIT))
        layout_edit_feeds = _layout_bridge->_build_layout_edit_feeds();

    if (_view.feed_views.update(std::move(feed_views), tracking::canvas::same_feed_view))
        emit _feedViewsChanged();
    // From here on each field is stored before its signal, so a handler that reads the property
    // gets the new value. An unchanged value stays silent, which keeps repeated and nested
    // refreshes cheap for the page.
    if (store(_view.selected_zone_id, std::move(selected_zone_id))) emit _selectedZoneIdChanged();
    if (store(_view.layout_editing, std::move(layout_editing))) emit _layoutEditingChanged();
    if (store(_view.calibration_active, std::move(calibration_active))) emit _calibrationActiveChanged();
    if (store(_view.show_decorations, std::move(show_decorations))) emit _showDecorationsChanged();
    // Compared at this point and not earlier, because a handler of the signals above may have
    // settled the mode already.
    if (interaction_mode != _view.interaction_mode) {
        if (interaction_mode != QLatin1String(mode::NONE) && _trackers_bridge->freeMoveActive())
            _trackers_bridge->_exit_free_move(QStringLiteral("mode_change"));
        _view.interaction_mode = interaction_mode;
        // A drag belongs to the mode it began in, so both kinds end before the page hears of the
        // new mode. For a crop this only sets a mark; the undo waits for the end of the pass.
        _mesh_bridge->_reset_drag();
        _layout_bridge->_drop_layout_drag();
        emit _interactionModeChanged();
        emit _trackers_bridge->_trackersInteractiveChanged();
    }
    _mesh_bridge->_publish_visuals(std::move(mesh_visuals));
    _layout_bridge->_publish_layout_edit_feeds(std::move(layout_edit_feeds));
    _video_bridge->sync();
    // A crop drag that the takeover or the mode change dropped is undone once all is published.
    _layout_bridge->_undo_dropped_crop();
}

void HomeCanvasBridge::shutdown() {
    _video_bridge->shutdown();
    _trackers_bridge->shutdown();
    _masks_bridge->shutdown();
}

// --- the overlay runtime: each call to its concern bridge -------------------------------------------

void HomeCanvasBridge::set_trackers(const QStringList& names) {
    _trackers_bridge->set_trackers(names);
}

void HomeCanvasBridge::set_trackers_live(bool active) {
    _trackers_bridge->set_trackers_live(active);
}

void HomeCanvasBridge::set_tracker_color(const QString& name, const tracking::canvas::Rgb& rgb) {
    _trackers_bridge->set_tracker_color(name, {rgb[0], rgb[1], rgb[2]});
}

void HomeCanvasBridge::set_tracker_visibility(const QString& name, bool visible) {
    _trackers_bridge->set_tracker_visibility(name, visible);
}

void HomeCanvasBridge::set_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& visibility) {
    _trackers_bridge->set_tracker_visibility_map(visibility);
}

void HomeCanvasBridge::set_tracker_position(const QString& name, double nx, double ny) {
    _trackers_bridge->set_tracker_position(name, nx, ny);
}

void HomeCanvasBridge::set_tracker_rise(const QString& name, int value) {
    _trackers_bridge->set_tracker_rise(name, value);
}

void HomeCanvasBridge::set_rise_sensitivity(int dmx_per_notch) {
    _trackers_bridge->set_rise_sensitivity(dmx_per_notch);
}

void HomeCanvasBridge::reset_active_tracker_rise() {
    _trackers_bridge->reset_active_tracker_rise();
}

void HomeCanvasBridge::set_intensity_masks(const std::vector<core::IntensityMask>& masks) {
    _masks_bridge->set_intensity_masks(masks);
}

void HomeCanvasBridge::set_mask_edit(bool active) {
    _masks_bridge->set_mask_edit(active);
}

void HomeCanvasBridge::select_mask(int idx) {
    _masks_bridge->select_mask(idx);
}

void HomeCanvasBridge::set_video_manager(video::VideoFeedManager* manager) {
    _video_bridge->set_video_manager(manager);
}

std::vector<std::pair<QString, QImage>> HomeCanvasBridge::latest_video_frames() const {
    return _video_bridge->latest_video_frames();
}

void HomeCanvasBridge::restart_video() {
    _video_bridge->restart();
}

void HomeCanvasBridge::setViewportSize(int width, int height) {
    // A layout change reports the pane's new width and its new height one after the other: the
    // model takes the pane once both are in, so no half-changed pane re-aims the lights.
    const bool queued = _pending_viewport.has_value();
    // The newest size replaces one still waiting. Calls with (800, 600) and then (800, 500) before
    // the event loop runs again reach the model as one call with (800, 500).
    _pending_viewport = std::pair{width, height};
    if (queued) return;
    // Queued with this bridge as the context object, so the call is discarded if the bridge is
    // destroyed before the event loop gets to it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Emptied before the model is called: a size reported from inside that call then finds
            // nothing pending and queues a delivery of its own, where otherwise it would be stored
            // and never sent.
            const std::optional<std::pair<int, int>> size = std::exchange(_pending_viewport, std::nullopt);
            if (size) guarded([&] { _canvas->set_viewport_size(size->first, size->second); });
        },
        Qt::QueuedConnection);
}

core::Json HomeCanvasBridge::get_tracker_positions() const {
    return _trackers_bridge->get_tracker_positions();
}

void HomeCanvasBridge::set_remote_locks(const std::vector<tracking::RemoteTrackerLock>& locks) {
    _trackers_bridge->set_remote_locks(locks);
}

// --- pointer routing ---------------------------------------------------------------------------------

double HomeCanvasBridge::_clamp(const QVariant& value) {
    bool ok = false;
    double v = 0.0;
    // Text is trimmed and parsed, so " 0.5 " gives 0.5, while a text that is no number leaves ok
    // false and ends as 0.0. An invalid or null value skips both branches and ends the same way.
    if (value.typeId() == QMetaType::QString) {
        v = value.toString().trimmed().toDouble(&ok);
    } else if (value.isValid() && !value.isNull()) {
        v = value.toDouble(&ok);
    }
    if (!ok) return 0.0;
    // Settled outright, because for a NaN the result of the min and max below would hang on the
    // order of their arguments.
    if (std::isnan(v)) return 1.0;
    return std::max(0.0, std::min(1.0, v));
}

// --- dialog requests -----------------------------------------------------------------------------------

void HomeCanvasBridge::_confirm(const QString& title, const QString& body, Action on_accept,
                                const QString& confirm_label, const QString& severity, Action on_cancel) {
    // An open crop question is answered "undo" before another takes its place, so the new crop
    // never stays without its calibration being cleared.
    if (_layout_bridge->crop_question_open()) _cancel_pending_confirm();
    // The base class is named because a plain _confirm would call this function again without end.
    // The earlier question's cancel step has run by now, so the new one cannot inherit its state.
    DialogBridge::_confirm(title, body, std::move(on_accept), confirm_label, severity, std::move(on_cancel));
}

HomeCanvasBridge::Action HomeCanvasBridge::_refresh_action() {
    // The action may be kept and run long after this call. The QPointer turns null when the bridge
    // is destroyed, and a late answer then does nothing.
    return [bridge = QPointer<HomeCanvasBridge>(this)] {
        if (bridge) bridge->refresh();
    };
}

// --- making and publishing -----------------------------------------------------------------------------

HomeCanvasBridge* make_home_canvas_bridge(tracking::canvas::HomeCanvasModel* canvas,
                                          tracking::HomeCanvasController* controller,
                                          HomeCanvasBridge::BeamFeedSwitch request_beam_feed_switch,
                                          HomeCanvasBridge::ZonesProvider zones_provider,
                                          HomeCanvasBridge::CalibrationCleared on_calibration_cleared,
                                          QObject* page) {
    return new HomeCanvasBridge(canvas, controller, std::move(request_beam_feed_switch),
                                std::move(zones_provider), std::move(on_calibration_cleared), page);
}

// QML finds the objects by these texts, so a rename here has to be matched in the QML by hand; the
// compiler does not notice.
std::vector<std::pair<QString, QObject*>> HomeCanvasBridge::qml_context_properties() {
    return {{QStringLiteral("homeCanvasBridge"), this},
            {QStringLiteral("homeCanvasLayoutBridge"), _layout_bridge},
            {QStringLiteral("homeCanvasMasksBridge"), _masks_bridge},
            {QStringLiteral("homeCanvasMeshBridge"), _mesh_bridge},
            {QStringLiteral("homeCanvasTrackersBridge"), _trackers_bridge},
            {QStringLiteral("homeCanvasVideoBridge"), _video_bridge}};
}

// A context property does not take ownership. The bridges stay children of their parents and have
// to live as long as QML uses the context.
void publish_home_canvas_bridge(QQmlContext& context, HomeCanvasBridge* bridge) {
    for (const auto& [name, object] : bridge->qml_context_properties())
        context.setContextProperty(name, object);
}

}  // namespace spotwright::ui::qml_shell
