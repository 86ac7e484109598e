/*
 * Exercises network interface watching in layers, from plain functions up to a running thread. Raw
 * interface answers are filtered into a snapshot, two snapshots are compared into a diff, and a
 * confirmer fed one snapshot per poll decides when a diff is reported. The thread tests drive the
 * watcher with a scripted or hanging query source and observe it through its signal, the captured
 * log and the number of queries made. The source runs on the watcher's thread, so whatever it uses
 * is declared before the watcher and outlives it.
 */
#include "core/nic_watcher.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "support/log_capture.h"
#include "support/sanitizers.h"

namespace spotwright::core {
namespace {

using test::LogCapture;

QStringList L(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out.append(QString::fromLatin1(item));
    return out;
}

// The entry is made before its addresses are inserted, so an interface listed with no addresses
// still appears in the snapshot.
InterfaceSnapshot snap(
    std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> ifaces) {
    InterfaceSnapshot out;
    for (const auto& [name, ips] : ifaces) {
        auto& set = out[QString::fromLatin1(name)];
        for (const char* ip : ips) set.insert(QString::fromLatin1(ip));
    }
    return out;
}

// Query answers in which every interface of the snapshot is up.
InterfaceQueries queries_of(const InterfaceSnapshot& snapshot) {
    InterfaceQueries q;
    for (const auto& [name, ips] : snapshot) {
        // The link state has to be set explicitly, because an interface without a link-state entry
        // is dropped from the snapshot, as the "ghost" row below shows.
        q.link_up[name] = true;
        for (const auto& ip : ips) q.addresses[name].push_back({true, ip});
    }
    return q;
}

TEST(NicSnapshot, KeepsOnlyUpInterfacesWithIpv4) {
    InterfaceQueries q;
    q.addresses[u"eth0"_qs] = {
        {true, u"10.0.0.5"_qs}, {false, u"fe80::1"_qs}, {true, u"10.0.0.5"_qs}, {true, u"10.0.0.6"_qs}};
    q.link_up[u"eth0"_qs] = true;
    q.addresses[u"lo"_qs] = {{true, u"127.0.0.1"_qs}};
    q.link_up[u"lo"_qs] = true;
    q.addresses[u"wlan0"_qs] = {{true, u"192.168.1.20"_qs}};
    q.link_up[u"wlan0"_qs] = false;
    q.addresses[u"ghost"_qs] = {{true, u"10.9.9.9"_qs}};  // no link-state entry
    q.addresses[u"v6only"_qs] = {{false, u"fe80::2"_qs}};
    q.link_up[u"v6only"_qs] = true;

    EXPECT_EQ(detail::interface_snapshot(q),
              snap({{"eth0", {"10.0.0.5", "10.0.0.6"}}, {"lo", {"127.0.0.1"}}}));
}

TEST(NicSnapshot, SystemEnumerationSeesTheLoopbackAddress) {
    bool found = false;
    // This asks the real system, so the machine running the test needs its loopback interface up
    // with 127.0.0.1.
    for (const auto& [name, ips] : detail::interface_snapshot())
        found = found || ips.contains(u"127.0.0.1"_qs);
    EXPECT_TRUE(found);
}

TEST(NicDiff, ListsTheFourKindsSortedByCharacterCode) {
    struct Case {
        const char* what;
        InterfaceSnapshot prev, curr;
        InterfaceDiff expected;
    };
    const Case cases[] = {
        {"new lease",
         snap({{"eth0", {"10.0.0.5"}}}),
         snap({{"eth0", {"10.0.0.6"}}}),
         {{}, {}, L({"eth0"}), L({"10.0.0.5"})}},
        {"address moves between interfaces",
         snap({{"a", {"10.0.0.1", "10.0.0.2"}}, {"b", {"10.0.0.3"}}}),
         snap({{"a", {"10.0.0.1"}}, {"b", {"10.0.0.2", "10.0.0.3"}}}),
         {{}, {}, L({"a", "b"}), {}}},
        {"removed, address still elsewhere",
         snap({{"a", {"10.0.0.1"}}, {"b", {"10.0.0.1"}}}),
         snap({{"b", {"10.0.0.1"}}}),
         {{}, L({"a"}), {}, {}}},
        {"character-code order",
         snap({{"x", {"10.0.0.9", "10.0.0.10"}}}),
         snap({{"eth1", {"1.1.1.1"}}, {"Eth1", {"1.1.1.2"}}}),
         {L({"Eth1", "eth1"}), L({"x"}), {}, L({"10.0.0.10", "10.0.0.9"})}},
        {"no change", snap({{"lo", {"127.0.0.1"}}}), snap({{"lo", {"127.0.0.1"}}}), {}},
    };
    for (const auto& c : cases) {
        const InterfaceDiff d = detail::interface_changes(c.prev, c.curr);
        EXPECT_EQ(d.added_ifaces, c.expected.added_ifaces) << c.what;
        EXPECT_EQ(d.removed_ifaces, c.expected.removed_ifaces) << c.what;
        EXPECT_EQ(d.changed_ifaces, c.expected.changed_ifaces) << c.what;
        EXPECT_EQ(d.disappeared_ips, c.expected.disappeared_ips) << c.what;
    }
}

// One row: the polls fed after the baseline, and after which poll (1-based) a report comes, with
// what it names.
struct ConfirmCase {
    const char* what;
    std::vector<InterfaceSnapshot> polls;
    std::vector<int> reporting_polls;
    InterfaceDiff last_report;
};

// eth0 has two addresses so that a case can lose one of them and keep the other.
const InterfaceSnapshot BASE = snap({{"eth0", {"10.0.0.5", "10.0.0.8"}}, {"lo", {"127.0.0.1"}}});
const InterfaceSnapshot NO_ETH0 = snap({{"lo", {"127.0.0.1"}}});
const InterfaceSnapshot NO_ETH0_NEW_ETH1 = snap({{"eth1", {"10.0.1.1"}}, {"lo", {"127.0.0.1"}}});

TEST(NicChangeConfirmer, ReportsOnlyWhatTwoConsecutivePollsShow) {
    // Two polls confirm each other when they name the same interfaces, whatever the addresses. In
    // the case with other addresses, poll 1 lacks both .5 and .8 while poll 2 has .5 back; both
    // say "eth0 changed", so poll 2 reports, and it lists .8 alone as gone. Where eth1 turns up in
    // poll 2, the difference is a new one, so the count starts again and the report waits for poll
    // 3.
    const ConfirmCase cases[] = {
        {"interfaces present at start", {BASE, BASE, BASE}, {}, {}},
        {"short drop is discarded and the count restarts", {NO_ETH0, BASE, NO_ETH0, BASE}, {}, {}},
        {"drop that stays is reported once",
         {NO_ETH0, NO_ETH0, NO_ETH0, NO_ETH0},
         {2},
         {{}, L({"eth0"}), {}, L({"10.0.0.5", "10.0.0.8"})}},
        {"a different difference restarts the count",
         {NO_ETH0, NO_ETH0_NEW_ETH1, NO_ETH0_NEW_ETH1},
         {3},
         {L({"eth1"}), L({"eth0"}), {}, L({"10.0.0.5", "10.0.0.8"})}},
        {"same names, other addresses: the second poll's lists",
         {snap({{"eth0", {"10.0.0.6"}}, {"lo", {"127.0.0.1"}}}),
          snap({{"eth0", {"10.0.0.5", "10.0.0.7"}}, {"lo", {"127.0.0.1"}}})},
         {2},
         {{}, {}, L({"eth0"}), L({"10.0.0.8"})}},
        {"the confirmed poll becomes the baseline",
         {NO_ETH0, NO_ETH0, BASE, BASE},
         {2, 4},
         {L({"eth0"}), {}, {}, {}}},
    };
    for (const auto& c : cases) {
        NicChangeConfirmer confirmer(BASE);
        std::vector<int> reported;
        std::optional<InterfaceDiff> last;
        for (std::size_t i = 0; i < c.polls.size(); ++i) {
            if (auto d = confirmer.feed(c.polls[i])) {
                reported.push_back(static_cast<int>(i) + 1);
                last = d;
            }
        }
        EXPECT_EQ(reported, c.reporting_polls) << c.what;
        // Cases that expect no report end here, since there is no diff to read.
        if (!last) continue;
        EXPECT_EQ(last->added_ifaces, c.last_report.added_ifaces) << c.what;
        EXPECT_EQ(last->removed_ifaces, c.last_report.removed_ifaces) << c.what;
        EXPECT_EQ(last->changed_ifaces, c.last_report.changed_ifaces) << c.what;
        EXPECT_EQ(last->disappeared_ips, c.last_report.disappeared_ips) << c.what;
    }
}

// Answers the watcher's queries from a script: each step is a snapshot or a failure; the last step
// repeats once the script is used up.
class ScriptedSource {
public:
    struct Failure {};
    using Step = std::variant<InterfaceSnapshot, Failure>;

