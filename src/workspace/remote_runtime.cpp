#include "workspace/remote_runtime.h"

#include <QTimer>

#include "core/loose_values.h"
#include "core/product_identity.h"
#include "remote/protocol.h"
#include "tracking/home_page.h"
#include "tracking/tracker_drive.h"
#include "workspace/section_records.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

// The server refuses rises no rise offset can take, by the tracker drive's own limit.
static_assert(remote::RISE_OFFSET_MAX == tracking::RISE_OFFSET_LIMIT);

using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

const JsonObject& as_record(const Json& value) {
    static const JsonObject EMPTY;
    return value.is_object() ? value.as_object() : EMPTY;
}

std::string text_or(const Json& record, std::string_view key, std::string fallback) {
    const Json* value = records::truthy_member(record, key);
    if (value == nullptr) return fallback;
    return value->is_string() ? value->as_string() : core::display_text(*value);
}

}  // namespace

RemoteRuntime::RemoteRuntime(tracking::HomePage& home, RemoteRuntimeServices services, Json config,
                             QObject* parent)
    : QObject(parent), _home(home), _services(std::move(services)) {
    set_config(std::move(config));
    _server = _services.make_remote_server([page = &_home] { return page->tracker_names(); }, this);
    // A drag is pushed once the canvas has moved the tracker and the drive has aimed its fixtures.
    connect(
        _home.canvas_surface(), &tracking::canvas::HomeCanvasModel::tracker_moved, this,
        [this](const QString& name, double x, double y) { push_move(name, QPointF(x, y)); },
        Qt::QueuedConnection);
    connect(&_home, &tracking::HomePage::rise_offsets_changed, this, &RemoteRuntime::push_state,
            Qt::QueuedConnection);
    // The program's server delivers moves and rises on this thread already, one newest-wins
    // delivery per client and tracker: taken at once, with no second pass through the event loop. A
    // link that emits them on another thread is heard queued.
    connect(_server, &RemoteServerLink::tracker_move_received, this,
            &RemoteRuntime::_on_tracker_move_requested);
    connect(_server, &RemoteServerLink::tracker_rise_received, this,
            &RemoteRuntime::_on_tracker_rise_requested);
    connect(
        _server, &RemoteServerLink::client_count_changed, this, [this] { emit state_changed(); },
        Qt::QueuedConnection);
    connect(_server, &RemoteServerLink::tracker_locks_changed, this, &RemoteRuntime::_publish_locks,
            Qt::QueuedConnection);
    _stream_timer = new QTimer(this);
    _stream_timer->setInterval(REMOTE_STREAM_INITIAL_INTERVAL_MS);
    connect(_stream_timer, &QTimer::timeout, this, &RemoteRuntime::broadcast_canvas_frame);
    _listen_retry = new QTimer(this);
    _listen_retry->setSingleShot(true);
    _listen_retry->setInterval(REMOTE_LISTEN_RETRY_MS);
    connect(_listen_retry, &QTimer::timeout, this, [this] {
        if (enabled()) sync();
    });
}

RemoteRuntime::~RemoteRuntime() = default;

void RemoteRuntime::set_config(Json config) {
    _config = std::move(config);
    const Json* max_clients = records::truthy_member(_config, "max_clients");
    const std::optional<std::int64_t> asked = max_clients ? core::loose_int(*max_clients) : std::nullopt;
    if (asked && *asked > remote::MAX_CLIENTS_HIGHEST)
        LOG.warning("The remote settings allow {} clients; the server admits at most {}", *asked,
                    remote::MAX_CLIENTS_HIGHEST);
}

bool RemoteRuntime::enabled() const {
    return records::truthy_member(_config, "enabled") != nullptr;
}

bool RemoteRuntime::is_open() const {
    return _server->is_running() && records::truthy_member(_config, "password") == nullptr;
}

int RemoteRuntime::client_count() const {
    return _server->is_running() ? _server->client_count() : 0;
}

QStringList RemoteRuntime::operator_names() const {
    return _server->is_running() ? _server->operator_names() : QStringList();
}

RemoteVideoParams RemoteRuntime::_video_params() const {
    return remote_video_params(as_record(_config));
}

QString RemoteRuntime::_advertised_host() const {
    return QString::fromStdString(remote_advertised_host(as_record(_config), _services.ipv4_nics()));
}

QString RemoteRuntime::_broadcast_addr(const QString& bind_ip) const {
    const std::string wanted = bind_ip.trimmed().toStdString();
    if (wanted.empty() || wanted == "0.0.0.0" || wanted == "::") return {};  // no interface list needed
    return QString::fromStdString(remote_broadcast_addr(wanted, _services.ipv4_nics()));
}

void RemoteRuntime::_drop_discovery() {
    if (!_discovery) return;
    _discovery->stop();
    _discovery.reset();
}

