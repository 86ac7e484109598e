#include "dmx/sacn/endpoint.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "net/burst_gather.h"
#include "net/thread_name.h"

namespace spotwright::dmx::sacn {

namespace {

constexpr const char* RECV_THREAD_NAME = "e131-recv";

std::mutex SACN_ENDPOINT_LOCK;  // guards SACN_ENDPOINT
std::optional<std::pair<std::shared_ptr<SacnEndpoint>, int>> SACN_ENDPOINT;

}  // namespace

bool detail::watchdog_due(bool has_memberships, double last_frame_ts, double now) {
    return has_memberships && last_frame_ts > 0.0 && (now - last_frame_ts) > NO_DATA_REJOIN_S;
}

SacnEndpoint::SacnEndpoint(std::string bind_ip_, std::function<double()> clock)
    : bind_ip(std::move(bind_ip_)),
      _clock(clock ? std::move(clock) : std::function<double()>(monotonic_seconds)),
      _listeners(std::make_shared<const ListenerTable>()) {}

std::shared_ptr<SacnEndpoint> SacnEndpoint::create(std::string bind_ip, uint16_t port,
                                                   std::function<double()> clock) {
    std::shared_ptr<SacnEndpoint> endpoint(new SacnEndpoint(std::move(bind_ip), std::move(clock)));
    MembershipSocket& first = endpoint->_open_receive_socket(port);
    const int limit = net::multicast_memberships_per_socket().value_or(DEFAULT_MEMBERSHIPS_PER_SOCKET);
    const auto per_socket = static_cast<std::size_t>(limit > 1 ? limit - 1 : 1);
    SacnEndpoint* raw = endpoint.get();
    endpoint->_memberships = std::make_unique<MulticastMemberships>(
        first, per_socket, [raw]() -> MembershipSocket& { return raw->_open_receive_socket(raw->_port); });
    endpoint->_running = true;
    // The thread keeps the endpoint alive, so a thread abandoned by close() never outlives its socket.
    endpoint->_thread = std::thread([self = endpoint] {
        net::set_current_thread_name(RECV_THREAD_NAME);
        core::log_config::run_reporting_failures(RECV_THREAD_NAME, [&] { self->_recv_loop(); });
        {
            std::lock_guard lock(self->_thread_lock);
            self->_thread_done = true;
        }
        self->_thread_done_cv.notify_all();
    });
    return endpoint;
}

MembershipSocket& SacnEndpoint::_open_receive_socket(uint16_t port) {
    auto receive = std::make_unique<ReceiveSocket>();
    auto& sock = receive->sock;
    sock.set_reuse_address(true);
    sock.set_reuse_port(true);  // where the platform has it
    // Each socket hears only its own groups; otherwise every socket would hear every group of the
    // host and each datagram would be dispatched once per socket.
    sock.set_multicast_all(false);
    sock.bind("0.0.0.0", port);
    sock.set_non_blocking(true);
    if (_port == 0) _port = sock.local_port();
    MembershipSocket& membership = receive->membership;
    {
        std::lock_guard lock(_sockets_lock);
        _sockets.push_back(std::move(receive));
    }
    _socket_generation += 1;
    _waker.wake();  // the receive thread starts waiting on it too
    return membership;
}

std::size_t SacnEndpoint::socket_count() const {
    std::lock_guard lock(_sockets_lock);
    return _sockets.size();
}

SacnEndpoint::~SacnEndpoint() {
    // Only reached once the receive thread has let go of the endpoint.
    if (_thread.joinable()) {
        if (_thread.get_id() == std::this_thread::get_id()) {
            _thread.detach();
        } else {
            _thread.join();
        }
    }
}

std::shared_ptr<const SacnEndpoint::ListenerTable> SacnEndpoint::_publish_listeners(ListenerTable listeners) {
    auto replaced = std::exchange(_listeners, std::make_shared<const ListenerTable>(std::move(listeners)));
    _listeners_generation += 1;
    return replaced;
}

void SacnEndpoint::add_listener(const void* owner, SacnPacketListener listener) {
    std::shared_ptr<const ListenerTable> replaced;  // dropped after the lock
    std::lock_guard lock(_listeners_lock);
    ListenerTable next = *_listeners;
    next.emplace_back(owner, std::move(listener));
    replaced = _publish_listeners(std::move(next));
}

void SacnEndpoint::remove_listener(const void* owner) {
    std::shared_ptr<const ListenerTable> replaced, stale;  // dropped after the locks
    {
        std::lock_guard lock(_listeners_lock);
        ListenerTable kept;
        kept.reserve(_listeners->size());
        for (const auto& entry : *_listeners) {
            if (entry.first != owner) kept.push_back(entry);
        }
        if (kept.size() != _listeners->size()) replaced = _publish_listeners(std::move(kept));
    }
    // Wait for a dispatch that may still hold the removed listener, so its owner can be destroyed
    // once this returns. On the receive thread itself that dispatch is the caller: nothing to wait for.
    if (std::this_thread::get_id() != _thread.get_id()) {
        std::lock_guard dispatch(_dispatch_lock);
        // The receive thread would only replace its out-of-date snapshot at the next datagram; taking it
        // here lets the removed listeners go before this returns.
        if (_dispatching_generation != _listeners_generation.load()) stale = std::move(_dispatching);
    }
}

void SacnEndpoint::join_multicast(int universe, const std::string& iface) {
    _memberships->join_multicast(universe, iface);
}

void SacnEndpoint::leave_multicast(int universe, const std::string& iface) {
    _memberships->leave_multicast(universe, iface);
}

void SacnEndpoint::on_nic_change(const std::vector<std::string>&, const std::vector<std::string>&,
                                 const std::vector<std::string>&) {
    _memberships->on_nic_change();
}

void SacnEndpoint::close() {
    _running = false;
    _waker.wake();
    if (!_thread.joinable()) return;
    if (_thread.get_id() == std::this_thread::get_id()) return;  // the thread ends after this listener
    std::unique_lock lock(_thread_lock);
    if (_thread_done_cv.wait_for(lock, std::chrono::milliseconds(ENDPOINT_JOIN_MS),
                                 [this] { return _thread_done; })) {
        lock.unlock();
        _thread.join();
        std::lock_guard sockets(_sockets_lock);
        for (auto& receive : _sockets) receive->sock.close();
    }
    // Otherwise the thread is left to end by itself; it holds the endpoint, and the socket closes with it.
}

void SacnEndpoint::_recv_loop() {
    sacn_log().debug("sACN endpoint recv thread started on 0.0.0.0:{}", _port);
    std::vector<uint8_t> storage(RECV_BATCH * RECV_SIZE);
    std::array<net::InDatagram, RECV_BATCH> batch;
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = {storage.data() + i * RECV_SIZE, RECV_SIZE};
    LastSender sender;
    std::vector<net::UdpSocket*> sockets;
    std::vector<const net::UdpSocket*> waited;
    std::unique_ptr<bool[]> readable;  // per socket, from the last wait
    std::size_t generation = static_cast<std::size_t>(-1);
    // A console's burst fits one batch, and a batch that comes back short has emptied the socket's
    // queue: that socket waits for its next wake-up. A full batch may leave more behind, and
    // receiving again at once costs one system call where waiting first costs two. Back to the wait
    // once every socket is drained, or after RECV_PASSES passes, so that under a steady flood new
    // sockets and close() are still seen.
    const auto drain = [&] {
        for (int pass = 0; pass < RECV_PASSES && _running; ++pass) {
            bool more = false;
            for (std::size_t s = 0; s < sockets.size() && _running; ++s) {
                if (!readable[s]) continue;
                std::size_t count = 0;
                try {
                    count = sockets[s]->receive_batch(batch);
                } catch (const net::SocketError&) {
                }
                if (count < batch.size()) readable[s] = false;
                more |= readable[s];
                // The last frame's time is when it was handed out, not when the gather ends.
                if (count > 0 && _dispatch(std::span(batch.data(), count), sender)) _last_frame_ts = _clock();
            }
            if (!more) break;
        }
    };
    // A console's burst trickles in: what the wake-up finds goes out at once, the rest of the burst
    // is taken after a moment on the waker alone (net/burst_gather.h), so close() and a new socket are
    // still seen at once.
    net::BurstGather gather;
    while (_running) {
        if (generation != _socket_generation.load()) {
            // Sockets are only ever added, and live as long as the endpoint.
            generation = _socket_generation.load();
            std::lock_guard lock(_sockets_lock);
            sockets.clear();
            for (auto& receive : _sockets) sockets.push_back(&receive->sock);
            waited.assign(sockets.begin(), sockets.end());
            readable = std::make_unique<bool[]>(sockets.size());
        }
        net::WaitResult ready;
        try {
            ready = net::wait_any_readable(waited, &_waker, std::chrono::milliseconds(RECV_WAIT_MS),
                                           std::span<bool>(readable.get(), sockets.size()));
        } catch (const net::SocketError&) {
            return;
        }
        if (ready == net::WaitResult::Woken) {
            // close() wants the loop to look at _running, or a socket was opened. close() sets the
            // flag before it wakes, so a wake-up cleared here is never lost.
            if (_running) _waker.clear();
            continue;
        }
        if (ready == net::WaitResult::TimedOut) {
            const bool has_memberships = !_memberships->empty();
            if (detail::watchdog_due(has_memberships, _last_frame_ts, _clock())) {
                sacn_log().debug("sACN: no frames for >30s with active memberships — soft rejoin");
                on_nic_change({}, {}, {});
                _last_frame_ts = _clock();
            }
            continue;
        }
        const auto woke = std::chrono::steady_clock::now();
        drain();
        if (const auto until = gather.wait_until(woke); until && _running) {
            net::WaitResult waited_for;
            try {
                waited_for = net::wait_woken(_waker, std::chrono::duration_cast<std::chrono::microseconds>(
                                                         *until - std::chrono::steady_clock::now()));
            } catch (const net::SocketError&) {
                return;
            }
            // Woken: the loop's own wait sees it again at once and takes it from there.
            if (waited_for == net::WaitResult::TimedOut) {
                std::fill(readable.get(), readable.get() + sockets.size(), true);
                drain();
            }
        }
    }
}

bool SacnEndpoint::_dispatch(std::span<const net::InDatagram> datagrams, LastSender& sender) {
    // One lock for the batch: a remove_listener waiting for it returns once the batch is handed out,
    // and the listeners it removed are called for none of the datagrams after its removal.
    std::lock_guard dispatch(_dispatch_lock);
    // Dropped before the dispatch lock is, so a remove_listener waiting for it finds the listeners it
    // removed gone.
    std::shared_ptr<const ListenerTable> stale;
    bool dispatched = false;
    for (const net::InDatagram& datagram : datagrams) {
        if (!_running) break;
        if (sender.address.ip.empty() || datagram.from_ip != sender.ip ||
            datagram.from_port != sender.address.port) {
            sender.ip = datagram.from_ip;
            sender.address = {net::format_ipv4(sender.ip), datagram.from_port};
        }
        if (!_dispatching || _dispatching_generation != _listeners_generation.load()) {
            std::lock_guard lock(_listeners_lock);
            stale = std::exchange(_dispatching, _listeners);
            _dispatching_generation = _listeners_generation.load();
        }
        // A listener that adds or removes listeners on this thread changes the next datagram's
        // listeners, never this one's: the snapshot iterated here stays as it is.
        const std::span<const uint8_t> data(datagram.data, datagram.size);
        for (const auto& [owner, listener] : *_dispatching) {
            try {
                listener(data, sender.address);
                dispatched = true;
            } catch (...) {
                sacn_log().log_caught(core::log::Level::Debug, "sACN listener error");
            }
        }
    }
    return dispatched;
}

std::shared_ptr<SacnEndpoint> acquire_sacn_endpoint(const std::string& bind_ip) {
    std::lock_guard lock(SACN_ENDPOINT_LOCK);
    if (SACN_ENDPOINT) {
        SACN_ENDPOINT->second += 1;
        return SACN_ENDPOINT->first;
    }
    const auto options = sacn_transport_options();
    auto endpoint = SacnEndpoint::create(bind_ip, options.port, options.clock);
    SACN_ENDPOINT.emplace(endpoint, 1);
    return endpoint;
}

void release_sacn_endpoint() {
    std::shared_ptr<SacnEndpoint> closing;
    {
        std::lock_guard lock(SACN_ENDPOINT_LOCK);
        if (!SACN_ENDPOINT) return;
        if (SACN_ENDPOINT->second <= 1) {
            closing = std::move(SACN_ENDPOINT->first);
            SACN_ENDPOINT.reset();
        } else {
            SACN_ENDPOINT->second -= 1;
        }
    }
    if (closing) closing->close();
}

std::optional<std::pair<std::shared_ptr<SacnEndpoint>, int>> detail::current_sacn_endpoint() {
    std::lock_guard lock(SACN_ENDPOINT_LOCK);
    return SACN_ENDPOINT;
}

void notify_nic_change(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                       const std::vector<std::string>& changed) {
    std::shared_ptr<SacnEndpoint> endpoint;
    {
        std::lock_guard lock(SACN_ENDPOINT_LOCK);
        if (!SACN_ENDPOINT) return;
        endpoint = SACN_ENDPOINT->first;
    }
    endpoint->on_nic_change(added, removed, changed);
}

}  // namespace spotwright::dmx::sacn
