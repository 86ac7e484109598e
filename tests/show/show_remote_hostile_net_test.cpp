// The remote port on a hostile or failing network, read from the far side of the show machine's
// link: connections that never log in cost an operator nothing, a tablet that drops off the network
// lets go of its tracker within a minute (and has it back at once when it reconnects), an attack leaves
// nothing behind once it ends, and a watcher on a slow link is sent the newest state rather than a backlog.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process_use.h"
#include "remote_client.h"
#include "show_fixture.h"
#include "support/sanitizers.h"
#include "support/send_filter.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0361;
constexpr int SPOT_CHANNEL = 1;

// Other hosts on the show network, each a peer address of its own.
constexpr const char* CHURN_IP = "10.200.0.3";
constexpr const char* GUESSER_IP = "10.200.0.4";
constexpr const char* LONG_LINE_IP = "10.200.0.5";

ShowSpec remote_show() {
    return three_tracker_remote_show(OUT_UNIVERSE, SPOT_CHANNEL);
}

// A TCP connection of the far host to the show machine's control port, non-blocking, from `from`;
// -1 when none could be started.
int start_connection(const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(REMOTE_PORT);
    ::inet_pton(AF_INET, PROGRAM_IP, &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Clients of the far host on a thread of their own: `count` connections from `from`, each doing
// what `talk` says (sending whatever it sends; nothing for a silent one) and opened again as soon as
// the server closes it, until stopped. What the server sends is read and dropped. It counts the
// connections that reached the program's port (their handshake done), not those it began.
class Crowd {
public:
    using Talk = std::function<std::string(int round)>;  // what a connection sends once connected

    Crowd(PrivateNet& net, const char* from, int count, Talk talk = {})
        : _thread([this, &net, from, count, talk = std::move(talk)] { _run(net, from, count, talk); }) {}
    ~Crowd() { stop(); }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    long reached() const { return _reached.load(); }

private:
    void _run(PrivateNet& net, const char* from, int count, const Talk& talk) {
        if (!net.enter_far_host()) return;
        std::vector<pollfd> fds(static_cast<std::size_t>(count), pollfd{-1, 0, 0});
        std::vector<std::string> unsent(fds.size());
        std::vector<bool> connecting(fds.size(), false);
        int round = 0;
        const auto reopen = [&](std::size_t i) {
            if (fds[i].fd >= 0) ::close(fds[i].fd);
            fds[i].fd = start_connection(from);
            fds[i].events = POLLIN | POLLOUT;
            unsent[i] = talk ? talk(round++) : std::string();
            connecting[i] = fds[i].fd >= 0;
        };
        for (std::size_t i = 0; i < fds.size(); ++i) reopen(i);
        char drop[65536];
        while (!_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                pollfd& p = fds[i];
                if (p.fd < 0) {
                    reopen(i);
                    continue;
                }
                if (connecting[i] && p.revents != 0) {
                    connecting[i] = false;
                    int error = 0;
                    socklen_t size = sizeof error;
                    if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                        ++_reached;
                }
                bool closed = (p.revents & (POLLERR | POLLHUP)) != 0;
                if (!closed && (p.revents & POLLIN)) {
                    const ssize_t n = ::recv(p.fd, drop, sizeof drop, MSG_DONTWAIT);
                    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                }
                if (!closed && (p.revents & POLLOUT)) {
                    if (!unsent[i].empty()) {
                        const ssize_t n =
                            ::send(p.fd, unsent[i].data(), unsent[i].size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        if (n > 0) unsent[i].erase(0, static_cast<std::size_t>(n));
                        closed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                    }
                    if (unsent[i].empty()) p.events = POLLIN;
                }
                if (closed) reopen(i);
            }
        }
        for (const pollfd& p : fds)
            if (p.fd >= 0) ::close(p.fd);
    }

    std::atomic<bool> _stop{false};
    std::atomic<long> _reached{0};
    std::thread _thread;
};

// The floods press the machine hard; the tests of a failing link press nothing but the link.
using ShowRemoteHostile = ShowTest;
using ShowRemoteFailingLink = ShowTest;

// 64 connections from one address that never say hello, each opened again when the server closes
// it, while an operator drags tracker A: the moves reach the watcher and the wire as without them,
// and the program's memory stays where it was.
TEST_F(ShowRemoteHostile, ConnectionsThatNeverLogInLeaveAnOperatorsMovesAlone) {
    ASSERT_TRUE(net.add_far_address(CHURN_IP));
    ASSERT_TRUE(start_show(remote_show()));
    RemoteClient mover(net);
    RemoteClient watcher(net);
    ASSERT_TRUE(mover.log_in("Follow 1") && watcher.log_in("Follow 2"));
    mover.select("A");
    TrackerStates seen(watcher, "A");
    ASSERT_TRUE(seen.arrival(0.35, 0.25, {}, 10s)) << "the watcher never saw tracker A";
    const ProcessUse before = process_use(program->pid());

    Crowd churn(net, CHURN_IP, 64);
    std::this_thread::sleep_for(2s);  // the churn at its full rate
    const long churned_before = churn.reached();
    constexpr int MOVES = 100;
    std::vector<std::pair<double, Clock::time_point>> sent;
    reader->clear();
    for (int i = 0; i < MOVES; ++i) {
        const double x = 0.3 + 0.004 * i;
        sent.emplace_back(x, Clock::now());
        mover.move(x, 0.4);
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1s);
    // Counted at the program's port: the connections whose handshake it finished.
    const double churn_rate = static_cast<double>(churn.reached() - churned_before) / (MOVES * 0.05 + 1.0);
    const ProcessUse during = process_use(program->pid());
    churn.stop();

    int echoed = 0;
    int on_wire = 0;
    const std::vector<WireFrame> frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
    for (const auto& move : sent) {
        const double x = move.first;
        const Clock::time_point at = move.second;
        const auto arrived = seen.arrival(x, 0.4, at, 0ms);
        if (arrived && *arrived - at <= 1s) ++echoed;
        const Aim aim = aim_at(x, 0.4);
        if (std::any_of(frames.begin(), frames.end(), [&](const WireFrame& f) {
                return f.at >= at && f.at <= at + 1s &&
                       aims_match(value16(f, SPOT_CHANNEL + CH_PAN - 1), aim.pan) &&
                       aims_match(value16(f, SPOT_CHANNEL + CH_TILT - 1), aim.tilt);
            }))
            ++on_wire;
    }
    std::printf(
        "under %.0f silent connections a second: %d of %d moves echoed within 1 s, %d on the wire, "
        "RSS %.0f -> %.0f MiB\n",
        churn_rate, echoed, MOVES, on_wire, before.rss_mib, during.rss_mib);
    // The sanitizers slow the program several times over and keep what it frees for a while: there
    // the moves must still come, the figures are the sanitizers'.
    EXPECT_GE(echoed, test::SANITIZED_BUILD ? MOVES / 2 : MOVES * 9 / 10);
    if (test::SANITIZED_BUILD) return;
    EXPECT_GT(churn_rate, 500.0) << "the set-up fell short: the churn did not press";
    EXPECT_GE(on_wire, MOVES * 9 / 10);
    EXPECT_LT(during.rss_mib - before.rss_mib, 300.0);
}

// A tablet that holds tracker A drops off the network without closing (a firewall rule drops its
// packets both ways) while another operator drags tracker B, so that states are pushed to the
// vanished tablet all along: within 90 s the program has ended its session, says why, and tracker A
// is free for the other operator.
TEST_F(ShowRemoteFailingLink, AVanishedTabletLetsGoOfItsTrackerWithinAMinute) {
    ASSERT_TRUE(start_show(remote_show()));
    RemoteClient holder(net);
    RemoteClient other(net);
    ASSERT_TRUE(holder.log_in("Tablet") && other.log_in("Follow 2"));
    holder.select("A");
    TrackerStates a_seen(other, "A");
    ASSERT_TRUE(a_seen.held_state(true, {}, 10s)) << "the tablet never took tracker A";

    test::PeerCut gone(holder.local_port());
    ASSERT_TRUE(gone.apply()) << "nft could not put the rule in";
    const auto cut = Clock::now();
    std::atomic<bool> dragging{true};
    std::thread drag([&] {
        other.select("B");
        for (int i = 0; dragging; ++i) {
            other.move((i % 100) / 100.0, 0.5);
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto freed = a_seen.held_state(false, cut, 90s);
    dragging = false;
    drag.join();
    ASSERT_TRUE(freed) << "tracker A was still held 90 s after the tablet vanished";
    const double after_s = std::chrono::duration<double>(*freed - cut).count();
    std::printf("the vanished tablet's tracker was free after %.1f s\n", after_s);
    EXPECT_LT(after_s, 90.0);
    EXPECT_TRUE(program->wait_for_log("Remote operator 'Tablet' (" + std::string(FAR_IP) + ":" +
                                          std::to_string(holder.local_port()) +
                                          ") stopped answering for 60 s, disconnected",
                                      1, 5s))
        << program->logs();
    EXPECT_TRUE(program->wait_for_log("Remote operator 'Tablet' (" + std::string(FAR_IP) + ":" +
                                          std::to_string(holder.local_port()) +
                                          ") let go of tracker 'A' on leaving",
                                      1, 5s));
    other.select("A");
    EXPECT_TRUE(a_seen.held_state(true, *freed, 5s)) << "the other operator could not take tracker A";
}

// A tablet that holds tracker A drops off the network without closing (a firewall rule drops its
// packets both ways), and comes back on a new connection from the same address while its old one is
// still open on the show machine. Another operator's login from that address is refused tracker A,
// naming the tablet; the tablet's own login has it back at once, and its moves reach the others.
TEST_F(ShowRemoteFailingLink, ATabletThatReconnectsHasItsTrackerBackAtOnce) {
    ASSERT_TRUE(start_show(remote_show()));
    RemoteClient old_tablet(net);
    ASSERT_TRUE(old_tablet.log_in("Tablet"));
    old_tablet.select("A");
    const auto taken = old_tablet.next_of("ack");
    ASSERT_TRUE(taken && taken->find("message")->as_string() == "tracker:A");
    const std::uint16_t old_port = old_tablet.local_port();
    test::PeerCut gone(old_port);
    ASSERT_TRUE(gone.apply()) << "nft could not put the rule in";

    RemoteClient other(net);
    ASSERT_TRUE(other.log_in("Follow 2"));
    const auto locked_by_tablet = [&] {
        other.select("A");
        const auto refused = other.next_of("error");
        return refused && refused->find("message")->as_string() == "Locked by Tablet";
    };
    EXPECT_TRUE(locked_by_tablet()) << "another name from the tablet's address";

    const auto back = Clock::now();
    RemoteClient tablet(net);
    ASSERT_TRUE(tablet.log_in("Tablet"));
    tablet.select("A");
    const auto again = tablet.next_of("ack");
    const double after_s = std::chrono::duration<double>(Clock::now() - back).count();
    ASSERT_TRUE(again) << program->logs();
    EXPECT_EQ(again->find("message")->as_string(), "tracker:A");
    EXPECT_LT(after_s, 5.0);
    const std::string tablet_at = std::string(FAR_IP) + ":";
    EXPECT_TRUE(program->wait_for_log("Remote operator 'Tablet' (" + tablet_at + std::to_string(old_port) +
                                          ") superseded by a new login from " + tablet_at +
                                          std::to_string(tablet.local_port()),
                                      1, 5s))
        << program->logs();

    tablet.move(0.25, 0.75);
    EXPECT_TRUE(other.sees_tracker_at("A", 0.25, 0.75)) << "the reconnected tablet's move";
    EXPECT_TRUE(locked_by_tablet()) << "the other operator after the tablet came back";
}

// Two live tablets under one name on one address, at the project's limit of two with another
// operator in: the second tablet's login gets in, and the first is told why before its connection
// ends. Then the second drops off the network without closing, and the tablet that logs in again
// from there is admitted at once with tracker A, while another name from the address is refused.
TEST_F(ShowRemoteFailingLink, AReplacedTabletIsToldWhyAndOneThatReconnectsAtTheLimitGetsIn) {
    Json record = show_record(remote_show());
    record.as_object().find("remote")->as_object().set("max_clients", 2);
    ASSERT_TRUE(start_record(record));
    RemoteClient first(net);
    RemoteClient other(net);
    ASSERT_TRUE(first.log_in("twin") && other.log_in("Follow 2"));
    first.select("A");
    ASSERT_TRUE(first.next_of("ack"));
    const auto holds_a = [](RemoteClient& tablet) {
        tablet.select("A");
        const auto ack = tablet.next_of("ack");
        return ack && ack->find("message")->as_string() == "tracker:A";
    };

    RemoteClient second(net);
    ASSERT_TRUE(second.log_in("twin")) << program->logs();
    const auto told = first.next_of("error");
    ASSERT_TRUE(told) << program->logs();
    EXPECT_EQ(told->find("message")->as_string(), "replaced by a new login of 'twin' from this address");
    EXPECT_EQ(told->find("code"), nullptr);
    const auto after_reason = Clock::now();
    EXPECT_FALSE(first.next(5s)) << "a line after the reason";
    EXPECT_LT(Clock::now() - after_reason, 4s) << "the replaced connection did not end";
    EXPECT_TRUE(holds_a(second));

    test::PeerCut gone(second.local_port());
    ASSERT_TRUE(gone.apply()) << "nft could not put the rule in";
    const auto back = Clock::now();
    RemoteClient third(net);
    ASSERT_TRUE(third.log_in("twin")) << program->logs();
    EXPECT_TRUE(holds_a(third));
    const double after_s = std::chrono::duration<double>(Clock::now() - back).count();
    std::printf("the tablet that came back at the limit had tracker A after %.3f s\n", after_s);
    EXPECT_LT(after_s, 5.0);

    RemoteClient stranger(net);
    ASSERT_TRUE(stranger.next_of("hello"));
    stranger.send_line(R"({"type": "hello", "role": "client", "protocol_version": 2, "password": ")" +
                       std::string(REMOTE_PASSWORD) + R"(", "operator_name": "Follow 3"})");
    const auto refused = stranger.next_of("error");
    ASSERT_TRUE(refused) << program->logs();
    EXPECT_EQ(refused->find("message")->as_string(), "Max client limit reached.");
    other.select("B");
    const auto other_ack = other.next_of("ack");
    ASSERT_TRUE(other_ack);
    EXPECT_EQ(other_ack->find("message")->as_string(), "tracker:B");
}

// Three rounds of a hostile mix from three other hosts on the show network: a password flood that
// gets its address refused and junk from connections of that refused address, connections that
// never say a word, and lines longer than any message. After each round the program's threads,
// descriptors and memory are back where they were before the attack within a few seconds, and a
// tablet logs in as before.
TEST_F(ShowRemoteHostile, AnAttackLeavesNothingBehindOnceItEnds) {
    for (const char* ip : {CHURN_IP, GUESSER_IP, LONG_LINE_IP}) ASSERT_TRUE(net.add_far_address(ip)) << ip;
    ASSERT_TRUE(start_show(remote_show()));
    RemoteClient operator_client(net);
    ASSERT_TRUE(operator_client.log_in("Follow 1"));
    TrackerStates seen(operator_client, "A");
    std::this_thread::sleep_for(1s);  // the show settled
    const ProcessUse base = process_use(program->pid());
    const std::string wrong_hello =
        R"({"type": "hello", "role": "client", "protocol_version": 2, "password": "guess"})"
        "\n";
    const std::string long_line(70 * 1024, 'x');
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        long attempts = 0;  // connections that reached the program's port
        ProcessUse peak;
        {
            Crowd guessers(net, GUESSER_IP, 32, [&](int) { return wrong_hello; });
            Crowd junk(net, GUESSER_IP, 64,
                       [](int i) { return "{\"type\": tracker_move, nx}\n" + std::to_string(i) + "\n"; });
            Crowd silent(net, CHURN_IP, 64);
            Crowd long_lines(net, LONG_LINE_IP, 16, [&](int) { return long_line; });
            const auto end = Clock::now() + 10s;
            while (Clock::now() < end) {
                std::this_thread::sleep_for(500ms);
                const ProcessUse now = process_use(program->pid());
                peak.threads = std::max(peak.threads, now.threads);
                peak.fds = std::max(peak.fds, now.fds);
                peak.rss_mib = std::max(peak.rss_mib, now.rss_mib);
            }
            attempts = guessers.reached() + junk.reached() + silent.reached() + long_lines.reached();
        }
        const auto ended = Clock::now();
        ProcessUse after;
        bool back = false;
        while (!back && Clock::now() < ended + 10s) {
            std::this_thread::sleep_for(100ms);
            after = process_use(program->pid());
            // The address sanitizer keeps freed memory in quarantine: there only threads and
            // descriptors are looked at.
            back = after.threads <= base.threads + 2 && after.fds <= base.fds + 4 &&
                   (test::SANITIZED_BUILD || after.rss_mib <= base.rss_mib + 64.0);
        }
        const double settle_s = std::chrono::duration<double>(Clock::now() - ended).count();
        std::printf(
            "round %d: %ld connections reached the port; threads %d, peak %d, %d after %.1f s; fds %d, peak "
            "%d, %d; "
            "RSS %.0f, peak %.0f, %.0f MiB\n",
            round, attempts, base.threads, peak.threads, after.threads, settle_s, base.fds, peak.fds,
            after.fds, base.rss_mib, peak.rss_mib, after.rss_mib);
        if (!test::SANITIZED_BUILD) {
            EXPECT_GT(attempts, 1000) << "the set-up fell short: the attack did not press";
        }
        EXPECT_TRUE(back) << "threads " << after.threads << ", fds " << after.fds << ", RSS " << after.rss_mib
                          << " MiB, 10 s after the round";
        EXPECT_LT(settle_s, 5.0);
    }
    RemoteClient tablet(net, 10s);
    EXPECT_TRUE(tablet.log_in("Follow 2")) << "no login after the attack";
}

// A watcher on a link of 8 KiB/s while an operator drags tracker A for five seconds, more states
// than that link carries: the drag's end reaches the watcher about a second after the last move,
// not after the backlog of every state before it.
TEST_F(ShowRemoteFailingLink, AWatcherOnASlowLinkIsSentTheNewestState) {
    ASSERT_TRUE(start_show(remote_show()));
    RemoteClient mover(net);
    RemoteClient watcher(net);
    ASSERT_TRUE(mover.log_in("Follow 1") && watcher.log_in("Tablet"));
    mover.select("A");
    TrackerStates watched(watcher, "A");
    TrackerStates moved(mover, "A");  // the mover's own states, read so that none waits
    test::SlowLink slow(PROGRAM_DEV, watcher.local_port(), 8 * 1024, 500);
    ASSERT_TRUE(slow.apply()) << "tc or nft could not shape the link";

    const auto begin = Clock::now();
    int i = 0;
    for (; Clock::now() < begin + 5s; ++i) {
        mover.move(0.2 + 0.0005 * (i % 1000), 0.3 + 0.0001 * (i % 1000));
        std::this_thread::sleep_for(16ms);
    }
    const double x = 0.9, y = 0.9;
    const auto last = Clock::now();
    mover.move(x, y);
    ASSERT_TRUE(moved.arrival(x, y, last, 5s)) << "the mover never saw its last move";
    const auto arrived = watched.arrival(x, y, last, 30s);
    ASSERT_TRUE(arrived) << "the watcher never saw the drag's end";
    const double late_s = std::chrono::duration<double>(*arrived - last).count();
    std::printf(
        "on an 8 KiB/s link the drag's end (after %d moves) reached the watcher %.2f s after the last "
        "move, in %zu states\n",
        i, late_s, watched.count());
    EXPECT_LT(late_s, 1.5);
}

}  // namespace
}  // namespace spotwright::show_test