    explicit ScriptedSource(std::vector<Step> steps) : _steps(std::move(steps)) {}

    // The returned function keeps a pointer to this object, so the script must outlive the watcher
    // that calls it.
    InterfaceQuerySource source() {
        return [this] {
            std::lock_guard lock(_mutex);
            ++_calls;
            // The index is clamped to the last step: with three steps, the fourth call has _next
            // at 3 and reads step 2 again. The script needs at least one step, as size() - 1 would
            // wrap around on an empty one.
            const Step& step = _steps[std::min(_next, _steps.size() - 1)];
            ++_next;
            // Both counters have already moved on, so a failure counts as a call and is used up
            // like any other step.
            if (std::holds_alternative<Failure>(step)) throw std::runtime_error("enumeration broke");
            return queries_of(std::get<InterfaceSnapshot>(step));
        };
    }
    int calls() const { return _calls; }

private:
    std::mutex _mutex;
    std::vector<Step> _steps;
    std::size_t _next = 0;
    // Atomic because the test thread polls it through calls() without taking the mutex.
    std::atomic<int> _calls{0};
};

struct Report {
    QStringList added, removed, changed, gone;
};

TEST(NicWatcherThread, FailedPollsDoNotEndTheWatcher) {
    LogCapture logs;
    const ScriptedSource::Failure fail;
    // The first baseline fails, then two failure streaks surround the baseline and the lasting drop.
    ScriptedSource script({fail, BASE, fail, fail, fail, NO_ETH0, fail, NO_ETH0});
    NicWatcher watcher(script.source(), 5);
    QObject receiver;
    // No lock is needed: the queued handler appends on this thread, while qWaitFor below runs the
    // event loop that delivers the signal.
    std::vector<Report> reports;
    // Queued, as the workspace connects it: the handler runs on this thread.
    QObject::connect(
        &watcher, &NicWatcher::interfaces_changed, &receiver,
        [&](QStringList a, QStringList r, QStringList c, QStringList g) {
            reports.push_back({a, r, c, g});
        },
        Qt::QueuedConnection);
    watcher.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, 10000));
    watcher.stop();

