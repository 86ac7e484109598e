// NDI in the server's own process: whether the runtime can be used, a process-wide count of its users
// around initialise and destroy, and the one-shot discovery of the sources on the network (logger
// "video.ndi"). Frames are never received here; the receive worker runs in a child process.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace spotwright::video::ndi {

struct NDISourceInfo {
    std::string source_name;  // the full NDI name, trimmed
    std::string client_name;  // its machine part
    std::string stream_name;  // its stream part ("Program" when it has none)
    std::string url_address;  // as the runtime reports it
};

// True when the runtime could be bound; it is not initialised by asking.
bool ndi_is_available();

// Registers one user of the runtime, initialising it for the first. False when it is absent or does
// not initialise; a caller that got true calls release_ndi once.
bool acquire_ndi();
// Unregisters one user, destroying the runtime after the last; an unmatched release does nothing.
void release_ndi();
// The current number of users (for diagnostics and tests).
int ndi_user_count();

// The sources visible within max(0.1 s, timeout_ms), sorted by lower-cased client then stream (stable);
// the first non-empty answer of the runtime ends the search. Empty when the runtime cannot be used, no
// finder is made, nothing is found in time or `cancel_cb` returns true (asked once per poll, before
// the runtime). Runs on the calling thread; errors of the callback pass to the caller after the
// finder is destroyed and the runtime released.
std::vector<NDISourceInfo> discover_ndi_sources(int timeout_ms = 1200,
                                                const std::function<bool()>& cancel_cb = {});

// Splits "MACHINE (Stream)" into its machine and stream parts; the stream is "Program" when the name
// has none.
std::pair<std::string, std::string> split_ndi_name(const std::string& name);

}  // namespace spotwright::video::ndi