void RemoteRuntime::sync() {
    const RemoteVideoParams params = _video_params();
    const Json* max_clients = records::truthy_member(_config, "max_clients");
    _server->set_security(max_clients != nullptr ? core::loose_int(*max_clients).value_or(4) : 4,
                          text_or(_config, "password", {}));
    _server->set_video_stream_params(params.quality, params.max_width);
    _stream_timer->setInterval(remote_stream_interval_ms(params.fps));

    if (!enabled()) {
        stop();
        emit state_changed();
        return;
    }

    const auto [host, port] = remote_runtime_endpoint(as_record(_config));
    if (!_server->start(host, port)) {
        _drop_discovery();
        QString problem = QString::fromStdString(_server->listen_problem());
        if (problem.isEmpty())
            problem = QStringLiteral("The remote server cannot listen on port %1").arg(port);
        const bool new_problem = problem != _listen_problem;
        _listen_problem = problem;
        _listen_retry->start();
        if (new_problem) emit listen_failed(problem);
        emit state_changed();
        return;
    }
    _listen_retry->stop();
    _listen_problem.clear();

    remote::ServerAdvert advert;
    advert.host = _advertised_host().toStdString();
    advert.name = text_or(_config, "name", core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME);
    advert.control_port = port;
    advert.remote_enabled = true;

    const QString bind_ip = QString::fromStdString(text_or(_config, "bind_ip", {})).trimmed();
    const std::pair<QString, QString> target{bind_ip, _broadcast_addr(bind_ip)};
    if (_discovery && target != _discovery_target) _drop_discovery();
    if (_discovery) {
        _discovery->update_advert(std::move(advert));
    } else {
        _discovery = _services.make_discovery(std::move(advert), target.first.toStdString(),
                                              target.second.toStdString());
        _discovery->start();
        _discovery_target = target;
    }

    push_state();
    if (!_stream_timer->isActive()) _stream_timer->start();
    emit state_changed();
}

void RemoteRuntime::preview_video_preset(const QString& preset) {
    const std::string name = preset.trimmed().toLower().toStdString();
    if (find_remote_video_preset(name) == nullptr) return;
    if (!_config.is_object()) _config = Json::object();
    _config.as_object().set("video_preset", name);
    if (!_server->is_running()) return;
    const RemoteVideoParams params = _video_params();
    _server->set_video_stream_params(params.quality, params.max_width);
    _stream_timer->setInterval(remote_stream_interval_ms(params.fps));
}

Json RemoteRuntime::diagnostics() const {
    return remote_diagnostics_record(_server->diagnostics(), as_record(_config));
}

void RemoteRuntime::push_state() {
    ++_pushes;
    ++_state_builds;
    _positions = _home.canvas_surface()->get_tracker_positions();
    _reread_positions = true;
    JsonObject positions;
    for (const auto& [name, pos] : _positions) positions.set(name.toStdString(), JsonArray{pos.x(), pos.y()});
    JsonObject colors;
    if (_home.trackers_panel != nullptr) {
        for (const auto& [name, rgb] : _home.trackers_panel->get_colors()) {
            colors.set(name.toStdString(), JsonArray{rgb[0], rgb[1], rgb[2]});
        }
    }
    _pushed_rises = _home.live_rise_offsets();
    JsonObject rises;
    for (const auto& [name, rise] : _pushed_rises) rises.set(name.toStdString(), rise);
    // Remote clients are told only what they draw from: an allow-list, so a credential a source
    // record gains later never leaves the machine. The server blanks the known secrets once more.
    // The zone list goes only when the zones changed since the last push: the server keeps the
    // last one it was given, and a tracker move (most pushes) leaves the zones as they are.
    std::optional<JsonArray> zones;
    const Json& live_zones = _home.live_zones();
    if (!_pushed_zones || !(*_pushed_zones == live_zones)) {
        zones = remote_zones_for_clients(live_zones);
        _pushed_zones = live_zones;
    }
    _server->set_runtime_state(std::move(positions), std::move(colors), std::move(rises), zones);
}

void RemoteRuntime::push_move(const QString& tracker, QPointF at) {
    ++_pushes;
    // The first move after a whole push reads every position anew and hands them all over; each
    // later one only its own tracker's.
    const bool whole = _reread_positions;
    if (whole) {
        _positions = _home.canvas_surface()->get_tracker_positions();
        _reread_positions = false;
    }
    for (auto& [name, position] : _positions) {
        if (name == tracker) position = at;
    }
    const core::OrderedMap<QString, std::int64_t>& rises = _home.live_rise_offsets();
    const bool rises_changed = !(rises == _pushed_rises);
    if (rises_changed) _pushed_rises = rises;
    const core::OrderedMap<QString, std::int64_t>* pushed_rises = rises_changed ? &_pushed_rises : nullptr;
    if (whole) {
        _server->set_tracker_state(_positions, pushed_rises);
    } else {
        _server->move_tracker(_positions, tracker, at, pushed_rises);
    }
}

void RemoteRuntime::stop_stream_timer() {
    _stream_timer->stop();
}

void RemoteRuntime::stop() {
    _stream_timer->stop();
    _listen_retry->stop();
    _listen_problem.clear();
    _drop_discovery();
    _server->stop();
    _publish_locks();
}

void RemoteRuntime::_publish_locks() {
    _home.set_remote_locks(_server->tracker_locks());
}

void RemoteRuntime::follow_interface_change() {
    if (enabled()) sync();
}

void RemoteRuntime::broadcast_canvas_frame() {
    if (!enabled()) return;
    if (!_server->is_running()) return;
    // Compositing costs a tenth of a core: only for a client that asked for the video.
    if (!_server->has_video_subscribers()) return;
    capture_canvas_frame();
}

void RemoteRuntime::_on_tracker_move_requested(const QString&, const QString& tracker_name, double nx,
                                               double ny) {
    // Whether or not a fixture follows the tracker, every client draws it where it went.
    std::pair<QString, QPointF> moved;
    if (_home.apply_remote_tracker_move(tracker_name, nx, ny, &moved)) push_move(moved.first, moved.second);
}

void RemoteRuntime::_on_tracker_rise_requested(const QString&, const QString& tracker_name, int delta_dmx) {
    _home.apply_remote_tracker_rise(tracker_name, delta_dmx);
}

}  // namespace spotwright::workspace
