// Construction, start, stop, restart and the threads of the remote tracker server.
#include <chrono>
#include <system_error>

#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "net/udp_socket.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

RemoteServerServices with_defaults(RemoteServerServices services) {
    if (!services.clock) services.clock = steady_seconds;
    if (!services.listener_factory) services.listener_factory = open_tcp_listener;
    if (!services.thread_starter) {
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

RemoteTrackerServer::RemoteTrackerServer(RemoteServerServices services, RemoteServerLimits limits,
                                         QObject* parent)
    : QObject(parent),
      _services(with_defaults(std::move(services))),
      _limits(limits),
      _quiet_connections(limits.quiet_connection_window_s) {}

RemoteTrackerServer::~RemoteTrackerServer() {
    stop();
    // Session threads end by themselves once stop has told them; the last ones may still be tearing
    // down and emitting, so they are waited for here, before the object goes.
    for (;;) {
        std::list<TrackedThread> threads;
        {
            std::lock_guard lock(_threads_lock);
            threads.swap(_threads);
        }
        if (threads.empty()) break;
        for (auto& tracked : threads) {
            if (tracked.thread.joinable()) tracked.thread.join();
        }
    }
    _log_quiet_connections(true);
}

bool RemoteTrackerServer::Run::wait_stopped_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(wait_mutex);
    return wait_cv.wait_for(lock, bound, [this] { return stopped.load(); });
}

std::shared_ptr<std::atomic<bool>> RemoteTrackerServer::_spawn(std::function<void()> body) {
    std::list<TrackedThread> finished;
    {
        std::lock_guard lock(_threads_lock);
        for (auto it = _threads.begin(); it != _threads.end();) {
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), _threads, it);
            it = next;
        }
    }
    // A finished thread is past its last use of this object, so joining it is immediate; it takes
    // _threads_lock last, hence the join outside the lock.
    for (auto& old : finished) old.thread.join();

    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(_threads_lock);
    TrackedThread tracked;
    tracked.done = done;
    tracked.thread = _services.thread_starter([this, done, body = std::move(body)] {
        body();
        std::lock_guard end_lock(_threads_lock);
        done->store(true);
        _threads_cv.notify_all();
    });
    _threads.push_back(std::move(tracked));
    return done;
}

bool RemoteTrackerServer::_wait_done(const std::shared_ptr<std::atomic<bool>>& done,
                                     std::chrono::milliseconds bound) {
    std::unique_lock lock(_threads_lock);
    return _threads_cv.wait_for(lock, bound, [&] { return done->load(); });
}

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
        stop();
    }

    std::string error;
    auto listener = _services.listener_factory(host, port, error);
    if (!listener) {
        emit log(QString::fromStdString("Remote server start failed: " + error));
        return false;
    }
    auto run = std::make_shared<Run>();
    run->listener = std::move(listener);
    _run = run;
    _bind_host = host;
    _bind_port = static_cast<int>(port);
    _running.store(true);
    _encode_trigger.clear();
    try {
        _accept_done = _spawn([this, run] { _accept_loop(run); });
        _encode_done = _spawn([this, run] { _encode_send_loop(run); });
    } catch (const std::system_error& failure) {
        LOG.error("Could not start the remote accept thread: {}", failure.what());
        stop();
        return false;
    }
    LOG.info("Remote server listening on {}:{}", host, port);
    if (!password_required())
        LOG.warning("Remote server has no password: any host on the network can move trackers");
    emit log(QString::fromStdString("Remote server listening on " + host + ":" + std::to_string(port)));
    return true;
}

void RemoteTrackerServer::stop() {
    if (_running.load()) LOG.info("Stopping remote server");
    _running.store(false);
    RunPtr run = std::move(_run);
    _run.reset();
    if (run) {
        {
            std::lock_guard lock(run->wait_mutex);
            run->stopped.store(true);
        }
        run->wait_cv.notify_all();
        run->listener->close();
        _encode_trigger.set();
    }
    if (_accept_done) {
        if (!_wait_done(_accept_done, _limits.join_wait)) {
            LOG.debug("Remote accept thread still running after {} ms", _limits.join_wait.count());
        }
        _accept_done.reset();
    }
    if (_encode_done) {
        if (!_wait_done(_encode_done, _limits.join_wait)) {
            LOG.debug("Remote encode thread still running after {} ms", _limits.join_wait.count());
        }
        _encode_done.reset();
    }
    {
        std::lock_guard lock(_pending_frames_lock);
        _pending_frames.clear();
    }
    {
        // A pass still sending keeps its own reference; the socket closes when it lets go.
        std::lock_guard lock(_video_lock);
        _video_sock.reset();
    }

    std::map<std::string, ClientPtr> clients;
    {
        std::lock_guard lock(_clients_lock);
        clients.swap(_clients);
        for (const auto& state : _waiting_room) state->waiting = false;
        _waiting_room.clear();
        _waiting_per_host.clear();
    }
    // Each session thread closes its own connection once told; no descriptor is touched here.
    for (auto& [id, state] : clients) {
        {
            std::lock_guard lock(state->send_lock);
            state->abort = true;
        }
        state->waker.wake();
    }
    _clear_video_subscribers();
    _state_changed();  // the lock holders have gone
    _log_quiet_connections(true);
    emit client_count_changed(0);
}

bool RemoteTrackerServer::force_restart() {
    const std::string host = _bind_host;
    const int port = _bind_port;
    core::JsonObject notice{
        {"type", MessageType::ERROR},
        {"code", ErrorCode::INTERNAL_ERROR},
        {"message", "The host system is restarting due to a network change; please reconnect."}};
    for (const auto& state : _copy_clients()) _send_client(state, notice);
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

}  // namespace spotwright::remote
