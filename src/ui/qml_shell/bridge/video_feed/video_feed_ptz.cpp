// The PTZ camera of the video feed page (video_feed_ptz.h).
#include "ui/qml_shell/bridge/video_feed/video_feed_ptz.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "core/json_qvariant.h"
#include "core/log/log.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/models/ptz_presets_model.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_ptz");

// Order is kept and entries that are not maps are dropped. The page's list and the model are both
// filled from this result, so one index means the same preset in both.
QVariantList records_only(const QVariantList& list) {
    QVariantList out;
    for (const QVariant& entry : list)
        if (entry.typeId() == QMetaType::QVariantMap) out.append(entry);
    return out;
}

// A value that is no object counts as empty just as {} does; on_connected_changed then falls back
// to the drafts.
bool is_empty_record(const core::Json& record) {
    return !record.is_object() || record.as_object().size() == 0;
}

// An int as Python's int() makes it: fractions cut toward zero, a text that is no integer gives 0.
int port_value(const QVariant& value) {
    bool ok = false;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Clamped before the cast, because converting a double outside int's range is undefined.
        // 8080.9 gives 8080, 1e12 gives 2147483647, and NaN or infinity gives 0.
        return std::isfinite(d) ? static_cast<int>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0))
                                : 0;
    }
    // Everything that is not floating point goes through its text: " 80 " gives 80, while "80.5"
    // and "abc" give 0.
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

}  // namespace

// The controller and the model are children of this object, so Qt deletes them with it.
VideoFeedPtz::VideoFeedPtz(video::ptz::PtzWorker::BackendFactory backend_factory,
                           std::function<QString()> current_zone_id, QObject* parent)
    : QObject(parent),
      _current_zone_id(std::move(current_zone_id)),
      _controller(new video::ptz::PtzController(this, std::move(backend_factory))),
      _presets_model(new PtzPresetsModel(this)) {
    connect(_controller, &video::ptz::PtzController::status_changed, this, &VideoFeedPtz::on_status_changed);
    connect(_controller, &video::ptz::PtzController::connected_changed, this,
            &VideoFeedPtz::on_connected_changed);
    connect(_controller, &video::ptz::PtzController::presets_changed, this,
            &VideoFeedPtz::on_presets_changed);
    connect(_controller, &video::ptz::PtzController::answering_changed, this,
            &VideoFeedPtz::on_answering_changed);
    connect(_controller, &video::ptz::PtzController::recovered, this, &VideoFeedPtz::on_recovered);
}

QVariant VideoFeedPtz::preset_names() const {
    return _presets_model->names();
}

void VideoFeedPtz::set_error(const QString& text) {
    const QString masked = mask_source_secrets(text);
    // Compared after masking, so showing the same error again emits nothing.
    if (masked == _error_text) return;
    _error_text = masked;
    emit changed();
}

// Changes only what the page shows, not the warm session or the controller. It emits even when
// nothing differs, and the current preset goes back to the first one, or to -1 when there are
// none.
void VideoFeedPtz::set_visible_state(bool connected, const QVariantList& presets) {
    _connected = connected;
    _presets = records_only(presets);
    _presets_model->reset_presets(_presets);
    _current_preset_index = _presets.isEmpty() ? -1 : 0;
    emit changed();
}

// Forgets the records only; the controller keeps its connection until disconnect_backend is
// called. The request goes too, so a caller that needs it must copy it first.
void VideoFeedPtz::clear_warm_session() {
    _warm_zone_id.clear();
    _pending_zone_id.clear();
    _warm_cfg = core::Json::object();
    _pending_cfg = core::Json::object();
    _warm_presets.clear();
}

void VideoFeedPtz::configure(const core::Json& cfg) {
    _controller->configure(core::json_to_qvariant(cfg).toMap());
}

void VideoFeedPtz::request_connection() {
    // Recorded before the attempt starts, since on_connected_changed reads both to learn which
    // zone and settings an answer is for. The operator may have moved to another zone or edited
    // the drafts by then.
    _pending_zone_id = _current_zone_id();
    _pending_cfg = cfg();
    _controller->connect_backend();
}

