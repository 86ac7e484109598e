/*
 * Announces this server in UDP broadcasts and, on the client side, gathers such announcements into
 * a list of live servers. The broadcaster's send thread works on a Shared block that it co-owns,
 * not on the broadcaster itself, and a session number in that block tells it whether it still
 * belongs to the current start. An advert goes out through to_dict and encode_json and comes back
 * through decode_json and from_dict into the scanner's cache, keyed by host. The scanner has no
 * thread: it receives datagrams and expires entries only while poll runs.
 */
#include "remote/discovery.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>

#include "core/log/log.h"
#include "core/text.h"

namespace spotwright::remote {

namespace {

auto& LOG = core::log::get_logger("remote.discovery");

constexpr std::chrono::milliseconds THREAD_JOIN_BOUND{200};
constexpr std::chrono::milliseconds SCANNER_RECEIVE_TIMEOUT{1};

// NaN has its own test because it compares false with everything; 0.05 with a floor of 0.2 gives
// 0.2.
double at_least(double value, double floor) {
    return std::isnan(value) ? floor : std::max(floor, value);
}

bool binds_nothing(const std::string& ip) {
    return ip.empty() || ip == "0.0.0.0" || ip == "::";
}

// Monotonic, so a change of the system's date or time neither expires adverts nor keeps them
// alive.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// --- broadcaster -----------------------------------------------------------------------------------

LanDiscoveryBroadcaster::LanDiscoveryBroadcaster(ServerAdvert advert, double interval_s,
                                                 std::string_view bind_ip, std::string_view broadcast_addr,
                                                 std::uint16_t port)
    : _shared(std::make_shared<Shared>()),
      _interval_s(at_least(interval_s, MIN_BROADCAST_INTERVAL_S)),
      _bind_ip(core::strip_text(bind_ip)),
      _broadcast_addr(core::strip_text(broadcast_addr)),
      _port(port) {
    // Adverts are immutable and replaced whole, so a reader that copied the pointer keeps a
    // consistent one after the lock is released.
    _shared->advert = std::make_shared<const ServerAdvert>(std::move(advert));
}

LanDiscoveryBroadcaster::~LanDiscoveryBroadcaster() {
    stop();
}

std::shared_ptr<const ServerAdvert> LanDiscoveryBroadcaster::advert() const {
    std::lock_guard lock(_shared->mutex);
    return _shared->advert;
}

void LanDiscoveryBroadcaster::update_advert(ServerAdvert advert) {
    auto next = std::make_shared<const ServerAdvert>(std::move(advert));
    std::lock_guard lock(_shared->mutex);
    _shared->advert = std::move(next);
}

void LanDiscoveryBroadcaster::start() {
    if (_running) return;
    // Held in a local first: when an option call throws, nothing shared has changed yet.
    auto sock = std::make_unique<net::UdpSocket>();
    sock->set_broadcast(true);
    sock->set_reuse_address(true);
    if (!binds_nothing(_bind_ip)) {
        try {
            sock->bind(_bind_ip, 0);
        } catch (const net::SocketError&) {
            // Unbound, the datagrams leave through the interface the system chooses.
            LOG.log_caught(core::log::Level::Debug, "Discovery broadcaster could not bind {}", _bind_ip);
        }
    }
    std::uint64_t session;
    {
        std::lock_guard lock(_shared->mutex);
        _shared->sock = std::move(sock);
        // The first start makes this 1, a stop 2 and the next start 3, so a late thread still
        // holding 1 finds a mismatch and ends even though a new socket is there.
        session = ++_shared->session;
    }
    _running = true;
    try {
        _thread = std::make_unique<net::BoundedThread>();
        // Captures copies and not this, since the thread may outlive the broadcaster after a join
        // that ran out of time.
        _thread->start(
            [shared = _shared, session, interval = _interval_s,
             destination = _broadcast_addr.empty() ? std::string(LIMITED_BROADCAST_ADDRESS) : _broadcast_addr,
             port = _port] { _run(shared, session, interval, destination, port); });
    } catch (...) {
        stop();
        throw;
    }
}

void LanDiscoveryBroadcaster::stop() {
    _running = false;
    {
        std::lock_guard lock(_shared->mutex);
        // Changed under the mutex, so the send thread cannot miss it between testing its wait
        // condition and falling asleep.
        ++_shared->session;
        if (_shared->sock) {
            _shared->sock->close();
            _shared->sock.reset();
        }
    }
    _shared->wake.notify_all();
    if (_thread) {
        if (!_thread->join_for(THREAD_JOIN_BOUND)) {
            LOG.debug("Discovery broadcaster thread did not end within {} ms", THREAD_JOIN_BOUND.count());
        }
        _thread.reset();
    }
}

void LanDiscoveryBroadcaster::_run(const std::shared_ptr<Shared>& shared, std::uint64_t session,
                                   double interval_s, std::string destination, std::uint16_t port) {
    const auto period = std::chrono::duration<double>(interval_s);
    std::unique_lock lock(shared->mutex);
    while (shared->session == session) {
        const std::shared_ptr<const ServerAdvert> advert = shared->advert;
        lock.unlock();
        // Encoded without the lock, so that update_advert and stop need not wait for it. A stop
        // may fall into this gap, which is why the session is tested again before sending.
        const std::string payload = encode_json(advert->to_dict());
        lock.lock();
        std::exception_ptr failure;
        // The socket is used under the lock that stop closes it under, so a send never meets a closed one.
        if (shared->session == session && shared->sock) {
            try {
                shared->sock->send_to(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(),
                                      destination, port);
            } catch (const std::exception&) {
                // Kept until the lock is released, so that logging does not hold up the other
                // thread; a failed send does not end the loop.
                failure = std::current_exception();
            }
        }
        if (failure) {
            lock.unlock();
            LOG.log_with_error(core::log::Level::Debug, "Failed to send discovery broadcast", failure);
            lock.lock();
        }
        // Returns at once if the session changed while the lock was released. A new advert does
        // not cut the wait short.
        shared->wake.wait_for(lock, period, [&] { return shared->session != session; });
    }
}

// --- scanner ---------------------------------------------------------------------------------------

LanDiscoveryScanner::LanDiscoveryScanner(double ttl_s, std::uint16_t port)
    : LanDiscoveryScanner(ttl_s, Clock(), port) {}

LanDiscoveryScanner::LanDiscoveryScanner(double ttl_s, Clock clock, std::uint16_t port)
    : _ttl_s(at_least(ttl_s, MIN_SCANNER_TTL_S)), _clock(clock ? std::move(clock) : Clock(steady_seconds)) {
    // Address reuse lets several listeners on one machine share the port.
    _sock.set_reuse_address(true);
    _sock.bind("0.0.0.0", port);
    _sock.set_receive_timeout(SCANNER_RECEIVE_TIMEOUT);
}

std::uint16_t LanDiscoveryScanner::local_port() const {
    return _sock.local_port();
}

bool LanDiscoveryScanner::_receive_one() {
    if (!_sock.is_open()) return false;
    // One byte more than an advert may have, so that a longer datagram shows itself.
    std::array<std::uint8_t, MAX_ADVERT_DATAGRAM + 1> buffer;
    net::SocketAddress from;
    std::optional<std::size_t> size;
    try {
        size = _sock.receive_from(buffer.data(), buffer.size(), from);
    } catch (const net::SocketError&) {
        return false;
    }
    // A size of 2049 means the datagram was too long and ends the round, as a time-out does. One
    // that merely fails to decode returns true below, so the loop may go on to the next.
    if (!size || *size > MAX_ADVERT_DATAGRAM) return false;
    const auto message = decode_json(std::string_view(reinterpret_cast<const char*>(buffer.data()), *size));
    if (message) {
        if (auto advert = ServerAdvert::from_dict(*message)) {
            // Copied out first, because the advert is moved from in the next statement.
            std::string host = advert->host;
            _cache[std::move(host)] = {std::make_shared<const ServerAdvert>(std::move(*advert)), _clock()};
        }
    }
    return true;
}

std::vector<ServerAdvert> LanDiscoveryScanner::poll(double timeout_s) {
    const double deadline = _clock() + (std::isnan(timeout_s) ? 0.0 : std::max(0.0, timeout_s));
    while (_receive_one() && _clock() < deadline) {
    }
    const double now = _clock();
    std::vector<ServerAdvert> alive;
    for (auto it = _cache.begin(); it != _cache.end();) {
        // With a time to live of 3 s, an advert received at 10.0 is still returned at 13.0 and
        // erased at 13.5.
        if (now - it->second.second <= _ttl_s) {
            alive.push_back(*it->second.first);
            ++it;
        } else {
            it = _cache.erase(it);
        }
    }
    return alive;
}

void LanDiscoveryScanner::close() {
    _sock.close();
}

}  // namespace spotwright::remote
