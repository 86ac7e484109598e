/*
 * Keeps two maps under one mutex: failure records per host, from which failed works out a block
 * that block_left then reports, and the time the next refusal to a host may leave. A success
 * erases the failure record but not the refusal pacing. Both maps make room before they take a new
 * host once they are full.
 */
#include "remote/server/login_guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/log/log.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

}  // namespace

LoginGuard::LoginGuard(const RemoteServerLimits& limits, MonotonicClock clock)
    : _limits(limits), _clock(std::move(clock)) {}

double LoginGuard::block_left(const std::string& host) {
    const double now = _clock();
    std::lock_guard lock(_lock);
    const auto found = _logins.find(host);
    if (found == _logins.end()) return 0.0;
    return std::max(0.0, found->second.blocked_until - now);
}

std::string LoginGuard::blocked_message(const std::string& host) {
    // Rounded up and at least 1, so 12.3 s left reads 13 and a block that has just run out reads
    // 1, not 0.
    const double left = std::max(1.0, std::ceil(block_left(host)));
    return fmt::format("Too many failed logins; try again in {:.0f} s.", left);
}

bool LoginGuard::failed(const std::string& host) {
    const double now = _clock();
    double blocked_for = 0.0;
    int failures = 0;
    bool warn = false;
    {
        std::lock_guard lock(_lock);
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
            found = _logins.emplace(host, Record{}).first;
        }
        Record& record = found->second;
        // Failures start over only after a quiet spell longer than the window and once the block
        // is over, so a block that outlasts the window doesn't reset its own doubling.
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
            // With a first block of 10 s and a maximum of 60, successive failures from the
            // threshold on give 10, 20, 40, 60 and 60 s; the last logs no warning, its length
            // being unchanged. The cap of 30 bounds the power.
            blocked_for = std::min(_limits.login_block_max_s,
                                   _limits.login_block_first_s * std::pow(2.0, std::min(doublings, 30)));
            record.blocked_until = now + blocked_for;
            warn = blocked_for != record.last_block_s;
            record.last_block_s = blocked_for;
        }
    }
    // Logged after the lock is released, so other threads don't wait on the log.
    if (warn) {
        LOG.warning("Remote logins from {} refused for {:g} s after {} failed attempts", host, blocked_for,
                    failures);
    }
    return blocked_for > 0.0;
}

void LoginGuard::succeeded(const std::string& host) {
    std::lock_guard lock(_lock);
    _logins.erase(host);
}

std::optional<double> LoginGuard::reserve_refusal(const std::string& host, double most_s) {
    // Real time, whatever clock the blocks run on: this spaces what goes out on the wire.
    const double now = steady_seconds();
    std::lock_guard lock(_lock);
    if (_refusals_due.size() >= _limits.login_addresses_kept && !_refusals_due.contains(host)) {
        // Addresses whose refusals are all out are forgotten first; they have nothing to space.
        std::erase_if(_refusals_due, [now](const auto& entry) { return entry.second <= now; });
        if (_refusals_due.size() >= _limits.login_addresses_kept) _refusals_due.erase(_refusals_due.begin());
    }
    // A new host starts at 0, so its first refusal leaves at once. With a spacing of 1 s and
    // most_s of 3, calls at the same moment get 0, 1, 2 and 3, then nothing, and due stays put.
    double& due = _refusals_due[host];
    const double at = std::max(now, due);
    if (at - now > most_s) return std::nullopt;
    due = at + _limits.login_refusal_spacing_s;
    return at - now;
}

}  // namespace spotwright::remote