// _connected is also false while another zone's connection is parked, which is why the warm zone
// is tested as well before the controller is reconfigured.
void VideoFeedPtz::setter_tail(bool configure_controller) {
    clear_error();
    // A shown or warm connection is left alone: the edit takes effect at the next Connect.
    if (configure_controller && !_connected && _warm_zone_id.isEmpty()) configure(cfg());
    emit changed();
}

void VideoFeedPtz::set_host(const QString& value) {
    _drafts.host = value;
    setter_tail();
}

void VideoFeedPtz::set_user(const QString& value) {
    _drafts.user = value;
    setter_tail();
}

void VideoFeedPtz::set_password(const QString& value) {
    _drafts.password = value;
    setter_tail();
}

void VideoFeedPtz::set_port(const QVariant& value) {
    _drafts.port = std::max(0, port_value(value));
    setter_tail();
}

void VideoFeedPtz::set_speed(double value) {
    _drafts.speed = clamp_ptz_speed(value);
    // The worker never reads the speed, and a configure while a connection attempt is in flight
    // would drop the fresh connection: the slider only changes the draft.
    setter_tail(false);
}

void VideoFeedPtz::connect_camera() {
    if (_drafts.host.trimmed().isEmpty()) {
        set_error(QStringLiteral("Enter the PTZ camera IP first."));
        return;
    }
    clear_error();
    // There is one controller for all zones, so a live connection of another zone, or one made
    // with other settings, is let go first. The report of that disconnect may come after the new
    // request is recorded; on_connected_changed then keeps the request.
    if (!_warm_zone_id.isEmpty() && !current_is_warm()) {
        clear_warm_session();
        _controller->disconnect_backend();
    }
    configure(cfg());
    request_connection();
}

void VideoFeedPtz::disconnect_camera() {
    clear_error();
    drop_connection();
}

void VideoFeedPtz::drop_connection() {
    clear_warm_session();
    set_visible_state(false);
    _controller->disconnect_backend();
}

void VideoFeedPtz::follow_loaded_zone() {
    _preset_name.clear();
    set_visible_state(false);
    if (restore_warm_session()) return;
    // Another zone's (or other settings') live connection stays untouched.
    if (!_warm_zone_id.isEmpty()) return;
    const core::Json draft = cfg();
    // Done even when the drafts name no camera, so the controller is not left with the settings of
    // an earlier zone.
    configure(draft);
    if (ptz_backend_configured(draft)) request_connection();
}

bool VideoFeedPtz::current_is_warm() const {
    return !_warm_zone_id.isEmpty() && _warm_zone_id == _current_zone_id() && _warm_cfg == cfg();
}

// Works from the presets kept with the session and asks the controller for nothing.
bool VideoFeedPtz::restore_warm_session() {
    if (!current_is_warm()) return false;
    clear_error();
    set_visible_state(true, _warm_presets);
    return true;
}

// When no connection is shown, the warm session is left as it is, since it may belong to another
// zone.
void VideoFeedPtz::park() {
    const core::Json draft = cfg();
    if (_connected && ptz_backend_configured(draft)) {
        const QString zone_id = _current_zone_id();
        // When this zone's connection is the warm one, its settings are the ones it was made with,
        // not the drafts edited since: else coming back would show "connected" while moves go to
        // the old camera.
        if (_warm_zone_id.isEmpty() || _warm_zone_id != zone_id) {
            _warm_zone_id = zone_id;
            _warm_cfg = draft;
        }
        // Refreshed in either case, unlike the settings: the list on the page is the latest one
        // for this connection.
        _warm_presets = _presets;
    }
    set_visible_state(false);
}

