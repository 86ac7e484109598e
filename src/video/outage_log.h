// A feed's failures and recoveries for the log, once per change of state. The first failure of an
// outage is a warning, and so is each failure text not yet logged in that outage; a text that comes
// again (a reconnect loop's every turn) is only counted. The recovery is one line with how many
// failed attempts the outage saw and how long it lasted. Receiver thread only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/log/log.h"

namespace spotwright::video {

class OutageLog {
public:
    // Monotonic seconds; an empty clock is the steady clock.
    using Clock = std::function<double()>;

    explicit OutageLog(core::log::Logger& log, Clock clock = {});

    // What the lines name: the stream, with any password already masked.
    void set_subject(std::string subject) { _subject = std::move(subject); }
    void failed(const std::string& reason);
    // Logs the end of an outage; nothing when none stands.
    void recovered();
    // Forgets an outage without a line (another source was given).
    void reset();
    bool down() const { return _down_since.has_value(); }
    int failures() const { return _failures; }

private:
    core::log::Logger& _log;
    Clock _clock;
    std::string _subject = "feed";
    std::optional<double> _down_since;
    int _failures = 0;
    std::set<std::string> _reasons_logged;  // in the current outage
};

}  // namespace spotwright::video
