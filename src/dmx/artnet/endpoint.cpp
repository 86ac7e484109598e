#include "dmx/artnet/endpoint.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "core/log/log.h"
#include "dmx/artnet/own_output_filter.h"
#include "dmx/artnet/registries.h"
#include "net/burst_gather.h"
#include "net/thread_name.h"

namespace spotwright::dmx::artnet {

namespace {

auto& LOG = core::log::get_logger(LOGGER_NAME);

constexpr const char* RECV_THREAD_NAME = "artnet-recv";
constexpr std::size_t RECV_SIZE = 4096;
constexpr std::size_t RECV_BATCH = 32;
constexpr auto CLOSE_JOIN_BOUND = std::chrono::milliseconds(1000);
constexpr auto REMOVE_WAIT_BOUND = std::chrono::milliseconds(1000);
constexpr int SEND_BUFFER_BYTES = 1048576;
// How often the receive thread reads the host's addresses again for the own-output filter.
constexpr auto ADDRESSES_RECHECK = std::chrono::seconds(1);
// A quiet socket's wait: the receive thread wakes only to read the addresses again (a close wakes it
// at once, and a sender refreshes the filter itself before a new universe's first datagram).
constexpr auto RECV_WAIT = std::chrono::duration_cast<std::chrono::milliseconds>(ADDRESSES_RECHECK);

std::vector<net::Ipv4Bytes> own_addresses() {
    std::vector<net::Ipv4Bytes> addresses;
    for (const std::string& text : net::list_host_ipv4_addresses()) {
        if (const auto bytes = net::parse_ipv4(text)) addresses.push_back(*bytes);
    }
    return addresses;
}

std::atomic<uint16_t> g_endpoint_port{ARTNET_PORT};

// One registration. A call in progress is counted so removal can wait for it; a datagram's call
// takes no lock: the count goes up before `active` is read, and a removal clears `active` before it
// reads the count, so either the call sees the removal or the removal sees the call.
struct ListenerSlot {
    const void* owner;
    PacketListener listener;
    std::atomic<bool> active{true};
    std::atomic<int> in_flight{0};
    std::mutex mutex;  // taken only to tell a waiting removal that the last call has ended
    std::condition_variable idle;

    void end_call() {
        if (in_flight.fetch_sub(1) != 1 || active.load()) return;
        // Only a removal waits for the call to end.
        std::lock_guard lock(mutex);
        idle.notify_all();
    }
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
            slot->in_flight.fetch_add(1);
            if (slot->active.load()) {
                try {
                    slot->listener(data, size, addr);
                } catch (...) {
                    LOG.log_caught(core::log::Level::Debug, "Listener dispatch error");
                }
            }
            slot->end_call();
        }
    }

    // The datagrams of one receive, handed out in order; the sender's address is written out as
    // text only when it differs from the one before.
    struct Batch {
        std::vector<uint8_t> storage = std::vector<uint8_t>(RECV_BATCH * RECV_SIZE);
        std::vector<net::InDatagram> datagrams = std::vector<net::InDatagram>(RECV_BATCH);
        net::SocketAddress from;
        net::Ipv4Bytes from_ip{};
        bool from_known = false;

        Batch() {
            for (std::size_t i = 0; i < RECV_BATCH; ++i)
                datagrams[i] = {storage.data() + i * RECV_SIZE, RECV_SIZE};
        }
    };

    // Takes whatever is queued, one system call for many datagrams, until a receive comes back short.
    void drain(Batch& batch) {
        while (running) {
            std::size_t n = 0;
            try {
                n = sock.receive_batch(batch.datagrams);
            } catch (const net::SocketError&) {
                return;
            }
            if (n == 0) return;
            const auto snapshot = current_listeners();
            for (std::size_t i = 0; i < n && running; ++i) {
                const net::InDatagram& datagram = batch.datagrams[i];
                if (!batch.from_known || datagram.from_ip != batch.from_ip ||
                    datagram.from_port != batch.from.port) {
                    batch.from_ip = datagram.from_ip;
                    batch.from.ip = net::format_ipv4(batch.from_ip);
                    batch.from.port = datagram.from_port;
                    batch.from_known = true;
                }
                dispatch(*snapshot, datagram.data, datagram.size, batch.from);
            }
            if (n < batch.datagrams.size()) return;
        }
    }

    void recv_loop() {
        net::set_current_thread_name(RECV_THREAD_NAME);
        recv_thread_id = std::this_thread::get_id();
        Batch batch;
        const std::vector<const net::UdpSocket*> waited{&sock};
        // A console's burst trickles in: what the wake-up finds goes out at once, the rest of the
        // burst is taken after a moment on the waker alone (net/burst_gather.h), so a close is still
        // seen at once.
        net::BurstGather gather;
        while (running) {
            refresh_own_output_filter();
            try {
                if (net::wait_any_readable(waited, &waker, RECV_WAIT) != net::WaitResult::Readable) continue;
                const auto woke = std::chrono::steady_clock::now();
                drain(batch);
                const auto until = gather.wait_until(woke);
                if (!until || !running) continue;
                if (net::wait_woken(waker, std::chrono::duration_cast<std::chrono::microseconds>(
                                               *until - std::chrono::steady_clock::now())) ==
                    net::WaitResult::Woken)
                    continue;
            } catch (const net::SocketError&) {
                return;
            }
            drain(batch);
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
        slot->active.store(false);
        // On the receive thread the call in progress is the caller's own (or none): never wait for it.
        if (on_recv_thread) continue;
        std::unique_lock lock(slot->mutex);
        slot->idle.wait_for(lock, REMOVE_WAIT_BOUND, [&] { return slot->in_flight.load() == 0; });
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
