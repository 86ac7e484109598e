/*
 * Converts between the workspace's Qt types and the standard library types of the remote tracker
 * server, and otherwise passes calls straight on. The constructor creates the server, and the
 * methods then use that pointer without a null check. Names, positions and rises go in as
 * std::string records, while moves, rises, client counts and lock changes come back as relayed
 * signals. Tracker state has two routes in: JSON records through set_runtime_state, and typed
 * values through set_tracker_state and move_tracker.
 */
#include "workspace/program_remote_server.h"

#include "remote/server/remote_tracker_server.h"

namespace spotwright::workspace {

namespace {

// Wraps the workspace's supplier in one that returns std::string names. The lambda owns the moved
// supplier, so it stays usable after the constructor that passed it in has returned.
remote::TrackerSupplier names_of(RemoteServerLink::TrackerSupplier supplier) {
    return [supplier = std::move(supplier)] {
        std::vector<std::string> names;
        // An unset supplier yields an empty list; calling an empty std::function would throw
        // instead.
        if (!supplier) return names;
        const QStringList listed = supplier();
        names.reserve(static_cast<std::size_t>(listed.size()));
        for (const QString& name : listed) names.push_back(name.toStdString());
        return names;
    };
}

// The rises as the server takes them; nothing for none.
std::optional<remote::TrackerRises> typed(const core::OrderedMap<QString, std::int64_t>* rises) {
    // Null and an empty map stay distinct: null becomes nullopt, while an empty map becomes an
    // empty list that is still handed over.
    if (rises == nullptr) return std::nullopt;
    remote::TrackerRises out;
    out.reserve(rises->size());
    for (const auto& [name, rise] : *rises) out.emplace_back(name.toStdString(), rise);
    return out;
}

}  // namespace

ProgramRemoteServer::ProgramRemoteServer(TrackerSupplier tracker_supplier, QObject* parent)
    : ProgramRemoteServer(std::move(tracker_supplier), remote::RemoteServerServices{}, parent) {}

ProgramRemoteServer::ProgramRemoteServer(TrackerSupplier tracker_supplier,
                                         remote::RemoteServerServices services, QObject* parent)
    : RemoteServerLink(parent) {
    // This must come before the next statement, which moves `services` into the server; a supplier
    // set afterwards would not reach it.
    services.tracker_supplier = names_of(std::move(tracker_supplier));
    _server = new remote::RemoteTrackerServer(std::move(services), remote::RemoteServerLimits{}, this);
    using S = remote::RemoteTrackerServer;
    connect(_server, &S::tracker_move_received, this, &ProgramRemoteServer::tracker_move_received);
    connect(_server, &S::tracker_rise_received, this, &ProgramRemoteServer::tracker_rise_received);
    connect(_server, &S::client_count_changed, this, &ProgramRemoteServer::client_count_changed);
    // Emitted on the server's threads; the connection queues it onto this object's thread.
    connect(_server, &S::tracker_locks_changed, this, &ProgramRemoteServer::tracker_locks_changed);
}

// The server stops and joins its threads in its own destructor, as a Qt child of this object.
ProgramRemoteServer::~ProgramRemoteServer() = default;

bool ProgramRemoteServer::is_running() const {
    return _server->is_running();
}

void ProgramRemoteServer::set_security(const core::Json& max_clients, const std::string& password) {
    _server->set_security(max_clients, password);
}

bool ProgramRemoteServer::start(const std::string& host, const core::Json& port) {
    return _server->start(host, port);
}

void ProgramRemoteServer::stop() {
    _server->stop();
}

core::JsonObject ProgramRemoteServer::diagnostics() const {
    return _server->diagnostics();
}

int ProgramRemoteServer::client_count() const {
    return _server->client_count();
}

std::string ProgramRemoteServer::listen_problem() const {
    return _server->listen_problem();
}

bool ProgramRemoteServer::has_video_subscribers() const {
    return _server->has_video_subscribers();
}

void ProgramRemoteServer::set_video_stream_params(const core::Json& quality, const core::Json& max_width) {
    _server->set_video_stream_params(quality, max_width);
}

void ProgramRemoteServer::broadcast_video_frame(const QImage& image, const std::string& zone_id) {
    _server->broadcast_video_frame(image, zone_id);
}

void ProgramRemoteServer::set_runtime_state(const std::optional<core::JsonObject>& tracker_positions,
                                            const std::optional<core::JsonObject>& tracker_colors,
                                            const std::optional<core::JsonObject>& tracker_rises,
                                            const std::optional<core::JsonArray>& zones) {
    // Counts calls on the JSON route. set_tracker_state and move_tracker leave the counter alone,
    // so it stays still while trackers move through them.
    ++_record_pushes;
    _server->set_runtime_state(tracker_positions, tracker_colors, tracker_rises, zones);
}

void ProgramRemoteServer::set_tracker_state(const tracking::canvas::TrackerPositions& positions,
                                            const core::OrderedMap<QString, std::int64_t>* rises) {
    remote::TrackerPositions typed_positions;
    typed_positions.reserve(positions.size());
    for (const auto& [name, at] : positions)
        typed_positions.emplace_back(name.toStdString(), remote::TrackerPosition{at.x(), at.y()});
    // Kept in a local because the call below passes a pointer into it; that pointer is good only
    // until this method returns.
    const std::optional<remote::TrackerRises> typed_rises = typed(rises);
    _server->set_tracker_state(typed_positions, typed_rises ? &*typed_rises : nullptr);
}

// The full position map is left unnamed and unread: the server gets the moved tracker's name and
// point, so the cost here does not grow with the number of trackers, apart from the rises when
// given.
void ProgramRemoteServer::move_tracker(const tracking::canvas::TrackerPositions&, const QString& tracker,
                                       QPointF at, const core::OrderedMap<QString, std::int64_t>* rises) {
    const std::optional<remote::TrackerRises> typed_rises = typed(rises);
    _server->move_tracker(tracker.toStdString(), remote::TrackerPosition{at.x(), at.y()},
                          typed_rises ? &*typed_rises : nullptr);
}

// Builds a fresh copy with QString members, so the caller holds nothing that points into the
// server's own records.
std::vector<tracking::RemoteTrackerLock> ProgramRemoteServer::tracker_locks() const {
    std::vector<tracking::RemoteTrackerLock> out;
    for (const remote::TrackerLock& lock : _server->tracker_locks()) {
        out.push_back({QString::fromStdString(lock.tracker), QString::fromStdString(lock.operator_name),
                       QString::fromStdString(lock.client_host), QString::fromStdString(lock.client_id)});
    }
    return out;
}

}  // namespace spotwright::workspace
