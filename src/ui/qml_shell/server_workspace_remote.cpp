// The remote runtime: the tracker server, its discovery advert and the canvas stream timer.
#include <QQuickItem>
#include <QTimer>

#include "core/log.h"
#include "core/loose_values.h"
#include "core/product_identity.h"
#include "ui/home/canvas/model.h"
#include "ui/home/home_page.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/discovery_link.h"
#include "ui/qml_shell/server_workspace.h"
#include "ui/qml_shell/server_workspace_records.h"
#include "ui/qml_shell/server_workspace_remote_rules.h"

namespace spotwright::ui::qml_shell {

using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

// At most one push of remote moves per frame of the clients' 30 Hz.
constexpr int REMOTE_PUSH_INTERVAL_MS = 33;

// The result can refer into the value itself, so it must not outlive it. Anything that is not an
// object yields one shared empty record, which lets the rule functions below read keys without
// first checking the kind of the settings.
const JsonObject& as_record(const Json& value) {
    static const JsonObject EMPTY;
    return value.is_object() ? value.as_object() : EMPTY;
}

// The fallback is returned whenever truthy_member finds nothing to use. A value of another kind is
// turned into text by display_text, so a password or name stored as a number still works.
std::string text_or(const Json& record, std::string_view key, std::string fallback) {
    const Json* value = records::truthy_member(record, key);
    if (value == nullptr) return fallback;
    return value->is_string() ? value->as_string() : core::display_text(*value);
}

}  // namespace

RemoteVideoParams ServerQmlWorkspace::_remote_video_params() const {
    return remote_video_params(as_record(_remote_cfg));
}

std::pair<std::string, int> ServerQmlWorkspace::_remote_runtime_endpoint() const {
    return remote_runtime_endpoint(as_record(_remote_cfg));
}

QString ServerQmlWorkspace::_remote_advertised_host() const {
    return QString::fromStdString(remote_advertised_host(as_record(_remote_cfg), _services.ipv4_nics()));
}

// The wildcard binds and a blank entry return an empty string before the interface list is asked
// for. Any other address is matched against the current interfaces.
QString ServerQmlWorkspace::_remote_broadcast_addr(const QString& bind_ip) const {
    const std::string wanted = bind_ip.trimmed().toStdString();
    if (wanted.empty() || wanted == "0.0.0.0" || wanted == "::") return {};  // no interface list needed
    return QString::fromStdString(remote_broadcast_addr(wanted, _services.ipv4_nics()));
}

// Brings the running server, its advert and the stream timer in line with _remote_cfg. It can be
// called again after any settings change: each part is started, updated or stopped depending on
// its present state. The limits, password and video parameters are set first, so a server started
// further down begins with them.
void ServerQmlWorkspace::_sync_remote_runtime() {
    const RemoteVideoParams params = _remote_video_params();
    const Json* max_clients = records::truthy_member(_remote_cfg, "max_clients");
    // Four clients are allowed both when the setting gives nothing usable and when loose_int
    // cannot read a number from it.
    _remote_server->set_security(max_clients != nullptr ? core::loose_int(*max_clients).value_or(4) : 4,
                                 text_or(_remote_cfg, "password", {}));
    _remote_server->set_video_stream_params(params.quality, params.max_width);
    _remote_stream_timer->setInterval(remote_stream_interval_ms(params.fps));

    if (records::truthy_member(_remote_cfg, "enabled") == nullptr) {
        _stop_remote_runtime();
        _runtime_bridge->refresh();
        return;
    }

    const auto [host, port] = _remote_runtime_endpoint();
    // When the server cannot start, the advert is withdrawn as well, otherwise clients would go on
    // being offered an endpoint that does not answer.
    if (!_remote_server->start(host, port)) {
        if (_remote_discovery) {
            _remote_discovery->stop();
            _remote_discovery.reset();
        }
        _runtime_bridge->refresh();
        return;
    }

    remote::ServerAdvert advert;
    advert.host = _remote_advertised_host().toStdString();
    advert.name = text_or(_remote_cfg, "name", core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME);
    advert.control_port = port;
    advert.remote_enabled = true;

    const QString bind_ip = QString::fromStdString(text_or(_remote_cfg, "bind_ip", {})).trimmed();
    const std::pair<QString, QString> target{bind_ip, _remote_broadcast_addr(bind_ip)};
    // The bind and broadcast addresses are given to a discovery link only when it is made. A
    // change from a blank bind to one interface therefore needs a new link, while a new name or
    // port goes through update_advert on the existing one.
    if (_remote_discovery && target != _remote_discovery_target) {
        _remote_discovery->stop();
        _remote_discovery.reset();
    }
    if (_remote_discovery) {
        _remote_discovery->update_advert(std::move(advert));
    } else {
        _remote_discovery = _services.make_discovery(std::move(advert), target.first.toStdString(),
                                                     target.second.toStdString());
        _remote_discovery->start();
        _remote_discovery_target = target;
    }

    // Pushing here gives the server a full state at once, without waiting for the next tracker
    // move.
    _push_remote_runtime_state();
    // Calling start on an active QTimer restarts its interval, so a running one is left alone.
    if (!_remote_stream_timer->isActive()) _remote_stream_timer->start();
    _runtime_bridge->refresh();
}

