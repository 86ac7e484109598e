#include "dmx/artnet/endpoint.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "core/log/log.h"
#include "dmx/artnet/own_output_filter.h"
#include "dmx/artnet/registries.h"

namespace spotwright::dmx::artnet {

namespace {

auto& LOG = core::log::get_logger(LOGGER_NAME);

constexpr std::size_t RECV_SIZE = 4096;
constexpr std::size_t RECV_BATCH = 32;
constexpr auto RECV_WAIT = std::chrono::milliseconds(200);
constexpr auto CLOSE_JOIN_BOUND = std::chrono::milliseconds(1000);
constexpr auto REMOVE_WAIT_BOUND = std::chrono::milliseconds(1000);
constexpr int SEND_BUFFER_BYTES = 1048576;
// How often the receive thread reads the host's addresses again for the own-output filter.
constexpr auto ADDRESSES_RECHECK = std::chrono::seconds(1);

std::vector<net::Ipv4Bytes> own_addresses() {
    std::vector<net::Ipv4Bytes> addresses;
    for (const std::string& text : net::list_host_ipv4_addresses()) {
        if (const auto bytes = net::parse_ipv4(text)) addresses.push_back(*bytes);
    }
    return addresses;
}

std::atomic<uint16_t> g_endpoint_port{ARTNET_PORT};

// One registration. A call in progress is counted so removal can wait for it.
struct ListenerSlot {
    const void* owner;
    PacketListener listener;
    std::mutex mutex;  // guards active, in_flight
    std::condition_variable idle;
    bool active = true;
    int in_flight = 0;
};

}  // namespace

struct ArtNetEndpoint::State {
    net::UdpSocket sock;
    net::Waker waker;
    uint16_t dest_port = ARTNET_PORT;
    std::atomic<bool> running{true};
    std::atomic<std::thread::id> recv_thread_id{};
    std::mutex listeners_lock;  // guards listeners (the pointer; each list is never changed once made)
    std::shared_ptr<const std::vector<std::shared_ptr<ListenerSlot>>> listeners =
        std::make_shared<const std::vector<std::shared_ptr<ListenerSlot>>>();
    uint16_t bound_port = 0;

    // What the own-output filter was made from. The registries' lock is a leaf taken under it.
    std::mutex filter_lock;  // guards the filter_ members
    std::vector<net::Ipv4Bytes> filter_addresses;
    uint64_t filter_outputs = UINT64_MAX;  // the active outputs' generation it holds
    std::chrono::steady_clock::time_point filter_addresses_read_at{};
    int filter_error_logged = 0;

    void refresh_own_output_filter() {
        std::lock_guard lock(filter_lock);
        const uint64_t outputs = detail::active_outputs_generation();
        const auto now = std::chrono::steady_clock::now();
        const bool addresses_due = now - filter_addresses_read_at >= ADDRESSES_RECHECK;
        if (outputs == filter_outputs && !addresses_due) return;
        std::vector<net::Ipv4Bytes> addresses = addresses_due ? own_addresses() : filter_addresses;
        if (addresses_due) filter_addresses_read_at = now;
        if (outputs == filter_outputs && addresses == filter_addresses) return;
        const auto program =
            own_output_filter_program(addresses, bound_port, detail::get_active_output_universes_anywhere());
        if (const int error = attach_own_output_filter(sock, program)) {
            // The receivers' own check still keeps our output out of the input, at a higher cost.
            if (error != filter_error_logged)
                LOG.warning("Art-Net: own-output socket filter not attached: {}", std::strerror(error));
            filter_error_logged = error;
            return;
        }
        filter_error_logged = 0;
        filter_addresses = std::move(addresses);
        filter_outputs = outputs;
    }

    // The listeners as one datagram finds them: a new list is made on every change, so a batch of
    // datagrams takes it with one copy of the pointer.
    std::shared_ptr<const std::vector<std::shared_ptr<ListenerSlot>>> current_listeners() {
        std::lock_guard lock(listeners_lock);
        return listeners;
    }

