// Construction, start, stop, restart and the end of the remote tracker server, and the delivery of
// its clients' input on the object's thread.
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "net/udp_socket.h"
#include "remote/server/remote_tracker_server.h"
#include "remote/server/server_parts.h"
#include "remote/server/server_run.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// Fills in just the services left empty, so a caller can replace one and keep the rest. The
// tracker supplier gets no default and is passed on as it came.
RemoteServerServices with_defaults(RemoteServerServices services) {
    if (!services.clock) services.clock = steady_seconds;
    if (!services.listener_factory) services.listener_factory = open_tcp_listener;
    if (!services.thread_starter) {
        // std::thread throws std::system_error when no thread can be had; start() catches that and
        // stops again.
        services.thread_starter = [](std::function<void()> body) { return std::thread(std::move(body)); };
    }
    if (!services.jpeg_encoder_factory) services.jpeg_encoder_factory = make_turbojpeg_encoder;
    if (!services.video_socket_factory) {
        services.video_socket_factory = [] {
            auto sock = std::make_shared<net::UdpSocket>();
            sock->set_send_buffer_size(VIDEO_SEND_BUFFER);
            return sock;
        };
    }
    return services;
}

}  // namespace

RemoteTrackerServer::RemoteTrackerServer(TrackerSupplier tracker_supplier, QObject* parent)
    : RemoteTrackerServer(RemoteServerServices{std::move(tracker_supplier), {}, {}, {}, {}, {}},
                          RemoteServerLimits{}, parent) {}

// The parts are built from _services and _limits, so the defaults have to be in place first. The
// event lambdas hold a bare `this`; the destructor's cut() ends their use of it.
RemoteTrackerServer::RemoteTrackerServer(RemoteServerServices services, RemoteServerLimits limits,
                                         QObject* parent)
    : QObject(parent), _services(with_defaults(std::move(services))), _limits(limits) {
    ServerOutside::Signals events;
    events.log = [this](const std::string& text) { emit log(QString::fromStdString(text)); };
    events.client_count_changed = [this](int count) { emit client_count_changed(count); };
    events.tracker_locks_changed = [this] { emit tracker_locks_changed(); };
    events.input_waiting = [this] { emit input_waiting(); };
    // Queued, so a signal emitted on a session thread runs _deliver_input later, in this object's
    // event loop, and not on the session thread.
    connect(this, &RemoteTrackerServer::input_waiting, this, &RemoteTrackerServer::_deliver_input,
            Qt::QueuedConnection);
    _parts = std::make_shared<ServerParts>(_services, _limits, std::move(events));
    _parts->threads.keep_alive(_parts);
}

RemoteTrackerServer::~RemoteTrackerServer() {
    stop();
    // Session threads end by themselves once stop has told them; the last ones may still be tearing
    // down and emitting. One bound covers the wait for them and for a tracker supplier call still in
    // progress; a thread past it keeps the parts alive and is cut off from this object.
    const auto deadline = std::chrono::steady_clock::now() + _limits.session_join_wait;
    const std::size_t left = _parts->threads.join_all(_limits.session_join_wait);
    // What is left of the one bound: of a wait of 2000 ms with 1500 used by join_all, cut() gets
    // 500. Rounded up, so 0.3 ms left gives 1; a deadline already past gives 0.
    const auto rest =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    const bool supplier_done = _parts->outside.cut(rest);
    if (left > 0 || !supplier_done) {
        LOG.warning("Remote server threads still running after {} ms: {}, left to end on their own",
                    _limits.session_join_wait.count(), left);
    }
    _parts->sessions.log_quiet_connections(true);
}

