// Admission of clients: the accept loop, the client limit, the shared password and the guard
// against password guessing.
#include <fmt/format.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "core/log.h"
#include "core/loose_values.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// The most connections one pass of the accept loop takes from the listen queue.
constexpr int ACCEPT_BATCH = 256;

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string sha256(const std::string& text) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
    return digest.toStdString();
}

// Compares every byte whatever the first difference, so the time taken tells nothing.
bool equal_in_constant_time(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

void RemoteTrackerServer::_accept_loop(const RunPtr& run) {
    while (_running.load() && !run->stopped.load()) {
        _log_quiet_connections(false);
        AcceptResult accepted = run->listener->accept(_limits.accept_wait);
        if (accepted.kind == AcceptResult::Kind::TimedOut) continue;
        if (accepted.kind == AcceptResult::Kind::Closed) return;
        if (accepted.kind == AcceptResult::Kind::Failed) {
            // Out of descriptors or memory, or a connection that died in the queue: none of it
            // ends admission while the server runs.
            if (run->logged_accept_errors.insert(accepted.error).second) {
                LOG.warning("Remote server accept failed, retrying: {}", tcp::error_text(accepted.error));
            }
            if (run->wait_stopped_for(_limits.accept_retry)) return;
            continue;
        }
        // Whatever else waits in the listen queue is taken in the same pass, and sessions start
        // only for the connections the pass left in place: a burst of connections that push each
        // other out of the waiting room costs an accept and a close each, not a thread.
        std::vector<ClientPtr> admitted;
        for (int taken = 0; accepted.kind == AcceptResult::Kind::Accepted; ++taken) {
            if (run->stopped.load()) {
                ::close(accepted.fd);
                break;
            }
            if (ClientPtr state = _take_connection(accepted)) admitted.push_back(std::move(state));
            if (taken + 1 >= ACCEPT_BATCH) break;
            accepted = run->listener->accept(std::chrono::milliseconds(0));
        }
        for (const auto& state : admitted) {
            if (run->stopped.load() || state->evicted.load()) {
                _release_admission(state);
                ::close(state->sock);
                _count_quiet_connection(state->client_host);
                continue;
            }
            try {
                _spawn([this, run, state] { _client_loop(run, state); });
            } catch (const std::system_error& failure) {
                _release_admission(state);
                ::close(state->sock);
                LOG.error("Could not start a session for remote client {}, connection closed: {}",
                          state->client_id, failure.what());
            }
        }
        if (accepted.kind == AcceptResult::Kind::Closed) return;
    }
}

ClientPtr RemoteTrackerServer::_take_connection(const AcceptResult& accepted) {
    const std::string client_id = accepted.host + ":" + std::to_string(accepted.port);
    auto state = std::make_shared<RemoteClientRecord>();
    state->client_id = client_id;
    state->client_host = accepted.host;
    state->client_port = accepted.port;
    state->sock = accepted.fd;
    state->max_unsent = _limits.max_unsent_bytes;
    if (_admit(state)) return state;
    _reject_client(accepted.fd, "Max client limit reached.");
    emit log(QString::fromStdString("Remote client rejected (limit reached): " + client_id));
    return nullptr;
}

bool RemoteTrackerServer::_admit(const ClientPtr& state) {
    int limit = 1;
    {
        std::lock_guard lock(_settings_lock);
        limit = std::max(1, _max_clients);
        state->auth_ok.store(!_password_set);
        state->auth_generation.store(_password_generation);
    }
    std::vector<ClientPtr> pushed_out;
    {
        std::lock_guard lock(_clients_lock);
        if (_logged_in_count() >= limit) return false;
        if (state->auth_ok.load()) {
            // An open server has no login: the connection counts from now on.
            state->logged_in = true;
            ++_reserved_slots;
            return true;
        }
        state->waiting = true;
        state->waiting_place = _waiting_room.insert(_waiting_room.end(), state);
        std::size_t& of_host = _waiting_per_host[state->client_host];
        ++of_host;
        if (of_host > _limits.waiting_per_address) {
            const auto oldest = std::find_if(_waiting_room.begin(), _waiting_room.end(), [&](const auto& c) {
                return c->client_host == state->client_host;
            });
            pushed_out.push_back(*oldest);
            _leave_waiting_room(**oldest);
        }
        while (_waiting_room.size() > _limits.waiting_in_all) {
            pushed_out.push_back(_waiting_room.front());
            _leave_waiting_room(*_waiting_room.front());
        }
    }
    for (const auto& other : pushed_out) {
        other->evicted.store(true);
        other->waker.wake();
        LOG.log_once(core::log::Level::Info, "waiting room full " + other->client_host,
                     "Remote connections from " + other->client_host +
                         " that have not logged in are closed, oldest first, to make room for newer ones");
    }
    return true;
}

void RemoteTrackerServer::_leave_waiting_room(RemoteClientRecord& state) {
    if (!state.waiting) return;
    state.waiting = false;
    _waiting_room.erase(state.waiting_place);
    const auto found = _waiting_per_host.find(state.client_host);
    if (found != _waiting_per_host.end() && --found->second == 0) _waiting_per_host.erase(found);
}

int RemoteTrackerServer::_logged_in_count() const {
    int count = _reserved_slots;
    for (const auto& [id, state] : _clients) {
        if (state->logged_in) ++count;
    }
    return count;
}

void RemoteTrackerServer::_release_admission(const ClientPtr& state) {
    std::lock_guard lock(_clients_lock);
    if (state->waiting) {
        _leave_waiting_room(*state);
    } else if (state->logged_in) {
        --_reserved_slots;
    }
}

bool RemoteTrackerServer::_log_in(const ClientPtr& state) {
    int limit = 1;
    {
        std::lock_guard lock(_settings_lock);
        limit = std::max(1, _max_clients);
    }
    std::lock_guard lock(_clients_lock);
    if (state->logged_in) return true;
    if (_logged_in_count() >= limit) return false;
    state->logged_in = true;
    _leave_waiting_room(*state);
    return true;
}

bool RemoteTrackerServer::_is_at_capacity() const {
    int limit = 1;
    {
        std::lock_guard lock(_settings_lock);
        limit = std::max(1, _max_clients);
    }
    std::lock_guard lock(_clients_lock);
    return _logged_in_count() >= limit;
}

void RemoteTrackerServer::_reject_client(int conn, const std::string& message) {
    core::JsonObject rejection{{"type", MessageType::ERROR},
                               {"message", message.empty() ? "Rejected" : message}};
    if (!tcp::send_all_blocking(conn, encode_line(rejection))) {
        LOG.debug("Failed to send rejection message to client: {}", tcp::error_text(errno));
    }
    if (::close(conn) != 0) {
        LOG.debug("Failed to close rejected client connection: {}", tcp::error_text(errno));
    }
}

void RemoteTrackerServer::set_security(const core::Json& max_clients, const std::string& password) {
    int limit = 1;
    try {
        limit = static_cast<int>(std::clamp<std::int64_t>(core::to_int(max_clients), 0, 1 << 30));
    } catch (const std::exception& error) {
        LOG.debug("Could not parse max_clients, using default 1: {}", error.what());
        limit = 1;
    }
    if (limit <= 0) limit = 1;

    const bool set = !password.empty();
    const std::string digest = set ? sha256(password) : std::string{};
    bool revoke = false;
    {
        std::lock_guard lock(_settings_lock);
        _max_clients = limit;
        if (set && (!_password_set || !equal_in_constant_time(digest, _password_digest))) {
            ++_password_generation;
            _current_generation.store(_password_generation);
            revoke = true;
        }
        _password_set = set;
        _password_digest = digest;
    }
    if (!revoke) return;
    // Every session authenticated before this password closes; the session thread decides, from the
    // generation its authentication was granted under, so a hello checked against the old digest at
    // this very moment is caught as well.
    for (const auto& state : _copy_clients()) state->waker.wake();
}

int RemoteTrackerServer::max_clients() const {
    std::lock_guard lock(_settings_lock);
    return _max_clients;
}

bool RemoteTrackerServer::password_required() const {
    std::lock_guard lock(_settings_lock);
    return _password_set;
}

bool RemoteTrackerServer::_check_password(const std::string& incoming_password) const {
    std::uint64_t generation = 0;
    return _check_password_generation(incoming_password, generation);
}

bool RemoteTrackerServer::_check_password_generation(const std::string& incoming_password,
                                                     std::uint64_t& generation) const {
    bool set = false;
    std::string digest;
    {
        std::lock_guard lock(_settings_lock);
        set = _password_set;
        digest = _password_digest;
        generation = _password_generation;
    }
    if (!set) return true;
    return equal_in_constant_time(sha256(incoming_password), digest);
}

bool RemoteTrackerServer::_is_authorised(const RemoteClientRecord& state) const {
    return state.auth_ok.load() && state.auth_generation.load() == _current_generation.load();
}

bool RemoteTrackerServer::_login_blocked(const std::string& host) {
    return _login_block_left(host) > 0.0;
}

double RemoteTrackerServer::_login_block_left(const std::string& host) {
    std::lock_guard lock(_login_lock);
    const auto found = _logins.find(host);
    if (found == _logins.end()) return 0.0;
    return std::max(0.0, found->second.blocked_until - _now());
}

std::string RemoteTrackerServer::_blocked_message(const std::string& host) {
    const double left = std::max(1.0, std::ceil(_login_block_left(host)));
    return fmt::format("Too many failed logins; try again in {:.0f} s.", left);
}

double RemoteTrackerServer::_reserve_refusal(const std::string& host) {
    // Real time, whatever clock the blocks run on: this spaces what goes out on the wire.
    const double now = steady_seconds();
    std::lock_guard lock(_login_lock);
    if (_refusals_due.size() >= _limits.login_addresses_kept && !_refusals_due.contains(host)) {
        // Addresses whose refusals are all out are forgotten first; they have nothing to space.
        std::erase_if(_refusals_due, [now](const auto& entry) { return entry.second <= now; });
        if (_refusals_due.size() >= _limits.login_addresses_kept) _refusals_due.erase(_refusals_due.begin());
    }
    double& due = _refusals_due[host];
    const double at = std::max(now, due);
    due = at + _limits.login_refusal_spacing_s;
    return at - now;
}

void RemoteTrackerServer::_wake_waiting(const std::string& host) {
    std::vector<ClientPtr> waiting;
    {
        std::lock_guard lock(_clients_lock);
        for (const auto& state : _waiting_room) {
            if (state->client_host == host) waiting.push_back(state);
        }
    }
    for (const auto& state : waiting) state->waker.wake();
}

void RemoteTrackerServer::_login_failed(const std::string& host) {
    const double now = _now();
    double blocked_for = 0.0;
    int failures = 0;
    bool warn = false;
    {
        std::lock_guard lock(_login_lock);
        auto found = _logins.find(host);
        if (found == _logins.end()) {
            if (_logins.size() >= _limits.login_addresses_kept) {
                // Forget the address whose last failure is the oldest.
                auto oldest =
                    std::min_element(_logins.begin(), _logins.end(), [](const auto& a, const auto& b) {
                        return a.second.last_failure < b.second.last_failure;
                    });
                _logins.erase(oldest);
            }
            found = _logins.emplace(host, LoginRecord{}).first;
        }
        LoginRecord& record = found->second;
        if (record.failures > 0 && now - record.last_failure > _limits.login_failure_window_s &&
            now >= record.blocked_until) {
            record.failures = 0;
            record.last_block_s = 0.0;
        }
        ++record.failures;
        record.last_failure = now;
        failures = record.failures;
        if (failures >= _limits.login_failures_before_block) {
            const int doublings = failures - _limits.login_failures_before_block;
            blocked_for = std::min(_limits.login_block_max_s,
                                   _limits.login_block_first_s * std::pow(2.0, std::min(doublings, 30)));
            record.blocked_until = now + blocked_for;
            warn = blocked_for != record.last_block_s;
            record.last_block_s = blocked_for;
        }
    }
    if (warn) {
        LOG.warning("Remote logins from {} refused for {:g} s after {} failed attempts", host, blocked_for,
                    failures);
    }
    if (blocked_for > 0.0) _wake_waiting(host);
}

void RemoteTrackerServer::_login_succeeded(const std::string& host) {
    std::lock_guard lock(_login_lock);
    _logins.erase(host);
}

}  // namespace spotwright::remote
