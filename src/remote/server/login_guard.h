// The guard against password guessing: the failed logins of each peer address, the doubling time for
// which an address is then refused, and the pacing of the refusals that leave for one address. Any
// thread; the guard locks itself.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "remote/server/server_services.h"

namespace spotwright::remote {

class LoginGuard {
public:
    // `clock` times the failures and blocks; the pacing of refusals runs on real time.
    LoginGuard(const RemoteServerLimits& limits, MonotonicClock clock);

    // Seconds the address stays refused; 0 when it is not.
    double block_left(const std::string& host);
    bool blocked(const std::string& host) { return block_left(host) > 0.0; }
    // "Too many failed logins; try again in N s." for the time the address stays refused.
    std::string blocked_message(const std::string& host);
    // One more failed login of the address: from login_failures_before_block failures within the
    // failure window on, the address is refused for login_block_first_s, doubling with each further
    // failure up to login_block_max_s (a warning for each new length). True when it is refused now.
    bool failed(const std::string& host);
    // A login of the address succeeded: its failures are forgotten.
    void succeeded(const std::string& host);
    // When the next refusal to the address may leave, as a delay from now in seconds, reserving it;
    // nothing (and nothing reserved) when that is more than `most_s` away.
    std::optional<double> reserve_refusal(const std::string& host, double most_s);

private:
    struct Record {
        int failures = 0;
        double last_failure = 0.0;
        double blocked_until = 0.0;
        double last_block_s = 0.0;  // the length of the last refusal, so each step warns once
    };

    const RemoteServerLimits _limits;
    const MonotonicClock _clock;
    std::mutex _lock;                             // guards the members below
    std::map<std::string, Record> _logins;        // at most login_addresses_kept
    std::map<std::string, double> _refusals_due;  // steady clock, seconds; at most login_addresses_kept
};

}  // namespace spotwright::remote
