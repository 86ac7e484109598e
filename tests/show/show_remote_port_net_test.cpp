// A show machine whose control port another program holds: the program says so (a warning in its
// log and an alert), tries again by itself, and once the port is free a tablet connects and logs in
// without anybody at the show machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "remote_client.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

// A listening socket on the show machine's control port, as another program would hold it.
class PortHolder {
public:
    PortHolder() {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(REMOTE_PORT);
        ::inet_pton(AF_INET, PROGRAM_IP, &at.sin_addr);
        _held = ::bind(_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(_fd, 4) == 0;
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool held() const { return _held; }
    void release() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
    bool _held = false;
};

using ShowRemotePort = ShowTest;

TEST_F(ShowRemotePort, APortHeldByAnotherProgramIsReportedAndTheServerListensOnceItIsFree) {
    PortHolder other;
    ASSERT_TRUE(other.held()) << "the port could not be taken for the test";
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, 0x0351, 1, "Rig"}};
    spec.trackers = {{"A", {0.5, 0.5}}};
    spec.remote = true;
    ASSERT_TRUE(start_show(spec));

    EXPECT_TRUE(program->wait_for_log("WARNING  [remote.server] Remote server cannot listen on " +
                                      std::string(PROGRAM_IP) + ":43992: [Errno 98] Address already in use"))
        << program->logs();
    EXPECT_TRUE(program->wait_for_log("Alert shown: Remote server not listening (warning)"))
        << program->logs();
    other.release();
    const auto freed = Clock::now();
    EXPECT_TRUE(
        program->wait_for_log("Remote server listening on " + std::string(PROGRAM_IP) + ":43992", 1, 10s))
        << program->logs();
    EXPECT_LT(Clock::now() - freed, 5s) << "a free port is taken within a few seconds";
    RemoteClient tablet(net, 10s);
    ASSERT_TRUE(tablet.connected());
    EXPECT_TRUE(tablet.log_in("Follow 1"));
    // It was tried again by itself, without a second warning or alert.
    EXPECT_EQ(program->count_in_logs("Remote server cannot listen on"), 1);
    EXPECT_EQ(program->count_in_logs("Alert shown: Remote server not listening"), 1);
}

}  // namespace
}  // namespace spotwright::show_test
