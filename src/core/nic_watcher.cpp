#include "core/nic_watcher.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>
#include <chrono>

#include "core/log/cxx_abi.h"
#include "core/log/log.h"
#include "core/log_config.h"
#include "core/text.h"

namespace spotwright::core {

namespace {

auto& LOG = log::get_logger("core.nic_watcher");

constexpr const char* ENUMERATION_FAILED_KEY = "enumeration-failed";

QStringList sorted(QStringList items) {
    std::sort(items.begin(), items.end());  // QString's operator< compares character codes
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

std::set<QString> all_addresses(const InterfaceSnapshot& snapshot) {
    std::set<QString> out;
    for (const auto& [name, ips] : snapshot) out.insert(ips.begin(), ips.end());
    return out;
}

}  // namespace

InterfaceQueries query_system_interfaces() {
    InterfaceQueries queries;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        // The friendly name is what the interface lists of the settings pages show and store.
        const QString name = iface.humanReadableName();
        queries.order.push_back(name);
        const auto flags = iface.flags();
        queries.link_up[name] =
            flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
        auto& addresses = queries.addresses[name];
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            const bool ipv4 = ip.protocol() == QAbstractSocket::IPv4Protocol;
            const QHostAddress netmask = entry.netmask();
            const QHostAddress broadcast = entry.broadcast();
            addresses.push_back({ipv4, ip.toString(), netmask.isNull() ? QString() : netmask.toString(),
                                 broadcast.isNull() ? QString() : broadcast.toString()});
        }
    }
    return queries;
}

InterfaceSnapshot detail::interface_snapshot(const InterfaceQueries& queries) {
    InterfaceSnapshot snapshot;
    for (const auto& [name, addresses] : queries.addresses) {
        const auto link = queries.link_up.find(name);
        if (link == queries.link_up.end() || !link->second) continue;
        std::set<QString> ipv4;
        for (const auto& address : addresses) {
            if (address.is_ipv4) ipv4.insert(address.text);
        }
        if (!ipv4.empty()) snapshot.emplace(name, std::move(ipv4));
    }
    return snapshot;
}

InterfaceSnapshot detail::interface_snapshot() {
    return detail::interface_snapshot(query_system_interfaces());
}

InterfaceDiff detail::interface_changes(const InterfaceSnapshot& prev, const InterfaceSnapshot& curr) {
    InterfaceDiff diff;
    for (const auto& [name, ips] : curr) {
        const auto before = prev.find(name);
        if (before == prev.end()) {
            diff.added_ifaces.append(name);
        } else if (before->second != ips) {
            diff.changed_ifaces.append(name);
        }
    }
    for (const auto& [name, ips] : prev) {
        if (!curr.contains(name)) diff.removed_ifaces.append(name);
    }
    const auto now = all_addresses(curr);
    for (const QString& ip : all_addresses(prev)) {
        if (!now.contains(ip)) diff.disappeared_ips.append(ip);
    }
    diff.added_ifaces = sorted(diff.added_ifaces);
    diff.removed_ifaces = sorted(diff.removed_ifaces);
    diff.changed_ifaces = sorted(diff.changed_ifaces);
    diff.disappeared_ips = sorted(diff.disappeared_ips);
    return diff;
}

std::optional<InterfaceDiff> NicChangeConfirmer::feed(const InterfaceSnapshot& curr) {
    InterfaceDiff diff = detail::interface_changes(_prev, curr);
    if (!diff.has_interface_change()) {
        _pending_diff.reset();
        _pending_count = 0;
        _prev = curr;
        return std::nullopt;
    }
    // The key holds names only: polls that name the same interfaces confirm each other even when the
    // addresses behind the names differ.
    Key key{diff.added_ifaces, diff.removed_ifaces, diff.changed_ifaces};
    if (_pending_diff == key) {
        ++_pending_count;
    } else {
        _pending_diff = std::move(key);
        _pending_count = 1;
    }
    if (_pending_count < 2) return std::nullopt;
    _prev = curr;
    _pending_diff.reset();
    _pending_count = 0;
    return diff;
}

namespace {

std::string format_names(const QStringList& items) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(items.size()));
    for (const QString& item : items) names.push_back(item.toStdString());
    return format_name_list(names);
}

}  // namespace

NicWatcher::NicWatcher(QObject* parent) : NicWatcher(query_system_interfaces, NIC_POLL_INTERVAL_MS, parent) {}

NicWatcher::NicWatcher(InterfaceQuerySource source, int poll_interval_ms, QObject* parent)
    : QThread(parent), _source(std::move(source)), _poll_interval_ms(std::max(0, poll_interval_ms)) {}

NicWatcher::~NicWatcher() {
    // A QThread destroyed while running aborts the process.
    if (isRunning()) stop();
}

void NicWatcher::stop(int wait_ms) {
    requestInterruption();
    {
        std::lock_guard lock(_wake_mutex);
        _stop_requested = true;
    }
    _wake.notify_all();
    if (wait(QDeadlineTimer(std::max(0, wait_ms)))) return;
    LOG.warning("NicWatcher did not stop within {}ms; terminating", wait_ms);
    terminate();
    wait(QDeadlineTimer(NIC_TERMINATE_WAIT_MS));
}

void NicWatcher::_pause() {
    std::unique_lock lock(_wake_mutex);
    _wake.wait_for(lock, std::chrono::milliseconds(_poll_interval_ms), [this] { return _stop_requested; });
}

std::optional<InterfaceSnapshot> NicWatcher::_poll() {
    try {
        InterfaceSnapshot snapshot = detail::interface_snapshot(_source());
        LOG.forget_once(ENUMERATION_FAILED_KEY);
        return snapshot;
    } catch (ForcedUnwind&) {
        throw;  // the forced stop of a hung enumeration unwinds this way; swallowing it aborts the process
    } catch (...) {
        // One failed enumeration costs only this poll; the next one tries again.
        LOG.log_once(log::Level::Warning, ENUMERATION_FAILED_KEY,
                     "Network interface enumeration failed; retrying: " +
                         log::describe_exception(std::current_exception()));
        return std::nullopt;
    }
}

void NicWatcher::run() {
    try {
        // Interfaces present at the start are the baseline and never reported.
        std::optional<NicChangeConfirmer> confirmer;
        if (auto first = _poll()) confirmer.emplace(std::move(*first));
        while (!isInterruptionRequested()) {
            _pause();
            // The pass under way when a stop arrives still polls, and may still report.
            auto curr = _poll();
            if (!curr) continue;
            if (!confirmer) {
                confirmer.emplace(std::move(*curr));
                continue;
            }
            if (auto diff = confirmer->feed(*curr)) {
                LOG.info("NIC change: +{} -{} ~{} gone_ips={}", format_names(diff->added_ifaces),
                         format_names(diff->removed_ifaces), format_names(diff->changed_ifaces),
                         format_names(diff->disappeared_ips));
                emit interfaces_changed(diff->added_ifaces, diff->removed_ifaces, diff->changed_ifaces,
                                        diff->disappeared_ips);
            }
        }
    } catch (ForcedUnwind&) {
        throw;  // the forced stop; the thread library ends the thread
    } catch (...) {
        log_config::report_unhandled_exception(std::current_exception());
    }
}

}  // namespace spotwright::core
