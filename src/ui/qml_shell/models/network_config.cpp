/*
 * Translates the network section between its JSON record and the page's fields, and keeps a
 * process-wide list of the machine's IPv4 addresses. Reading goes through the engine's parser and
 * keeps the original record, which build_saved_section later copies and overlays, so keys it does
 * not know survive a save. The address list sits in one mutex-guarded state shared by direct
 * callers and NicFetcher threads. A fetcher enumerates, stores the list and then emits it, while a
 * registry of existing fetchers lets shutdown wait for them.
 */
#include "ui/qml_shell/models/network_config.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <set>

#include "core/entry_values.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "dmx/engine/engine_inputs.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.shared.network_config");

// Goes through QString so that letters beyond ASCII are lowered too, which a byte-by-byte
// conversion of UTF-8 would miss.
std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// A member that reads as true, or nullptr.
const core::Json* truthy(const core::JsonObject& record, std::string_view key) {
    const core::Json* value = record.find(key);
    return value && core::truthy(*value) ? value : nullptr;
}

}  // namespace

// ---- the section --------------------------------------------------------------------------------

std::vector<std::string> canonical_attrs(const core::Json& values) {
    // The set removes duplicates, and walking the canonical list afterwards fixes the order and
    // drops unknown names. If the canonical order were a, b, c, the input "C", "x", "a", "a" would
    // give a, c. A value that is not an array gives an empty list.
    std::set<std::string> wanted;
    if (values.is_array()) {
        for (const core::Json& value : values.as_array())
            wanted.insert(lower(core::strip_text(core::display_text(value))));
    }
    std::vector<std::string> out;
    for (const std::string& attr : SHOW_MODE_STANDARD_ATTRS) {
        if (wanted.count(attr)) out.push_back(attr);
    }
    return out;
}

NetworkPageSection read_network_section(const core::Json& section) {
    NetworkPageSection out;
    // A falsy value that is not an object, such as null, passes with an empty record; a truthy one
    // is refused.
    if (section.is_object()) {
        out.original = section.as_object();
    } else if (core::truthy(section)) {
        throw core::ConversionError(std::string("network section is not a record: ") +
                                    std::string(section.type_name()));
    }
    const core::JsonObject& s = out.original;
    // The section less the page's show mode, read as the engine reads it.
    core::JsonObject network = s;
    // Erased from the copy only: out.original keeps show_mode for the lookup further down and as
    // the base of a later save.
    network.erase("show_mode");
    dmx::engine::NetworkSection read = dmx::engine::NetworkSection::from_json(core::Json(std::move(network)));
    if (read.refusal) throw core::ConversionError(core::refusal_text("network", *read.refusal));
    out.bind_ip = std::move(read.bind_ip);
    out.control_protocol = std::move(read.control_protocol);
    out.control_universe = read.control_universe;
    out.universes = std::move(read.rows);
    for (const dmx::engine::NetworkSection::Problem& problem : read.problems) {
        // The rows say theirs themselves.
        if (problem.row < 0)
            out.problems.push_back(fmt::format("{}: {} is {}: {}", problem.entry.entry, problem.entry.value,
                                               problem.entry.why, problem.effect));
    }
    // A missing or falsy show_mode leaves the defaults of NetworkPageSection: "standalone" and no
    // allowed attributes.
    if (const core::Json* show = truthy(s, "show_mode")) {
        if (!show->is_object())
            throw core::ConversionError(std::string("show_mode is not a record: ") +
                                        std::string(show->type_name()));
        // As the engine runs it: a mode or an attribute it cannot take is none.
        const dmx::engine::ShowModeInput mode = dmx::engine::ShowModeInput::from_json(*show);
        out.show_mode = mode.mode_name();
        out.allowed_attrs =
            canonical_attrs(core::JsonArray(mode.allowed_attrs.begin(), mode.allowed_attrs.end()));
    }
    return out;
}

core::Json build_saved_section(const core::JsonObject& original, const NetworkSave& save) {
    core::JsonObject out = original;
    out.set("nic_name", save.nic_name);
    out.set("bind_ip", save.bind_ip);
    out.set("control_protocol", save.control_protocol);
    out.set("control_universe",
            static_cast<long long>(save.control_protocol.empty() ? 0 : save.control_universe));
    core::JsonArray rows;
    rows.reserve(save.universes.size());
    for (const NetworkRow& row : save.universes) rows.push_back(row.to_record());
    out.set("universes", std::move(rows));
    core::JsonArray attrs(save.allowed_attrs.begin(), save.allowed_attrs.end());
    // Replaced as a whole, unlike the section around it: any further key inside an earlier
    // show_mode record is not carried over.
    out.set("show_mode", core::JsonObject{{"mode", save.show_mode}, {"allowed_attrs", std::move(attrs)}});
    return out;
}

