// Admission of clients: the accept loop, the client limit, the shared password and the guard
// against password guessing.
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/log.h"
#include "core/loose_values.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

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
        const std::string client_id = accepted.host + ":" + std::to_string(accepted.port);
        if (run->stopped.load()) {
            ::close(accepted.fd);
            return;
        }
        if (!_try_reserve_slot(run)) {
            _reject_client(accepted.fd, "Max client limit reached.");
            emit log(QString::fromStdString("Remote client rejected (limit reached): " + client_id));
            continue;
        }
        try {
            _spawn([this, run, fd = accepted.fd, host = accepted.host, port = accepted.port] {
                _client_loop(run, fd, host, port);
            });
        } catch (const std::system_error& failure) {
            _release_slot(run);
            ::close(accepted.fd);
            LOG.error("Could not start a session for remote client {}, connection closed: {}", client_id,
                      failure.what());
        }
    }
}

bool RemoteTrackerServer::_try_reserve_slot(const RunPtr& run) {
    int limit = 1;
    {
        std::lock_guard lock(_settings_lock);
        limit = std::max(1, _max_clients);
    }
    std::lock_guard lock(_clients_lock);
    if (static_cast<int>(_clients.size()) + run->reserved_slots >= limit) return false;
    ++run->reserved_slots;
    return true;
}

void RemoteTrackerServer::_release_slot(const RunPtr& run) {
    std::lock_guard lock(_clients_lock);
    --run->reserved_slots;
}

bool RemoteTrackerServer::_is_at_capacity() const {
    int limit = 1;
    {
        std::lock_guard lock(_settings_lock);
        limit = std::max(1, _max_clients);
    }
    std::lock_guard lock(_clients_lock);
    const int reserved = _run ? _run->reserved_slots : 0;
    return static_cast<int>(_clients.size()) + reserved >= limit;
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
    std::lock_guard lock(_login_lock);
    const auto found = _logins.find(host);
    return found != _logins.end() && _now() < found->second.blocked_until;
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
}

void RemoteTrackerServer::_login_succeeded(const std::string& host) {
    std::lock_guard lock(_login_lock);
    _logins.erase(host);
}

}  // namespace spotwright::remote