    static void dispatch(const std::vector<std::shared_ptr<ListenerSlot>>& snapshot, const uint8_t* data,
                         std::size_t size, const net::SocketAddress& addr) {
        for (const auto& slot : snapshot) {
            {
                std::lock_guard lock(slot->mutex);
                if (!slot->active) continue;
                ++slot->in_flight;
            }
            try {
                slot->listener(data, size, addr);
            } catch (...) {
                LOG.log_caught(core::log::Level::Debug, "Listener dispatch error");
            }
            bool idle = false;
            {
                std::lock_guard lock(slot->mutex);
                idle = --slot->in_flight == 0 && !slot->active;
            }
            // Only a removal waits for the call to end.
            if (idle) slot->idle.notify_all();
        }
    }

    void recv_loop() {
        recv_thread_id = std::this_thread::get_id();
        // Whatever is queued is taken in batches, one system call for many datagrams; the sender's
        // address is written out as text only when it differs from the one before.
        std::vector<uint8_t> storage(RECV_BATCH * RECV_SIZE);
        std::vector<net::InDatagram> batch(RECV_BATCH);
        for (std::size_t i = 0; i < RECV_BATCH; ++i) {
            batch[i].data = storage.data() + i * RECV_SIZE;
            batch[i].capacity = RECV_SIZE;
        }
        net::SocketAddress from;
        net::Ipv4Bytes from_ip{};
        bool from_known = false;
        while (running) {
            refresh_own_output_filter();
            net::WaitResult result;
            try {
                result = net::wait_readable(sock, &waker, RECV_WAIT);
            } catch (const net::SocketError&) {
                return;
            }
            if (result != net::WaitResult::Readable) continue;
            while (running) {
                std::size_t n = 0;
                try {
                    n = sock.receive_batch(batch);
                } catch (const net::SocketError&) {
                    break;
                }
                if (n == 0) break;
                const auto snapshot = current_listeners();
                for (std::size_t i = 0; i < n && running; ++i) {
                    const net::InDatagram& datagram = batch[i];
                    if (!from_known || datagram.from_ip != from_ip || datagram.from_port != from.port) {
                        from_ip = datagram.from_ip;
                        from.ip = net::format_ipv4(from_ip);
                        from.port = datagram.from_port;
                        from_known = true;
                    }
                    dispatch(*snapshot, datagram.data, datagram.size, from);
                }
                if (n < batch.size()) break;
            }
        }
    }
};

ArtNetEndpoint::ArtNetEndpoint(std::string bind_ip_) : bind_ip(std::move(bind_ip_)) {
    auto state = std::make_shared<State>();
    auto& sock = state->sock;
    sock.set_reuse_address(true);
    sock.set_reuse_port(true);
    sock.set_broadcast(true);
    try {
        sock.set_send_buffer_size(SEND_BUFFER_BYTES);
    } catch (const net::SocketError&) {
        LOG.log_caught(core::log::Level::Debug, "SO_SNDBUF not available");
    }
    uint16_t port = g_endpoint_port.load();
    sock.bind("0.0.0.0", port);
    sock.set_non_blocking(true);
    state->bound_port = sock.local_port();
    state->dest_port = port != 0 ? port : state->bound_port;
    state->refresh_own_output_filter();
    _state = std::move(state);
    _thread.start([state = _state] { state->recv_loop(); });
}

ArtNetEndpoint::~ArtNetEndpoint() {
    close();
}

bool ArtNetEndpoint::is_closed() const {
    return !_state->running;
}

uint16_t ArtNetEndpoint::local_port() const {
    return _state->sock.local_port();
}

uint16_t ArtNetEndpoint::destination_port() const {
    return _state->dest_port;
}

void ArtNetEndpoint::sendto(const uint8_t* data, std::size_t size, const std::string& ip) {
    if (!_state->running) throw net::SocketError("sendto on a closed Art-Net endpoint", EBADF);
    _state->sock.send_to(data, size, ip, _state->dest_port);
}

void ArtNetEndpoint::sendto(const uint8_t* data, std::size_t size, const std::string& ip,
                            const std::optional<net::Ipv4Bytes>& source) {
    if (!source) return sendto(data, size, ip);
    if (!_state->running) throw net::SocketError("sendto on a closed Art-Net endpoint", EBADF);
    const auto address = net::parse_ipv4(ip);
    if (!address) throw net::SocketError("sendto: invalid IPv4 address '" + ip + "'", 0);
    net::OutDatagram datagram{data, size, {*address, _state->dest_port}};
    _state->sock.send_batch({&datagram, 1}, source);
    if (datagram.error) throw net::SocketError("sendto", datagram.error);
}

void ArtNetEndpoint::send_batch(std::span<net::OutDatagram> batch,
                                const std::optional<net::Ipv4Bytes>& source) {
    if (!_state->running) {
        for (auto& datagram : batch) datagram.error = EBADF;
        return;
    }
    _state->sock.send_batch(batch, source);
}

void ArtNetEndpoint::refresh_own_output_filter() {
    _state->refresh_own_output_filter();
}

void ArtNetEndpoint::add_listener(const void* owner, PacketListener listener) {
    auto slot = std::make_shared<ListenerSlot>();
    slot->owner = owner;
    slot->listener = std::move(listener);
    std::lock_guard lock(_state->listeners_lock);
    auto next = std::make_shared<std::vector<std::shared_ptr<ListenerSlot>>>(*_state->listeners);
    next->push_back(std::move(slot));
    _state->listeners = std::move(next);
}

void ArtNetEndpoint::remove_listener(const void* owner) {
    std::vector<std::shared_ptr<ListenerSlot>> removed;
    {
        std::lock_guard lock(_state->listeners_lock);
        auto kept = std::make_shared<std::vector<std::shared_ptr<ListenerSlot>>>();
        for (const auto& slot : *_state->listeners) (slot->owner == owner ? removed : *kept).push_back(slot);
        _state->listeners = std::move(kept);
    }
    bool on_recv_thread = _state->recv_thread_id.load() == std::this_thread::get_id();
    for (const auto& slot : removed) {
        std::unique_lock lock(slot->mutex);
        slot->active = false;
        // On the receive thread the call in progress is the caller's own (or none): never wait for it.
        if (!on_recv_thread)
            slot->idle.wait_for(lock, REMOVE_WAIT_BOUND, [&] { return slot->in_flight == 0; });
    }
}

void ArtNetEndpoint::close() {
    if (_close_called.exchange(true)) return;
    _state->running = false;
    _state->waker.wake();
    try {
        _thread.join_for(CLOSE_JOIN_BOUND);
    } catch (...) {
        LOG.log_caught(core::log::Level::Debug, "Error joining endpoint recv thread");
    }
    // The socket itself closes with the last owner of the state (this endpoint's users and the thread).
}

// ---------------------------------------------------------------------------------------- the table

namespace {

struct Endpoints {
    std::mutex lock;  // guards table
    std::map<uint16_t, std::pair<std::shared_ptr<ArtNetEndpoint>, int>> table;
};

Endpoints& ENDPOINTS() {
    static Endpoints instance;
    return instance;
}

// The table's key: the configured port, ARTNET_PORT outside tests.
uint16_t endpoint_key() {
    return g_endpoint_port.load();
}

}  // namespace

std::shared_ptr<ArtNetEndpoint> acquire_endpoint(const std::string& bind_ip) {
    auto& eps = ENDPOINTS();
    std::lock_guard lock(eps.lock);
    // Whatever the key, there is one endpoint per process: a test that moves the port does so
    // while none is open.
    if (!eps.table.empty()) {
        auto& entry = eps.table.begin()->second;
        ++entry.second;
        return entry.first;
    }
    auto endpoint = std::make_shared<ArtNetEndpoint>(bind_ip);
    eps.table.emplace(endpoint_key(), std::pair{endpoint, 1});
    return endpoint;
}

void release_endpoint(const std::string& bind_ip) {
    std::shared_ptr<ArtNetEndpoint> to_close;
    {
        auto& eps = ENDPOINTS();
        std::lock_guard lock(eps.lock);
        if (eps.table.empty()) return;
        auto it = eps.table.begin();
        if (it->second.second <= 1) {
            to_close = std::move(it->second.first);
            eps.table.erase(it);
        } else {
            --it->second.second;
        }
    }
    if (!to_close) return;
    to_close->close();
    detail::clear_registries_for(bind_ip);
}

void detail::set_endpoint_port_for_tests(uint16_t port) {
    g_endpoint_port = port;
}

int detail::endpoint_ref_count_for_tests() {
    auto& eps = ENDPOINTS();
    std::lock_guard lock(eps.lock);
    return eps.table.empty() ? 0 : eps.table.begin()->second.second;
}

}  // namespace spotwright::dmx::artnet
