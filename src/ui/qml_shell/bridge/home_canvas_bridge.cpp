// The canvas bridge's construction and connections, refresh and the interaction mode, pointer routing
// and the dialog requests.
#include "ui/qml_shell/bridge/home_canvas_bridge.h"

#include <QMetaMethod>
#include <QQmlContext>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ui/home/canvas_controller.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace mode = home::canvas::interaction_mode;

namespace {

// NaN counts as equal to NaN here. With plain == a record holding a NaN coordinate would differ
// from itself, and each refresh would announce a change that did not happen.
bool same_double(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// A capability whose failure counts as false.
template <typename Fn>
bool false_on_failure(Fn&& fn) {
    // Whatever the callable throws is swallowed, so a failing panel or settings object reads as
    // "not active" and the refresh goes on to its next check.
    try {
        return fn();
    } catch (...) {
        return false;
    }
}

// Stores the value and returns true only when it differs, so the caller knows whether to emit. T
// is deduced from both parameters, so the value must be an rvalue of exactly the field's type;
// this is why even plain bools are passed through std::move.
template <typename T>
bool store(T& field, T&& value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

QVariantMap MeshPointRec::to_variant_map() const {
    return {{QStringLiteral("index"), index},
            {QStringLiteral("x"), x},
            {QStringLiteral("y"), y},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("calibrated"), calibrated}};
}

// Compares exactly, without a tolerance: the smallest move of a point makes the records differ.
bool operator==(const MeshPointRec& a, const MeshPointRec& b) {
    return a.index == b.index && same_double(a.x, b.x) && same_double(a.y, b.y) && a.selected == b.selected &&
           a.calibrated == b.calibrated;
}

QVariantMap MeshEdgeRec::to_variant_map() const {
    return {{QStringLiteral("ax"), ax},
            {QStringLiteral("ay"), ay},
            {QStringLiteral("bx"), bx},
            {QStringLiteral("by"), by}};
}

bool operator==(const MeshEdgeRec& a, const MeshEdgeRec& b) {
    return same_double(a.ax, b.ax) && same_double(a.ay, b.ay) && same_double(a.bx, b.bx) &&
           same_double(a.by, b.by);
}

// Uses the same keys as a plain mesh point and adds the zone, since background points of several
// zones can share one list.
QVariantMap BackgroundMeshPointRec::to_variant_map() const {
    QVariantMap map = point.to_variant_map();
    map.insert(QStringLiteral("zone_id"), zone_id);
    return map;
}

QVariantMap BackgroundMeshEdgeRec::to_variant_map() const {
    QVariantMap map = edge.to_variant_map();
    map.insert(QStringLiteral("zone_id"), zone_id);
    return map;
}

// Decides whether a refresh announces the feed views as changed. A field that is missing from this
// comparison could change without _feedViewsChanged being emitted, so a new FeedView field belongs
// here too.
bool same_feed_view(const home::canvas::FeedView& a, const home::canvas::FeedView& b) {
    return a.zone_id == b.zone_id && a.name == b.name && same_double(a.x, b.x) && same_double(a.y, b.y) &&
           same_double(a.w, b.w) && same_double(a.h, b.h) && same_double(a.visible_x, b.visible_x) &&
           same_double(a.visible_y, b.visible_y) && same_double(a.visible_w, b.visible_w) &&
           same_double(a.visible_h, b.visible_h) && a.selected == b.selected && a.z_order == b.z_order &&
           a.has_crop == b.has_crop && same_double(a.rotation_deg, b.rotation_deg) && a.flip_h == b.flip_h &&
           a.flip_v == b.flip_v && same_double(a.crop_left, b.crop_left) &&
           same_double(a.crop_top, b.crop_top) && same_double(a.crop_right, b.crop_right) &&
           same_double(a.crop_bottom, b.crop_bottom);
}

// --- construction ----------------------------------------------------------------------------------

HomeCanvasBridge::HomeCanvasBridge(Canvas* canvas, Controller* controller,
                                   BeamFeedSwitch request_beam_feed_switch, ZonesProvider zones_provider,
                                   CalibrationCleared on_calibration_cleared, QObject* parent)
    : home::HomeCanvasBridgeLink(parent),
      _canvas(canvas),
      _controller(controller),
      _request_beam_feed_switch(std::move(request_beam_feed_switch)),
      _zones_provider(zones_provider ? std::move(zones_provider)
                                     : ZonesProvider([] { return core::Json::array(); })),
      _on_calibration_cleared(std::move(on_calibration_cleared)) {
    // Both pointers are checked before anything is connected, because the connections and the
    // first refresh use them unchecked. That refresh calls _refresh directly, without the guard of
    // the refresh slot, so a failure reaches whoever constructs the bridge.
    if (!_canvas) throw std::invalid_argument("HomeCanvasBridge needs a canvas model");
    if (!_controller) throw std::invalid_argument("HomeCanvasBridge needs a canvas controller");
    _connect_collaborators();
    _refresh();
}

HomeCanvasBridge::~HomeCanvasBridge() = default;

// Nearly every source leads to the same full refresh, which works out for itself what changed. The
// panel and the settings are asked for once, during construction, so they must exist by then for
// their signals to be connected here.
void HomeCanvasBridge::_connect_collaborators() {
    connect(_canvas, &Canvas::canvas_view_changed, this, &HomeCanvasBridge::refresh);
    connect(_controller, &Controller::calibration_mode_changed, this, &HomeCanvasBridge::refresh);
    connect(_controller, &Controller::active_feed_changed, this, &HomeCanvasBridge::refresh);
    connect(_controller, &Controller::mesh_point_selected, this, &HomeCanvasBridge::refresh);
    if (QObject* panel = _controller->calibration_panel()) {
        // These signals are looked up by name at run time, so the panel's static type need not
        // declare them. One that the object lacks is skipped.
        for (const char* signature : {"calibrated_points_changed(QList<int>)", "selected_point_changed(int)",
                                      "mesh_edit_started()", "mesh_edit_stopped()"}) {
            _connect_refresh_if_offered(panel, signature);
        }
    }
    if (QObject* settings = _controller->tracking_settings()) {
        for (const char* signature : {"beam_dialog_opened()", "beam_dialog_closed()"})
            _connect_refresh_if_offered(settings, signature);
    }
    // A flip has its own handler instead of the refresh slot, so it needs its own guard to keep an
    // exception out of Qt's signal delivery.
    connect(_canvas, &Canvas::feed_flip_changed, this,
            [this](const QString& zone_id, bool flip_h, bool flip_v) {
                guarded([&] { _on_feed_flip_changed(zone_id, flip_h, flip_v); });
            });
}

bool HomeCanvasBridge::_connect_refresh_if_offered(QObject* sender, const char* signature) {
    // indexOfSignal expects the normalized signature, with parameter types only and no extra
    // spaces, and gives -1 when the object has no such signal.
    const int signal_index = sender->metaObject()->indexOfSignal(signature);
    if (signal_index < 0) return false;
    // Looked up once for all calls. refresh must stay a slot without parameters: Qt lets a slot
    // take fewer arguments than the signal sends, so the same slot serves
    // selected_point_changed(int) and mesh_edit_started().
    static const QMetaMethod refresh_slot =
        staticMetaObject.method(staticMetaObject.indexOfSlot("refresh()"));
    return static_cast<bool>(connect(sender, sender->metaObject()->method(signal_index), this, refresh_slot));
}

// --- refresh and the interaction mode ----------------------------------------------------------------

bool HomeCanvasBridge::trackersInteractive() const {
    // Derived from two stored values, so a change of either needs _trackersInteractiveChanged;
    // _refresh emits it with each mode change.
    return _overlay.trackers_live && _view.interaction_mode == QLatin1String(mode::NONE);
}

QString HomeCanvasBridge::_selected_zone() const {
    return _canvas->selected_zone_id();
}

// The first match wins: layout editing, position, beam, mesh, the two feed selections, then masks.
// With a feed selected and both position and beam active, the result is POSITION_CALIBRATION. The
// three modes that work on a feed need a selected one; without it the checks fall through, so an
// open calibration dialog gives FEED_SELECT_FOR_POSITION and the next press picks the feed.
QString HomeCanvasBridge::_compute_interaction_mode(bool layout_editing) const {
    if (layout_editing) return QString::fromLatin1(mode::LAYOUT_EDIT);
    const bool has_selected_feed = !_selected_zone().isEmpty();
    const home::canvas::CalibrationMode calibration = _controller->calibration_mode();
    if (calibration.position_active && has_selected_feed)
        return QString::fromLatin1(mode::POSITION_CALIBRATION);
    if (calibration.beam_active && has_selected_feed) return QString::fromLatin1(mode::BEAM_CALIBRATION);
    if (has_selected_feed) {
        const home::HomeCalibrationLink* panel = _controller->calibration_panel();
        if (panel && false_on_failure([&] { return panel->is_mesh_editing(); }))
            return QString::fromLatin1(mode::MESH_EDIT);
    }
    if (const home::HomeCalibrationLink* dialog = _controller->calib_dialog(); dialog && dialog->isVisible())
        return QString::fromLatin1(mode::FEED_SELECT_FOR_POSITION);
    if (const home::HomeTrackingSettingsLink* settings = _controller->tracking_settings();
        settings && false_on_failure([&] { return settings->is_beam_dialog_visible(); })) {
        return QString::fromLatin1(mode::FEED_SELECT_FOR_BEAM);
    }
    // Mask editing comes last, so any calibration or open dialog above suspends it without
    // clearing mask_edit_active; the mode returns to MASK_EDIT once they end.
    if (_masks.mask_edit_active) return QString::fromLatin1(mode::MASK_EDIT);
    return QString::fromLatin1(mode::NONE);
}

// Asks the same sources as the interaction mode but does not require a selected feed, so layout
// editing also yields to a calibration that still waits for one. Mask editing is left out and does
// not end layout editing.
bool HomeCanvasBridge::_any_calibration_active() const {
    const home::canvas::CalibrationMode calibration = _controller->calibration_mode();
    if (calibration.position_active || calibration.beam_active) return true;
    if (const home::HomeCalibrationLink* panel = _controller->calibration_panel();
        panel && false_on_failure([&] { return panel->is_mesh_editing(); })) {
        return true;
    }
    if (const home::HomeCalibrationLink* dialog = _controller->calib_dialog(); dialog && dialog->isVisible())
        return true;
    const home::HomeTrackingSettingsLink* settings = _controller->tracking_settings();
    return settings && false_on_failure([&] { return settings->is_beam_dialog_visible(); });
}

// The entry point for signals and QML: a failure inside _refresh is caught by the guard instead of
// passing through the sender.
void HomeCanvasBridge::refresh() {
    guarded([this] { _refresh(); });
}

void HomeCanvasBridge::_refresh() {
    // Layout editing yields to calibration; the page answers by switching it off, which runs a
    // nested refresh that publishes everything before this one goes on.
    if (_canvas->is_layout_editing() && _any_calibration_active()) {
        // Dropped before the signal, so the nested refresh it causes no longer finds a drag under
        // way.
        _drop_layout_drag();
        emit _canvas->layout_editing_finished();
    }
    // Read after the signal above, because its handlers may have switched layout editing off.
    // Everything is built into locals first: if one of these steps throws, nothing below has been
    // stored or announced yet. The order matters too, as the mode decides the points and the
    // points decide the edges.
    std::vector<FeedView> feed_views = _canvas->export_feed_views();
    QString selected_zone_id = _selected_zone();
    bool layout_editing = _canvas->is_layout_editing();
    bool calibration_active = _canvas->is_calibration_mode_active();
    QString interaction_mode = _compute_interaction_mode(layout_editing);
    bool show_decorations = !feed_views.empty() && !layout_editing;
    std::vector<MeshPointRec> mesh_points = _build_mesh_points(interaction_mode);
    std::vector<MeshEdgeRec> mesh_edges = _build_mesh_edges(mesh_points);
    auto [background_points, background_edges] = _build_passive_mesh_visuals(selected_zone_id);
    // This and the helper text must be worked out before the points are moved into the view
    // further down.
    bool mesh_visible = !mesh_points.empty();
    QString helper_text = _compute_mesh_helper_text(interaction_mode, mesh_points);
    std::vector<LayoutEditFeedRec> layout_edit_feeds;
    if (interaction_mode == QLatin1String(mode::LAYOUT_EDIT)) layout_edit_feeds = _build_layout_edit_feeds();

    // From here on each value is stored before its own signal goes out, and the signal is emitted
    // only on a difference, so a refresh that finds nothing new stays quiet for QML.
    if (_view.feed_views.update(std::move(feed_views), same_feed_view)) emit _feedViewsChanged();
    if (store(_view.selected_zone_id, std::move(selected_zone_id))) emit _selectedZoneIdChanged();
    if (store(_view.layout_editing, std::move(layout_editing))) emit _layoutEditingChanged();
    if (store(_view.calibration_active, std::move(calibration_active))) emit _calibrationActiveChanged();
    if (store(_view.show_decorations, std::move(show_decorations))) emit _showDecorationsChanged();
    if (interaction_mode != _view.interaction_mode) {
        // Free move of a tracker belongs to NONE alone. It is ended while the view still holds the
        // old mode, before the new one is stored.
        if (interaction_mode != QLatin1String(mode::NONE) && !_overlay.free_move_tracker.isEmpty())
            _exit_free_move(QStringLiteral("mode_change"));
        _view.interaction_mode = interaction_mode;
        // Drag state does not outlive its mode. If the index were kept, leaving MESH_EDIT in
        // mid-drag and coming back would let the next pointer move pull the old point without a
        // press.
        _mesh_edit.live_points_override.reset();
        _mesh_edit.drag_index = -1;
        _drop_layout_drag();
        emit _interactionModeChanged();
        // Emitted with every mode change, even where the value stays the same, as from LAYOUT_EDIT
        // to MASK_EDIT, where it is false both times.
        emit _trackersInteractiveChanged();
    }
    if (_view.mesh_points.update(std::move(mesh_points))) emit _meshPointsChanged();
    if (_view.mesh_edges.update(std::move(mesh_edges))) emit _meshEdgesChanged();
    if (_view.background_mesh_points.update(std::move(background_points)))
        emit _backgroundMeshPointsChanged();
    if (_view.background_mesh_edges.update(std::move(background_edges))) emit _backgroundMeshEdgesChanged();
    if (store(_view.mesh_visible, std::move(mesh_visible))) emit _meshVisibleChanged();
    if (store(_view.mesh_helper_text, std::move(helper_text))) emit _meshHelperTextChanged();
    if (_layout.layout_edit_feeds.update(std::move(layout_edit_feeds))) emit _layoutEditFeedsChanged();
    // Runs on each refresh, whether or not a value above changed.
    if (_video.video_manager)
        _sync_video_consumers();
    else
        _sync_feed_health();
    // A crop drag that the takeover or the mode change dropped is undone once all is published.
    _undo_dropped_crop();
}

void HomeCanvasBridge::shutdown() {
    _shutdown_video_runtime();
    _shutdown_overlay_runtime();
}

// --- pointer routing ---------------------------------------------------------------------------------

double HomeCanvasBridge::_clamp(const QVariant& value) {
    // Brings a value from QML into 0..1. Text is trimmed and parsed, so " 0.4 " gives 0.4; an
    // invalid, null or unreadable value gives 0.0. NaN gives 1.0, the same as anything above the
    // range, such as 1.7.
    bool ok = false;
    double v = 0.0;
    if (value.typeId() == QMetaType::QString) {
        v = value.toString().trimmed().toDouble(&ok);
    } else if (value.isValid() && !value.isNull()) {
        v = value.toDouble(&ok);
    }
    if (!ok) return 0.0;
    if (std::isnan(v)) return 1.0;
    return std::max(0.0, std::min(1.0, v));
}

void HomeCanvasBridge::handlePointerPress(double nx, double ny, const QVariant& button) {
    guarded([&] {
        // A copy, not a reference: the handlers called below may cause a refresh that changes the
        // view's mode while this press is still being routed.
        const QString current = _view.interaction_mode;
        if (current == QLatin1String(mode::NONE)) return;
        const double cnx = _clamp(nx);
        const double cny = _clamp(ny);
        int btn = 0;
        // A missing button stays 0, which is neither left nor right, while a value that cannot be
        // read as a number drops the press. QML numbers may arrive as doubles; the cast cuts the
        // fraction, so 1.0 becomes 1, Qt::LeftButton.
        if (button.isValid() && !button.isNull()) {
            bool ok = false;
            btn = button.typeId() == QMetaType::Double ? static_cast<int>(button.toDouble(&ok))
                                                       : button.toInt(&ok);
            if (!ok) return;
        }
        const bool left = btn == Qt::LeftButton;
        const bool right = btn == Qt::RightButton;
        // The two selection modes act on any button and need no mesh point, so they are settled
        // before the hit test.
        if (current == QLatin1String(mode::FEED_SELECT_FOR_POSITION)) return _handle_feed_select(cnx, cny);
        if (current == QLatin1String(mode::FEED_SELECT_FOR_BEAM))
            return _handle_feed_select_for_beam(cnx, cny);

        const int point_idx = _hit_mesh_point(cnx, cny);
        const QString selected = _selected_zone();
        // Another feed under the pointer than the selected one.
        const auto other_feed = [&]() -> QString {
            // Empty both when no feed lies there and when it is the selected one, so callers need
            // a single test. As a lambda it asks the canvas only in the branches that want the
            // answer.
            const QString hit = _canvas->feed_at_point(cnx, cny).value_or(QString());
            return !hit.isEmpty() && hit != selected ? hit : QString();
        };
        // Here and in position calibration a point wins over a feed: a press on a point that lies
        // above another feed selects the point and asks for no switch. LAYOUT_EDIT and MASK_EDIT
        // match none of these branches, so a press does nothing here in those modes.
        if (current == QLatin1String(mode::BEAM_CALIBRATION)) {
            if (!left) return;
            if (point_idx >= 0) return _select_beam_point(point_idx);
            if (const QString hit = other_feed(); !hit.isEmpty()) _request_beam_switch(hit);
        } else if (current == QLatin1String(mode::MESH_EDIT)) {
            // Every button asks for a switch over another feed, before any point is considered.
            if (const QString hit = other_feed(); !hit.isEmpty()) return _request_mesh_edit_switch(hit);
            if (right) {
                if (point_idx >= 0) _delete_mesh_point(point_idx);
                return;
            }
            if (!left) return;
            if (point_idx >= 0) {
                // The press only remembers the point. handlePointerMove moves it and
                // handlePointerRelease commits the result.
                _mesh_edit.drag_index = point_idx;
                return;
            }
            // Reached only when the pointer is over no other feed and no point, so a new point
            // cannot come from a press meant as a switch.
            if (!selected.isEmpty()) _add_mesh_point(cnx, cny);
        } else if (current == QLatin1String(mode::POSITION_CALIBRATION)) {
            if (!left) return;
            if (point_idx >= 0) return _select_mesh_point(point_idx);
            if (const QString hit = other_feed(); !hit.isEmpty()) _request_position_calibration_switch(hit);
        }
    });
}

void HomeCanvasBridge::handlePointerMove(double nx, double ny) {
    guarded([&] {
        // Moves without a drag begun by a press are ignored, as are those arriving after the mode
        // has changed.
        if (_view.interaction_mode != QLatin1String(mode::MESH_EDIT) || _mesh_edit.drag_index < 0) return;
        _move_mesh_point_live(_mesh_edit.drag_index, _clamp(nx), _clamp(ny));
    });
}

void HomeCanvasBridge::handlePointerRelease() {
    // The commit comes before the index is cleared. The clearing stands outside the guard, so the
    // drag ends even when the commit throws, and later moves do not carry on with it.
    guarded([&] { _commit_live_drag(); });
    _mesh_edit.drag_index = -1;
}

// --- dialog requests -----------------------------------------------------------------------------------

void HomeCanvasBridge::_alert(const QString& title, const QString& body, const QString& severity) {
    emit alertRequested(title, body, severity);
}

void HomeCanvasBridge::_confirm(const QString& title, const QString& body, Action on_accept,
                                const QString& confirm_label, const QString& severity, Action on_cancel) {
    // An open crop question is answered "undo" before another takes its place, so the new crop
    // never stays without its calibration being cleared.
    if (!_layout.crop_question_zid.isEmpty()) _dialogs.reject_confirm();
    // The callbacks are stored before the signal, because a directly connected handler may answer
    // while the emit is still running and must find this request pending.
    _dialogs.set_confirm(std::move(on_accept), std::move(on_cancel));
    emit confirmRequested(title, body, confirm_label, severity);
}

void HomeCanvasBridge::_input(const QString& title, const QString& label, const QString& placeholder,
                              const QString& current_value, DialogRequests::InputCallback on_accept) {
    // Stored before the signal for the same reason as a confirmation.
    _dialogs.set_input(std::move(on_accept));
    emit inputRequested(title, label, placeholder, current_value);
}

// The returned action may be kept and run after the bridge is gone; the weak pointer then turns it
// into a no-op.
HomeCanvasBridge::Action HomeCanvasBridge::_refresh_action() {
    return [bridge = QPointer<HomeCanvasBridge>(this)] {
        if (bridge) bridge->refresh();
    };
}

void HomeCanvasBridge::handleConfirmAccepted() {
    guarded([this] { _dialogs.accept_confirm(); });
}

void HomeCanvasBridge::handleConfirmRejected() {
    guarded([this] { _dialogs.reject_confirm(); });
}

void HomeCanvasBridge::handleInputConfirmed(const QString& text) {
    // The result is not needed: _input registers an unchecked callback, for which accept_input
    // returns true and the request is finished.
    guarded([&] { _dialogs.accept_input(text); });
}

void HomeCanvasBridge::handleInputRejected() {
    // Needs no guard, since it drops the pending callback without calling it.
    _dialogs.reject_input();
}

// --- making and publishing -----------------------------------------------------------------------------

HomeCanvasBridge* make_home_canvas_bridge(home::canvas::HomeCanvasModel* canvas,
                                          home::HomeCanvasController* controller,
                                          HomeCanvasBridge::BeamFeedSwitch request_beam_feed_switch,
                                          HomeCanvasBridge::ZonesProvider zones_provider,
                                          HomeCanvasBridge::CalibrationCleared on_calibration_cleared,
                                          QObject* page) {
    // The page is passed on as the parent, so the bridge is deleted with it and the caller must
    // not delete it as well. With a null page the caller keeps that duty. A null canvas or
    // controller makes the constructor throw.
    return new HomeCanvasBridge(canvas, controller, std::move(request_beam_feed_switch),
                                std::move(zones_provider), std::move(on_calibration_cleared), page);
}

// The context does not take ownership, so the bridge must live as long as the QML that uses it.
// QML finds it under exactly this name.
void publish_home_canvas_bridge(QQmlContext& context, HomeCanvasBridge* bridge) {
    context.setContextProperty(QStringLiteral("homeCanvasBridge"), bridge);
}

}  // namespace spotwright::ui::qml_shell
