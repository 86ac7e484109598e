// A private two-host network for one test: the test process enters a network namespace of its own,
// the show machine's (v0, 10.200.0.1/24, broadcast and multicast routed out of it, as scripts/netns
// sets v0 up), and the far end of the veth pair, v1 with 10.200.0.2/24, lies in a second namespace,
// the far host's, where the rig, the console and the remote clients live. What crosses between the
// two crosses the veth pair, as on a wire: with v0 down the show machine has no route to the rig.
//
// A program the test starts lives in the show machine's namespace with it. Sockets of the far host
// are made by a thread that lives in its namespace (far_socket); once made they work from any thread.
//
// Needs to run inside scripts/netns (as root there); the tests skip elsewhere. Each test process
// makes one: a test case runs in a process of its own under CTest.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace spotwright::test::private_net {

inline constexpr const char* PROGRAM_IP = "10.200.0.1";  // v0: the show machine
inline constexpr const char* FAR_IP = "10.200.0.2";      // v1: the rig, the console, the clients
inline constexpr const char* BROADCAST_IP = "10.200.0.255";
inline constexpr const char* PROGRAM_DEV = "v0";
inline constexpr const char* FAR_DEV = "v1";

inline bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag != nullptr && std::string(flag) == "1";
}

// Runs `ip` with the arguments in the calling thread's namespace; true when it succeeded.
inline bool ip(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("ip"), args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

class PrivateNet {
public:
    PrivateNet() = default;
    ~PrivateNet() {
        if (!_far.joinable()) return;
        run_far([this] { _stop = true; });
        _far.join();
    }
    PrivateNet(const PrivateNet&) = delete;
    PrivateNet& operator=(const PrivateNet&) = delete;

    // Enters the show machine's namespace, makes the far host's and the pair between them; false
    // (with `why`) when that cannot be done.
    bool enter(std::string& why) {
        if (::unshare(CLONE_NEWNET) != 0) return fail(why, "unshare(CLONE_NEWNET) failed");
        const QStringList steps[] = {
            {"link", "set", "lo", "up"},
            {"link", "add", PROGRAM_DEV, "type", "veth", "peer", "name", FAR_DEV},
            {"addr", "add", QString(PROGRAM_IP) + "/24", "brd", "+", "dev", PROGRAM_DEV},
            // One segment per packet, so the far side sees what a wire would carry.
            {"link", "set", "dev", PROGRAM_DEV, "gso_max_segs", "1"},
            {"link", "set", PROGRAM_DEV, "up"},
            {"route", "add", "255.255.255.255/32", "dev", PROGRAM_DEV, "src", PROGRAM_IP},
            {"route", "add", "224.0.0.0/4", "dev", PROGRAM_DEV, "src", PROGRAM_IP},
        };
        for (const QStringList& step : steps) {
            if (!ip(step)) return fail(why, "ip " + step.join(' ').toStdString() + " failed");
        }
        std::promise<long> far_tid;
        _far = std::thread([this, &far_tid] {
            if (::unshare(CLONE_NEWNET) != 0) {
                far_tid.set_value(-1);
                return;
            }
            far_tid.set_value(static_cast<long>(::syscall(SYS_gettid)));
            _serve();
        });
        const long tid = far_tid.get_future().get();
        if (tid < 0) return fail(why, "the far host's namespace could not be made");
        _far_tid = tid;
        if (!ip({"link", "set", FAR_DEV, "netns", QString::number(tid)}))
            return fail(why, "v1 could not be moved to the far host");
        bool far_up = false;
        run_far([&] {
            far_up = std::system("ip link set lo up") == 0 &&
                     std::system(
                         (std::string("ip addr add ") + FAR_IP + "/24 brd + dev " + FAR_DEV).c_str()) == 0 &&
                     std::system((std::string("ip link set ") + FAR_DEV + " up").c_str()) == 0;
        });
        if (!far_up) return fail(why, "the far host's v1 could not be set up");
        return true;
    }

    // A socket of the far host (AF_INET, the given type, close-on-exec); -1 when none could be made.
    int far_socket(int type) {
        int fd = -1;
        run_far([&] { fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0); });
        return fd;
    }

    // Gives the far host another address on v1 (10.200.0.3, say), as another host on the same
    // network would have: connections from there come from a peer of its own.
    bool add_far_address(const std::string& address) {
        bool added = false;
        run_far([&] { added = std::system(("ip addr add " + address + "/24 dev " + FAR_DEV).c_str()) == 0; });
        return added;
    }

    // Moves the calling thread into the far host's namespace for good: the sockets it makes from then
    // on are the far host's. For a thread of the test's own that plays a client there.
    bool enter_far_host() const {
        const std::string path = "/proc/self/task/" + std::to_string(_far_tid) + "/ns/net";
        const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0) return false;
        const bool entered = ::setns(ns, CLONE_NEWNET) == 0;
        ::close(ns);
        return entered;
    }

    // Takes the show machine's link down or up, as an interface switched off and on again.
    static bool set_program_link(bool up) { return ip({"link", "set", PROGRAM_DEV, up ? "up" : "down"}); }

private:
    static bool fail(std::string& why, const std::string& text) {
        why = text;
        return false;
    }

    // Runs `task` on the far host's thread and waits for it.
    void run_far(const std::function<void()>& task) {
        std::promise<void> done;
        {
            std::lock_guard lock(_lock);
            _tasks.push_back([&] {
                task();
                done.set_value();
            });
        }
        _wake.notify_one();
        done.get_future().wait();
    }

    void _serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(_lock);
                _wake.wait(lock, [this] { return !_tasks.empty(); });
                task = std::move(_tasks.front());
                _tasks.pop_front();
            }
            task();
            if (_stop) return;
        }
    }

    std::thread _far;
    long _far_tid = -1;
    std::mutex _lock;  // guards _tasks
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    bool _stop = false;  // far thread only
};

}  // namespace spotwright::test::private_net