std::set<std::int64_t> parse_universe_filter(std::string_view text) {
    constexpr std::int64_t LOW = 0, HIGH = 32767;
    std::set<std::int64_t> out;
    const std::string trimmed = core::strip_text(text);
    if (trimmed.empty()) return out;
    std::size_t start = 0;
    // After the last part, start is one past the size, which ends the loop. For "0-3, 7" (size 6)
    // the first part ends at comma 3 and start becomes 4; the second finds no comma, ends at 6 and
    // sets start to 7. A trailing comma gives one more, empty part, which is skipped.
    while (start <= trimmed.size()) {
        std::size_t comma = trimmed.find(',', start);
        if (comma == std::string::npos) comma = trimmed.size();
        const std::string part = core::strip_text(std::string_view(trimmed).substr(start, comma - start));
        start = comma + 1;
        if (part.empty()) continue;
        // Any dash makes the part a range, even a leading one: "-5" is split into an empty lower
        // bound and "5", not read as a negative number.
        const std::size_t dash = part.find('-');
        if (dash != std::string::npos) {
            const std::string lo_text = core::strip_text(std::string_view(part).substr(0, dash));
            const std::string hi_text = core::strip_text(std::string_view(part).substr(dash + 1));
            const auto lo = core::loose_int(std::string_view(lo_text));
            const auto hi = core::loose_int(std::string_view(hi_text));
            if (!lo || !hi) {
                LOG.debug("Cannot parse universe range '{}'", part);
                continue;
            }
            // Clamping both ends before the loop limits the work to the valid range:
            // "32760-99999999" adds only the eight values 32760 to 32767. A reversed range such as
            // "5-2" never enters the loop and adds nothing.
            for (std::int64_t v = std::max(*lo, LOW); v <= std::min(*hi, HIGH); ++v) out.insert(v);
        } else {
            const auto value = core::loose_int(std::string_view(part));
            if (!value) {
                LOG.debug("Cannot parse universe value '{}'", part);
                continue;
            }
            if (*value >= LOW && *value <= HIGH) out.insert(*value);
        }
    }
    return out;
}

// ---- interfaces ----------------------------------------------------------------------------------