// Applies a preset at once, in memory only; nothing here writes it to the project. An unknown name
// leaves the settings untouched. With the server stopped, the choice just stays in _remote_cfg
// until _sync_remote_runtime reads it.
void ServerQmlWorkspace::_on_remote_video_preset_preview(const QString& preset) {
    const std::string name = preset.trimmed().toLower().toStdString();
    if (find_remote_video_preset(name) == nullptr) return;
    if (!_remote_cfg.is_object()) _remote_cfg = Json::object();
    _remote_cfg.as_object().set("video_preset", name);
    if (!_remote_server->is_running()) return;
    const RemoteVideoParams params = _remote_video_params();
    _remote_server->set_video_stream_params(params.quality, params.max_width);
    _remote_stream_timer->setInterval(remote_stream_interval_ms(params.fps));
}

core::Json ServerQmlWorkspace::_remote_diagnostics() const {
    return remote_diagnostics_record(_remote_server->diagnostics(), as_record(_remote_cfg));
}

// Sends the whole state rather than a difference, so one push covers all moves made before it. The
// counter and the time stamp are what the move handler and _request_remote_push use to avoid
// sending twice.
void ServerQmlWorkspace::_push_remote_runtime_state() {
    ++_remote_pushes;
    _last_remote_push = std::chrono::steady_clock::now();
    if (_remote_push_timer) _remote_push_timer->stop();  // this push carries what it waited for
    JsonObject positions;
    for (const auto& [name, pos] : home->canvas_surface()->get_tracker_positions()) {
        positions.set(name.toStdString(), JsonArray{pos.x(), pos.y()});
    }
    JsonObject colors;
    if (home->trackers_panel != nullptr) {
        for (const auto& [name, rgb] : home->trackers_panel->get_colors()) {
            colors.set(name.toStdString(), JsonArray{rgb[0], rgb[1], rgb[2]});
        }
    }
    JsonObject rises;
    for (const auto& [name, rise] : home->tracker_rise_offsets()) rises.set(name.toStdString(), rise);
    // Remote clients are told only what they draw from: an allow-list, so a credential a source
    // record gains later never leaves the machine. The server blanks the known secrets once more.
    _remote_server->set_runtime_state(std::move(positions), std::move(colors), std::move(rises),
                                      remote_zones_for_clients(home->live_zones()));
}

// The timers stop first so that neither fires into a stopping server, and the advert goes before
// the endpoint it names. The locks are published last because they are read from the server after
// its stop. The push timer is null until a push has first been delayed.
void ServerQmlWorkspace::_stop_remote_runtime() {
    _remote_stream_timer->stop();
    if (_remote_push_timer) _remote_push_timer->stop();
    if (_remote_discovery) {
        _remote_discovery->stop();
        _remote_discovery.reset();
    }
    _remote_server->stop();
    _publish_remote_locks();
}

void ServerQmlWorkspace::_publish_remote_locks() {
    home->set_remote_locks(_remote_server->tracker_locks());
}

void ServerQmlWorkspace::_broadcast_remote_canvas_frame() {
    if (records::truthy_member(_remote_cfg, "enabled") == nullptr) return;
    if (!_remote_server->is_running()) return;
    // Compositing costs a tenth of a core: only for a client that asked for the video.
    if (!_remote_server->has_video_subscribers()) return;
    _capture_remote_canvas_frame();
}

void ServerQmlWorkspace::_on_remote_tracker_move_requested(const QString&, const QString& tracker_name,
                                                           double nx, double ny) {
    // If the counter is 7 here and still 7 after the move, nothing was sent and a push is
    // requested. If it has become 8, the tracking change already sent the new position.
    const std::uint64_t pushes = _remote_pushes;
    // A move that changed what fixtures receive has pushed through the tracking change; one that did
    // not (no calibration, no fixture on the tracker) still moved the tracker every client draws.
    if (home->apply_remote_tracker_move(tracker_name, nx, ny) && _remote_pushes == pushes)
        _request_remote_push();
}

// Limits move pushes to one per interval without losing the last move. With the previous push 40
// ms ago it sends at once; with it 10 ms ago it waits the remaining 23 ms, and moves arriving
// meanwhile join that push.
void ServerQmlWorkspace::_request_remote_push() {
    using namespace std::chrono;
    if (!_remote_push_timer) {
        _remote_push_timer = new QTimer(this);
        _remote_push_timer->setSingleShot(true);
        // Qt's default coarse timer may be off by five percent; the precise type keeps to the
        // millisecond where the platform allows.
        _remote_push_timer->setTimerType(Qt::PreciseTimer);
        connect(_remote_push_timer, &QTimer::timeout, this, &ServerQmlWorkspace::_push_remote_runtime_state);
    }
    if (_remote_push_timer->isActive()) return;  // the coming push takes this move too
    const auto since = steady_clock::now() - _last_remote_push;
    if (since >= milliseconds(REMOTE_PUSH_INTERVAL_MS)) {
        _push_remote_runtime_state();
        return;
    }
    // The elapsed time is below 33 ms here and is rounded down to at most 32, so the delay is at
    // least 1 ms.
    _remote_push_timer->start(
        static_cast<int>(REMOTE_PUSH_INTERVAL_MS - duration_cast<milliseconds>(since).count()));
}

void ServerQmlWorkspace::_on_remote_tracker_rise_requested(const QString&, const QString& tracker_name,
                                                           int delta_dmx) {
    home->apply_remote_tracker_rise(tracker_name, delta_dmx);
}

// A variant that holds no QObject, or one that is not a QQuickItem, casts to null and so clears
// the earlier registration. The item is only referred to, not owned.
void ServerQmlWorkspace::registerRemoteCanvasItem(const QVariant& item) {
    _remote_canvas_item_ref = qobject_cast<QQuickItem*>(item.value<QObject*>());
}

void ServerQmlWorkspace::unregisterRemoteCanvasItem() {
    _remote_canvas_item_ref = nullptr;
}

}  // namespace spotwright::ui::qml_shell