// True also when the server already runs on this endpoint. A blank host means all IPv4 interfaces;
// a port that does not parse, is 0 or is negative means CONTROL_PORT, so 0 never asks the system
// for a free port.
bool RemoteTrackerServer::start(const std::string& host_in, const core::Json& port_in) {
    std::string host = core::strip_text(host_in);
    if (host.empty()) host = "0.0.0.0";
    long long port = CONTROL_PORT;
    try {
        port = core::to_int(port_in);
    } catch (const std::exception& error) {
        LOG.debug("Could not parse port, using default CONTROL_PORT: {}", error.what());
        port = CONTROL_PORT;
    }
    if (port <= 0) port = CONTROL_PORT;

    if (_running.load()) {
        if (host == _bind_host && port == _bind_port) return true;
        // The old run ends before the new listener is opened, so a failure to open it leaves the
        // server stopped, not back on the old endpoint.
        stop();
    }

    std::string error;
    auto listener = _services.listener_factory(host, port, error);
    if (!listener) {
        emit log(QString::fromStdString("Remote server start failed: " + error));
        return false;
    }
    // Each run has its own record, shared with its threads: one that outlasts stop() still sees
    // its own stopped run and closed listener, not those of the next start.
    auto run = std::make_shared<ServerRun>();
    run->listener = std::move(listener);
    _run = run;
    _bind_host = host;
    _bind_port = static_cast<int>(port);
    _running.store(true);
    _parts->snapshot.set_remote_enabled(true);
    _parts->relay.begin_run();
    try {
        ServerSessions* sessions = &_parts->sessions;
        VideoRelay* relay = &_parts->relay;
        _accept_done =
            _parts->threads.start("remote accept", [sessions, run] { sessions->accept_loop(run); });
        _encode_done =
            _parts->threads.start("remote video encode", [relay, run] { relay->run_encode_loop(*run); });
    } catch (const std::system_error& failure) {
        LOG.error("Could not start the remote accept thread: {}", failure.what());
        // The accept thread may be running already when starting the encode thread throws; stop()
        // ends it and closes the listener.
        stop();
        return false;
    }
    LOG.info("Remote server listening on {}:{}", host, port);
    if (!password_required())
        LOG.warning("Remote server has no password: any host on the network can move trackers");
    emit log(QString::fromStdString("Remote server listening on " + host + ":" + std::to_string(port)));
    return true;
}

// Works without a run too, as the destructor calls it in any state. The threads are told and woken
// first, then waited for; the clients are taken after that, once the accept loop has had its time
// to finish.
void RemoteTrackerServer::stop() {
    if (_running.load()) LOG.info("Stopping remote server");
    _running.store(false);
    _parts->snapshot.set_remote_enabled(false);
    // From here on listening_port() gives 0, while the local pointer keeps the listener alive
    // until it is closed.
    std::shared_ptr<ServerRun> run = std::move(_run);
    _run.reset();
    if (run) {
        run->stop();
        run->listener->close();
        _parts->relay.wake();
    }
    const auto wait_for = [this](std::shared_ptr<std::atomic<bool>>& done, const char* what) {
        if (!done) return;
        // Each thread has a bound of its own, so the two waits can take up to twice join_wait. The
        // flag is dropped even when the thread is still running.
        if (!_parts->threads.wait(done, _limits.join_wait))
            LOG.debug("Remote {} thread still running after {} ms", what, _limits.join_wait.count());
        done.reset();
    };
    wait_for(_accept_done, "accept");
    wait_for(_encode_done, "encode");
    _parts->relay.end_run();

    // Each session thread closes its own connection once told; no descriptor is touched here.
    _parts->sessions.abort_all(_parts->clients.take_all());
    _parts->admission.clear();
    _parts->relay.clear_subscribers();
    _parts->snapshot.changed();  // the lock holders have gone
    _parts->sessions.log_quiet_connections(true);
    emit client_count_changed(0);
}

// The notice has to be queued before stop() empties the client table. stop() leaves the bind
// address and port as they were, and a failure to open them again is returned as start() reports
// it.
bool RemoteTrackerServer::force_restart() {
    const std::string host = _bind_host;
    const int port = _bind_port;
    const core::JsonObject notice{
        {"type", MessageType::ERROR},
        {"code", ErrorCode::INTERNAL_ERROR},
        {"message", "The host system is restarting due to a network change; please reconnect."}};
    for (const auto& state : _parts->clients.copy()) send_message(state, notice);
    stop();
    return start(host, port);
}

std::pair<std::string, int> RemoteTrackerServer::endpoint() const {
    return {_bind_host, _bind_port};
}

int RemoteTrackerServer::listening_port() const {
    if (!_run) return 0;
    return _run->listener->local_port();
}

// One call takes all that waits in the mailbox; with nothing there it emits nothing. A slot can
// hold both a move and a rise, and the move goes out first.
void RemoteTrackerServer::_deliver_input() {
    for (const auto& delivery : _parts->inputs.take()) {
        const QString id = QString::fromStdString(delivery.client->client_id);
        for (const auto& slot : delivery.filled) {
            const QString tracker = QString::fromStdString(slot.tracker);
            if (slot.has_move) emit tracker_move_received(id, tracker, slot.nx, slot.ny);
            if (slot.has_rise) emit tracker_rise_received(id, tracker, static_cast<int>(slot.rise));
        }
    }
}

}  // namespace spotwright::remote