namespace {

struct NicState {
    std::mutex mutex;  // guards everything below; never held while enumerating
    core::InterfaceQuerySource source;
    std::function<double()> clock;
    std::vector<NicInfo> cache;
    double cache_time = 0.0;
};

NicState& nic_state() {
    // A function-local static is built on first use and only once, even when the GUI thread and a
    // fetcher arrive together.
    static NicState state;
    return state;
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Locks the state's mutex, which is not recursive, so callers must not hold it. The clock is
// copied out and called unlocked, so a replacement clock may take its time or use the state
// itself.
double now_seconds() {
    std::function<double()> clock;
    {
        std::lock_guard lock(nic_state().mutex);
        clock = nic_state().clock;
    }
    return clock ? clock() : steady_seconds();
}

}  // namespace

QString detail::calc_broadcast(const QString& ip, const QString& netmask) {
    const QString text = ip + u'/' + netmask;
    const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(text);
    QHostAddress address(ip);
    if (subnet.second < 0 || subnet.first.protocol() != QAbstractSocket::IPv4Protocol ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
        LOG.debug("Cannot compute broadcast for {}: not an IPv4 address and netmask", text.toStdString());
        return {};
    }
    const quint32 mask = subnet.second == 0 ? 0u : ~quint32(0) << (32 - subnet.second);
    return QHostAddress(address.toIPv4Address() | ~mask).toString();
}

std::vector<NicInfo> nics_from_queries(const core::InterfaceQueries& queries) {
    // The given order comes first; interfaces that appear only among the addresses are appended,
    // so they are not lost. A name listed twice is used once, through the seen set.
    std::vector<QString> order = queries.order;
    for (const auto& [name, addresses] : queries.addresses) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    }
    std::vector<NicInfo> out;
    std::set<QString> seen;
    for (const QString& name : order) {
        if (!seen.insert(name).second) continue;
        const auto addresses = queries.addresses.find(name);
        if (addresses == queries.addresses.end()) continue;
        const auto link = queries.link_up.find(name);
        // Only an explicit "down" drops an interface; one without a link entry counts as up.
        if (link != queries.link_up.end() && !link->second) continue;
        for (const core::InterfaceAddress& address : addresses->second) {
            if (!address.is_ipv4) continue;
            const QString netmask = address.netmask.isEmpty() ? u"255.255.255.0"_qs : address.netmask;
            const QString broadcast = address.broadcast.isEmpty()
                                          ? detail::calc_broadcast(address.text, netmask)
                                          : address.broadcast;
            out.push_back({name, address.text, netmask, broadcast});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const NicInfo& a, const NicInfo& b) {
        const bool a_loop = a.ip.startsWith(u"127."_qs), b_loop = b.ip.startsWith(u"127."_qs);
        if (a_loop != b_loop) return !a_loop;
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

std::vector<NicInfo> fetch_nics_raw() {
    core::InterfaceQuerySource source;
    {
        std::lock_guard lock(nic_state().mutex);
        // Copied so that the enumeration, which can be slow, runs without the lock and does not
        // hold up readers of the cache.
        source = nic_state().source;
    }
    return nics_from_queries(source ? source() : core::query_system_interfaces());
}

void update_nic_cache(const std::vector<NicInfo>& nics) {
    std::vector<NicInfo> copy = nics;
    // Read before locking, because now_seconds takes the same mutex. After the swap the old list
    // sits in copy, which was declared before the lock and so is freed after the mutex is
    // released.
    const double now = now_seconds();
    std::lock_guard lock(nic_state().mutex);
    nic_state().cache.swap(copy);
    nic_state().cache_time = now;
}

std::vector<NicInfo> ipv4_nics() {
    const double now = now_seconds();
    {
        std::lock_guard lock(nic_state().mutex);
        const NicState& state = nic_state();
        // A list stored at 100.0 is served at 129.9 and fetched anew at 130.0. An empty list never
        // counts as a hit, so a machine without addresses is enumerated on every call. Two threads
        // that miss together both enumerate, and the later store stays.
        if (!state.cache.empty() && now - state.cache_time < NIC_CACHE_TTL) return state.cache;
    }
    std::vector<NicInfo> fresh = fetch_nics_raw();
    update_nic_cache(fresh);
    return fresh;
}

void detail::set_interface_source(core::InterfaceQuerySource source) {
    std::lock_guard lock(nic_state().mutex);
    nic_state().source = std::move(source);
}

void detail::set_nic_clock(std::function<double()> clock) {
    std::lock_guard lock(nic_state().mutex);
    nic_state().clock = std::move(clock);
}

void detail::reset_nic_cache() {
    std::lock_guard lock(nic_state().mutex);
    nic_state().cache.clear();
    nic_state().cache_time = 0.0;
}

QStringList nic_display_names(const std::vector<NicInfo>& nics) {
    QStringList names;
    for (const NicInfo& nic : nics) names.push_back(nic.name + u" — "_qs + nic.ip);
    return names;
}

int nic_index_of(const std::vector<NicInfo>& nics, const QString& ip) {
    for (std::size_t i = 0; i < nics.size(); ++i) {
        if (nics[i].ip == ip) return static_cast<int>(i);
    }
    return -1;
}

// ---- the fetch thread ----------------------------------------------------------------------------

namespace {

std::mutex fetchers_mutex;  // guards the two below
std::set<NicFetcher*> fetchers;
bool shut_down_registered = false;

// Clears the flag so that a fetcher created under a later application object registers the routine
// again. The lock must end before shut_down_all, which takes the same mutex.
void shut_down_fetchers_at_exit() {
    {
        std::lock_guard lock(fetchers_mutex);
        shut_down_registered = false;
    }
    NicFetcher::shut_down_all();
}

}  // namespace

NicFetcher::NicFetcher() {
    ++_live;
    // The fetcher object belongs to the thread that created it, so the deferred deletion runs in
    // that thread's event loop and not on the worker that is ending.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    std::lock_guard lock(fetchers_mutex);
    fetchers.insert(this);
    if (!shut_down_registered) {
        qAddPostRoutine(shut_down_fetchers_at_exit);
        shut_down_registered = true;
    }
}

NicFetcher::~NicFetcher() {
    --_live;
    std::lock_guard lock(fetchers_mutex);
    fetchers.erase(this);
}

void NicFetcher::shut_down_all(int wait_ms) {
    // Works on a copy so that the mutex is free during the waits and deletions: the destructor
    // locks it to remove itself, and holding it here would deadlock.
    std::vector<NicFetcher*> all;
    {
        std::lock_guard lock(fetchers_mutex);
        all.assign(fetchers.begin(), fetchers.end());
    }
    // Only this thread deletes fetchers, so each pointer stays good until it does.
    for (NicFetcher* fetcher : all) {
        // The limit applies to each fetcher in turn, so three stuck ones with 2000 ms can hold the
        // caller for about six seconds.
        if (!fetcher->wait(QDeadlineTimer(wait_ms))) {
            LOG.warning("Interface fetch still running after {} ms at shutdown; left to end with the program",
                        wait_ms);
            // Destroying a QThread that is still running aborts the program, so this one is left
            // alone.
            continue;
        }
        // Deleting the object also discards a deleteLater still queued for it, so it is not
        // deleted twice.
        delete fetcher;
    }
}

void NicFetcher::run() {
    // Whatever goes wrong ends this fetch only: nothing is delivered and the page keeps its list.
    try {
        // The cache is filled before the signal, so a receiver that calls ipv4_nics can already
        // find this list there. An empty list is emitted as well; only an exception suppresses the
        // signal.
        std::vector<NicInfo> nics = fetch_nics_raw();
        update_nic_cache(nics);
        emit result_ready(std::move(nics));
    } catch (const std::exception& error) {
        LOG.debug("Interface fetch failed: {}", error.what());
    } catch (...) {
        LOG.debug("Interface fetch failed");
    }
}

}  // namespace spotwright::ui::qml_shell
