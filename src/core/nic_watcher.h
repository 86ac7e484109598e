// Watches the machine's network interfaces on a thread of its own and reports, with one signal, when
// interfaces appear, disappear or change their IPv4 addresses. A difference must show in two
// consecutive polls before it is reported, so a short drop that one poll sees (a DHCP renewal, a
// flapping link) is never reported.
#pragma once

#include <QStringList>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace spotwright::core {

inline constexpr int NIC_POLL_INTERVAL_MS = 500;
inline constexpr int NIC_STOP_WAIT_MS = 2000;
inline constexpr int NIC_TERMINATE_WAIT_MS = 500;

// Interface name -> its IPv4 addresses (dotted decimal). Only interfaces whose link is up and that
// carry at least one IPv4 address are present.
using InterfaceSnapshot = std::map<QString, std::set<QString>>;

// What the two platform queries of one poll deliver.
struct InterfaceAddress {
    InterfaceAddress() = default;
    InterfaceAddress(bool ipv4, QString address, QString mask = {}, QString broadcast_address = {})
        : is_ipv4(ipv4),
          text(std::move(address)),
          netmask(std::move(mask)),
          broadcast(std::move(broadcast_address)) {}

    bool is_ipv4 = false;
    QString text;
    QString netmask;    // dotted quad for IPv4; empty when the system reports none
    QString broadcast;  // dotted quad for IPv4; empty when the system reports none
};
struct InterfaceQueries {
    std::map<QString, std::vector<InterfaceAddress>> addresses;  // per interface name
    std::map<QString, bool> link_up;                             // per interface name
    // The interface names in the platform's order; names missing here follow in name order.
    std::vector<QString> order;
};
// Answers both queries; may throw when the enumeration fails. Called on the watcher's thread.
using InterfaceQuerySource = std::function<InterfaceQueries()>;

// The machine's interfaces, through QNetworkInterface.
InterfaceQueries query_system_interfaces();

namespace detail {
// The snapshot of one pair of query answers: an interface counts when the link-state answer lists it
// as up and it has at least one IPv4 address.
InterfaceSnapshot interface_snapshot(const InterfaceQueries& queries);
InterfaceSnapshot interface_snapshot();
}  // namespace detail

// The difference of `curr` against `prev`. Each list is free of duplicates and sorted by plain
// character code (10.0.0.10 before 10.0.0.9, "Eth" before "eth").
struct InterfaceDiff {
    QStringList added_ifaces;
    QStringList removed_ifaces;
    QStringList changed_ifaces;
    QStringList disappeared_ips;  // in some baseline set and in no current set

    bool has_interface_change() const {
        return !added_ifaces.isEmpty() || !removed_ifaces.isEmpty() || !changed_ifaces.isEmpty();
    }
};
namespace detail {
InterfaceDiff interface_changes(const InterfaceSnapshot& prev, const InterfaceSnapshot& curr);
}  // namespace detail

// The confirmation rule of the poll loop: a difference against the baseline is reported once two
// consecutive polls name the same interfaces in the same three lists; a quiet poll drops what is
// pending and becomes the baseline.
class NicChangeConfirmer {
public:
    explicit NicChangeConfirmer(InterfaceSnapshot baseline) : _prev(std::move(baseline)) {}

    // Feeds one poll; returns the confirmed difference (that of this poll) when it is due.
    std::optional<InterfaceDiff> feed(const InterfaceSnapshot& curr);

private:
    using Key = std::vector<QStringList>;
    InterfaceSnapshot _prev;
    std::optional<Key> _pending_diff;
    int _pending_count = 0;
};

class NicWatcher : public QThread {
    Q_OBJECT
public:
    explicit NicWatcher(QObject* parent = nullptr);
    // For tests and other platforms: the query source and the pause between polls.
    NicWatcher(InterfaceQuerySource source, int poll_interval_ms, QObject* parent = nullptr);
    ~NicWatcher() override;

    // Asks the thread to end and waits up to max(0, wait_ms); a thread that does not finish in time
    // is terminated after a warning. Returns at once for a thread never started or already finished.
    // Call from the owning thread.
    void stop(int wait_ms = NIC_STOP_WAIT_MS);

signals:
    // Emitted on the watcher's thread; connect queued. At least one of the first three is non-empty.
    void interfaces_changed(QStringList added_ifaces, QStringList removed_ifaces, QStringList changed_ifaces,
                            QStringList disappeared_ips);

protected:
    void run() override;

private:
    // Sleeps one poll interval, or less when stop() wakes it.
    void _pause();
    std::optional<InterfaceSnapshot> _poll();

    InterfaceQuerySource _source;
    int _poll_interval_ms;
    std::mutex _wake_mutex;  // guards _stop_requested for the condition variable
    std::condition_variable _wake;
    bool _stop_requested = false;
};

}  // namespace spotwright::core
