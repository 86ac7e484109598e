// The project's `network` section as the network settings page reads and saves it: the section with
// its universe rows and its page-level `show_mode` record, the universe filter, and the machine's IPv4
// interfaces with a process-wide 30-second cache.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/fixtures/attr_vocabulary.h"
#include "core/json.h"
#include "core/nic_watcher.h"
#include "dmx/engine/network_row.h"
#include "dmx/engine/network_section.h"

namespace spotwright::ui::qml_shell {

// ---- the section --------------------------------------------------------------------------------

// The page's rows are the engine's (dmx/engine/network_row.h), read strictly.
using dmx::engine::NetworkRow;

// The attribute names the show mode can let through, in their canonical order: the attribute
// vocabulary's show-mode candidates.
inline const std::vector<std::string> SHOW_MODE_STANDARD_ATTRS = [] {
    const std::vector<std::string_view> names = core::attrs_with_role(core::AttrRole::ShowModeCandidate);
    return std::vector<std::string>(names.begin(), names.end());
}();

// The section as the page reads it when it is built: its network values as the engine reads them
// (dmx::engine::NetworkSection), so a row the page shows on is a row the engine sends and a control
// input it shows is the one the engine listens to, with the page's show mode. Reading happens before
// a bridge exists, so a section whose shape cannot be read throws (core::ConversionError) and leaves
// nothing half-built.
struct NetworkPageSection {
    core::JsonObject original;  // the record read, kept whole as the base of every saved record
    std::string bind_ip;
    std::string control_protocol;
    std::int64_t control_universe = 0;
    std::vector<NetworkRow> universes;
    // The section's own values it does not run with, each with what that leaves out: "control_universe:
    // \"abc\" is not a whole number: the control input is off". The rows name theirs.
    std::vector<std::string> problems;
    std::string show_mode = "standalone";
    std::vector<std::string> allowed_attrs;  // a subset of SHOW_MODE_STANDARD_ATTRS, in its order
};
NetworkPageSection read_network_section(const core::Json& section);

// What a save writes besides the original record's other keys.
struct NetworkSave {
    std::string nic_name;
    std::string bind_ip;
    std::string control_protocol;
    std::int64_t control_universe = 0;
    std::vector<NetworkRow> universes;
    std::string show_mode;
    std::vector<std::string> allowed_attrs;
};
// A copy of `original` with the six keys set: present keys keep their place, missing ones follow in
// the order nic_name, bind_ip, control_protocol, control_universe, universes, show_mode. An empty
// control protocol writes control universe 0.
core::Json build_saved_section(const core::JsonObject& original, const NetworkSave& save);

// The names of `values` (texts, trimmed and lower-cased) that are standard attributes, once each, in
// canonical order.
std::vector<std::string> canonical_attrs(const core::Json& values);

// "0-3, 7" -> {0, 1, 2, 3, 7}. Parts that do not convert are logged at debug level and skipped;
// values outside 0 to 32767 are skipped silently.
std::set<std::int64_t> parse_universe_filter(std::string_view text);

// ---- interfaces ----------------------------------------------------------------------------------

// One IPv4 address of one interface.
struct NicInfo {
    QString name;
    QString ip;
    QString netmask;
    QString broadcast;

    friend bool operator==(const NicInfo&, const NicInfo&) = default;
};

inline constexpr double NIC_CACHE_TTL = 30.0;

// The machine's up interfaces' IPv4 addresses, non-loopback first, then by lower-cased name (stable).
// Enumerates directly, through the interface source; an error of the source reaches the caller.
std::vector<NicInfo> fetch_nics_raw();
// The same over one pair of query answers.
std::vector<NicInfo> nics_from_queries(const core::InterfaceQueries& queries);

// Stores a copy of `nics` with the current monotonic time.
void update_nic_cache(const std::vector<NicInfo>& nics);
// The cached list while it is non-empty and younger than NIC_CACHE_TTL; otherwise enumerates on the
// calling thread and stores the result first.
std::vector<NicInfo> ipv4_nics();

namespace detail {
// The broadcast address of ip/netmask (host bits in `ip` allowed); empty, with a debug message, when
// it cannot be computed.
QString calc_broadcast(const QString& ip, const QString& netmask);
}  // namespace detail

// "name — ip" for each entry, as the settings pages list them.
QStringList nic_display_names(const std::vector<NicInfo>& nics);
// The index of the first entry whose address is `ip`, -1 when none is.
int nic_index_of(const std::vector<NicInfo>& nics, const QString& ip);

// Fetches the interface list off the GUI thread (fetch_nics_raw, then update_nic_cache) and emits
// it once. It owns itself: created without a parent, it deletes itself once its thread has finished,
// and a bridge keeps only a guarded pointer, so a bridge that goes while the fetch runs never
// destroys a running thread; a queued connection to the bridge drops a result the bridge does not
// live to see. A failing enumeration delivers nothing. The deletion needs the GUI thread's event
// loop; what that loop did not delete is deleted when the application object goes (shut_down_all).
class NicFetcher : public QThread {
    Q_OBJECT
public:
    NicFetcher();
    ~NicFetcher() override;

    // Fetchers that exist (running, or finished and not yet deleted).
    static int live_count() { return _live.load(); }
    // Waits up to `wait_ms` for each fetch still running, then deletes every fetcher that has
    // finished. GUI thread only; it runs by itself when the application object is destroyed. A fetch
    // still running after its wait is left to end with the process, and logged.
    static void shut_down_all(int wait_ms = 2000);

signals:
    void result_ready(std::vector<spotwright::ui::qml_shell::NicInfo> nics);

protected:
    void run() override;

private:
    static inline std::atomic<int> _live{0};
};

namespace detail {
// For tests: the interface source (empty restores the system's) and the monotonic clock in seconds
// (empty restores the steady clock). Thread-safe. Resetting the cache empties it with time 0.
void set_interface_source(core::InterfaceQuerySource source);
void set_nic_clock(std::function<double()> clock);
void reset_nic_cache();
}  // namespace detail

}  // namespace spotwright::ui::qml_shell