    // The last step keeps repeating after the drop is confirmed, so a single report also shows
    // that a lasting drop is not announced again.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].removed, L({"eth0"}));
    EXPECT_EQ(reports[0].gone, L({"10.0.0.5", "10.0.0.8"}));
    EXPECT_TRUE(reports[0].added.isEmpty());
    EXPECT_EQ(logs.count("NIC change: +[] -['eth0'] ~[] gone_ips=['10.0.0.5', '10.0.0.8']"), 1);
    // One warning per streak of failures, not one per failed poll.
    EXPECT_EQ(logs.count("Network interface enumeration failed"), 3);
    EXPECT_FALSE(watcher.isRunning());
}

TEST(NicWatcherThread, StopWakesTheSleepButThatPassStillPolls) {
    LogCapture logs;
    ScriptedSource script({BASE});
    // With an hour between polls, a second query during the test can come from nothing but the
    // stop.
    NicWatcher watcher(script.source(), 60 * 60 * 1000);
    watcher.start();
    // Waiting for the baseline query fixes the count: the stop then meets a thread that has
    // already made one call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.calls() >= 1; }, 5000));

    QElapsedTimer elapsed;
    elapsed.start();
    watcher.stop(5000);
    // The bound lies below the 5000 ms that stop() may wait, so passing it shows that the thread
    // ended by itself and not through the forced stop.
    EXPECT_LT(elapsed.elapsed(), 4000);
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_EQ(script.calls(), 2);  // the baseline and the poll of the interrupted pass
    EXPECT_FALSE(logs.contains("did not stop"));
}

TEST(NicWatcherThread, HungEnumerationIsTerminatedWithoutEndingTheProcess) {
    // The forced stop cancels the thread; the undefined-behaviour checks take the unwinding of a
    // cancelled thread through its catch handlers for a null reference and end the process.
    if (test::SANITIZED_BUILD) GTEST_SKIP() << "a cancelled thread cannot unwind under the sanitizers";
    LogCapture logs;
    std::atomic<bool> entered{false};
    // An enumeration that hangs in a blocking system call, the case the forced stop is there for.
    NicWatcher watcher(
        [&]() -> InterfaceQueries {
            entered = true;
            std::this_thread::sleep_for(std::chrono::minutes(10));
            return {};
        },
        5);
    watcher.start();
    // The stop has to arrive while the thread is inside the enumeration; otherwise the thread
    // could end normally and no forced stop would happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 5000));

    watcher.stop(50);
    EXPECT_EQ(logs.count("NicWatcher did not stop within 50ms; terminating"), 1);
    // Termination takes effect asynchronously, so the end of the thread is awaited and not checked
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.isFinished(); }, 5000));
}

TEST(NicWatcherThread, StopOfAWatcherNeverStartedReturnsAtOnce) {
    LogCapture logs;
    ScriptedSource script({BASE});
    NicWatcher watcher(script.source(), 5);
    // A negative wait on a thread that never ran must neither block, nor query the source, nor log
    // a forced stop.
    watcher.stop(-5);
    EXPECT_EQ(script.calls(), 0);
    EXPECT_FALSE(logs.contains("did not stop"));
}

}  // namespace
}  // namespace spotwright::core