void VideoFeedPtz::on_connected_changed(bool connected) {
    const QString current = _current_zone_id();
    if (connected) {
        // The answer goes to the zone that asked. Asked for A and now on B, A becomes the warm
        // session and B shows no connection. Without a recorded request, the current zone and its
        // drafts are taken.
        const QString target = _pending_zone_id.isEmpty() ? current : _pending_zone_id;
        const core::Json target_cfg = is_empty_record(_pending_cfg) ? cfg() : _pending_cfg;
        _warm_zone_id = target;
        _warm_cfg = target_cfg;
        _pending_zone_id.clear();
        _pending_cfg = core::Json::object();
        if (target == current) {
            clear_error();
            // Presets that arrived ahead of this answer were kept in _warm_presets by
            // on_presets_changed, so they show now.
            set_visible_state(true, _warm_presets);
        } else {
            set_visible_state(false);
        }
        return;
    }
    // Copied because clear_warm_session below wipes the request along with the session.
    const QString pending_zone = _pending_zone_id;
    const core::Json pending_cfg = _pending_cfg;
    const QString warm_zone = _warm_zone_id;
    clear_warm_session();
    // The report that comes before every attempt, and that of a failed one, keep the request.
    if (!pending_zone.isEmpty()) {
        _pending_zone_id = pending_zone;
        _pending_cfg = pending_cfg;
    }
    if (warm_zone == current) {
        set_visible_state(false);
    } else {
        // The lost session was another zone's, or there was none: the flag goes down, but the
        // preset list is not reset.
        _connected = false;
        emit changed();
    }
}

bool VideoFeedPtz::answer_is_shown() const {
    const QString current = _current_zone_id();
    return _pending_zone_id == current || _warm_zone_id == current;
}

void VideoFeedPtz::on_status_changed(const QString& text) {
    // Masked here for the log line below; set_error masks what it is given by itself.
    const QString msg = mask_source_secrets(format_ptz_error(text));
    // An empty status does not clear a shown error; on_recovered does that.
    if (msg.isEmpty()) return;
    // The error of a zone not on screen is dropped, not kept for later.
    if (!answer_is_shown()) return;
    LOG.info("PTZ status for zone {}: {}", _current_zone_id().toStdString(), msg.toStdString());
    set_error(msg);
}

void VideoFeedPtz::on_recovered() {
    if (answer_is_shown()) clear_error();
}

void VideoFeedPtz::on_answering_changed(bool answers) {
    if (answers == _answering) return;
    _answering = answers;
    emit changed();
}

void VideoFeedPtz::on_presets_changed(const QVariantList& presets) {
    const QVariantList items = records_only(presets);
    const QString current = _current_zone_id();
    // A live connection comes before a request. With A warm and B on screen, the list is stored
    // for A and the page stays as it is.
    const QString target = !_warm_zone_id.isEmpty()      ? _warm_zone_id
                           : !_pending_zone_id.isEmpty() ? _pending_zone_id
                                                         : current;
    if (!target.isEmpty()) _warm_presets = items;
    // Presets can come before the connected answer. They are then shown with _connected still
    // false, so the page does not claim a connection early.
    if (target == current && (_connected || _pending_zone_id == target)) set_visible_state(_connected, items);
}

void VideoFeedPtz::set_preset_name(const QString& value) {
    _preset_name = value;
    clear_error();
    emit changed();
}

void VideoFeedPtz::set_current_preset_index(int index) {
    // With three presets, 0 to 2 are kept and 5 becomes -1, no preset.
    _current_preset_index = index >= 0 && index < _presets.size() ? index : -1;
    clear_error();
    emit changed();
}

void VideoFeedPtz::refresh_presets() {
    clear_error();
    _controller->refresh_presets();
}

void VideoFeedPtz::recall_preset(int index) {
    clear_error();
    _controller->goto_preset(_presets_model->token_at(index));
}

void VideoFeedPtz::store_preset() {
    clear_error();
    // No existing preset is named here: the token is empty and the flag false, where
    // overwrite_preset passes the row's token and true.
    _controller->store_preset(_preset_name, QString(), false);
}

void VideoFeedPtz::overwrite_preset(int index) {
    const QString token = _presets_model->token_at(index);
    QString name = _preset_name.trimmed();
    // An empty name field keeps the preset's own name; a typed one renames it.
    if (name.isEmpty() && index >= 0 && index < _presets.size())
        name = _presets[index].toMap().value(QStringLiteral("name")).toString().trimmed();
    clear_error();
    _controller->store_preset(name, token, true);
}

void VideoFeedPtz::start_move(double pan, double tilt, double zoom) {
    // The speed is read once per move, so a slider change during a move takes effect at the next
    // start_move. Pan 1.0 at speed 0.5 is sent as 0.5.
    const double speed = _drafts.speed;
    _controller->continuous_move(pan * speed, tilt * speed, zoom * speed);
}

void VideoFeedPtz::stop_move() {
    _controller->stop();
}

}  // namespace spotwright::ui::qml_shell
