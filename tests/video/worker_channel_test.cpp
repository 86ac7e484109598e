#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "video/worker/channel.h"
#include "video/worker/dispatch.h"
#include "worker_fixture.h"

namespace spotwright::video::testing {
namespace {

using worker::ControlBlock;
using worker::LockResult;
using worker::SharedBlock;
using worker::SlotQueue;
using worker::StopWaits;
using worker::WorkerLink;

constexpr StopWaits NDI_WAITS{0.2, 0.5, 0.2};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> cmdline_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

using QueueTest = WorkerTest;

TEST_F(QueueTest, EachQueueHoldsItsCapacityInOrderAndRefusesMore) {
    const ControlBlock control = ControlBlock::create();
    struct Case {
        const char* name;
        SlotQueue queue;
        std::size_t capacity;
    };
    const Case cases[] = {{"meta_q", control.meta_q(), 2},
                          {"status_q", control.status_q(), 32},
                          {"ctrl_q", control.ctrl_q(), 8}};
    for (const Case& c : cases) {
        SlotQueue queue = c.queue;
        EXPECT_EQ(queue.capacity(), c.capacity) << c.name;
        EXPECT_FALSE(queue.put(std::string(queue.slot_size() + 1, 'x'))) << c.name << ": item too big";
        EXPECT_TRUE(queue.put(std::string(queue.slot_size(), 'y'))) << c.name << ": item filling a slot";
        for (std::size_t i = 1; i < c.capacity; ++i) EXPECT_TRUE(queue.put(std::to_string(i))) << c.name;
        EXPECT_FALSE(queue.put("one too many")) << c.name;
        EXPECT_EQ(queue.get(), std::string(queue.slot_size(), 'y')) << c.name;
        for (std::size_t i = 1; i < c.capacity; ++i) EXPECT_EQ(queue.get(), std::to_string(i)) << c.name;
        EXPECT_EQ(queue.get(), std::nullopt) << c.name;
    }
}

TEST_F(QueueTest, FrameMetaKeepsTheNewestTwoAndTheReaderTakesTheNewest) {
    const SharedBlock frames = SharedBlock::create("test-frames", 64 * 4);
    const ControlBlock control = ControlBlock::create();
    std::vector<std::uint8_t> pixels(64 * 4);
    std::int64_t seq = 0;
    for (std::uint8_t n = 1; n <= 3; ++n) {
        pixels.assign(pixels.size(), n);
        ASSERT_TRUE(worker::write_frame(frames, control, pixels.data(), 8, 8, seq));
    }
    EXPECT_EQ(control.meta_q().size(), 2u);
    const auto newest = worker::take_newest(control.meta_q());
    ASSERT_TRUE(newest);
    EXPECT_EQ(core::dump_json(*newest), R"({"seq": 3, "w": 8, "h": 8, "nbytes": 256})");
    EXPECT_EQ(control.meta_q().size(), 0u);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(worker::copy_frame_out(frames, control, 256, out, 0.1), LockResult::Acquired);
    EXPECT_EQ(out, pixels);
    // A frame larger than the block is neither written nor announced.
    std::vector<std::uint8_t> big(65 * 4, 9);
    EXPECT_FALSE(worker::write_frame(frames, control, big.data(), 65, 1, seq));
    EXPECT_EQ(seq, 3);
    EXPECT_EQ(control.meta_q().size(), 0u);
}

TEST_F(QueueTest, AFrameWrittenInPlaceIsAnnouncedOnlyWhenItsWriterSucceeds) {
    const SharedBlock frames = SharedBlock::create("test-frames", 64 * 4);
    const ControlBlock control = ControlBlock::create();
    std::int64_t seq = 0;
    const auto fill_with = [](std::uint8_t value, bool result) {
        return [value, result](std::uint8_t* out) {
            std::fill(out, out + 256, value);
            return result;
        };
    };
    ASSERT_TRUE(worker::write_frame_with(frames, control, 8, 8, seq, fill_with(5, true)));
    EXPECT_FALSE(worker::write_frame_with(frames, control, 8, 8, seq, fill_with(6, false)));
    EXPECT_THROW(worker::write_frame_with(frames, control, 8, 8, seq,
                                          [](std::uint8_t*) -> bool { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(control.meta_q().size(), 1u);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(worker::copy_frame_out(frames, control, 256, out, 0.1), LockResult::Acquired)
        << "a writer that threw left the lock free";
}

TEST_F(QueueTest, UsableNoticesFollowTheRecordChecks) {
    struct Case {
        const char* record;
        bool usable;
    };
    const Case cases[] = {
        {R"({"seq": 1, "w": 2, "h": 2, "nbytes": 16})", true},
        {R"({"seq": 5, "w": 2, "h": 2, "nbytes": 16})", false},  // already published
        {R"({"w": 2, "h": 2, "nbytes": 16})", true},             // no seq reads as -1, last is 5
        {R"({"seq": 1, "w": 0, "h": 2, "nbytes": 16})", false},
        {R"({"seq": 1, "w": 2, "h": 2, "nbytes": 0})", false},
        {R"({"seq": 1, "w": 2, "h": 2, "nbytes": 1025})", false},  // above the block
        {R"({"seq": 1, "w": 2, "h": 2, "nbytes": 1024})", true},   // the whole block
        {R"([1, 2])", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worker::usable_notice(core::parse_json(c.record), 5, 1024).has_value(), c.usable)
            << c.record;
    }
}

using WorkerProcessTest = WorkerTest;

TEST_F(WorkerProcessTest, ChildSeesTheQueuesAndItsCommandLineCarriesOnlyNumbers) {
    const SharedBlock frames = SharedBlock::create("test-frames", 4096);
    WorkerLink link = worker::start_worker("echo", frames);
    const std::string secret = R"({"cmd": "config", "cfg": {"srt": {"passphrase": "s3cret"}}})";
    ASSERT_TRUE(link.control.ctrl_q().put(secret));
    EXPECT_EQ(next_item(link.control.status_q()), secret);

    const std::vector<std::string> args = cmdline_of(link.process.pid());
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[1], worker::WORKER_ARG);
    EXPECT_EQ(args[2], "echo");
    EXPECT_EQ(args[3], std::to_string(::getpid()));
    for (std::size_t i = 3; i < args.size(); ++i) {
        EXPECT_EQ(args[i].find_first_not_of("0123456789"), std::string::npos) << args[i];
    }

    ASSERT_TRUE(link.control.ctrl_q().put(R"({"cmd": "stop"})"));
    EXPECT_TRUE(link.process.finish(NDI_WAITS));
    EXPECT_EQ(link.process.exit_code(), 0);
}

TEST_F(WorkerProcessTest, StopSequenceTerminatesThenKillsOnTime) {
    struct Case {
        const char* kind;
        int exit_code;
        double at_least;
        double at_most;
    };
    // Wide upper margins: the machine is busy.
    const Case cases[] = {{"sleep", -SIGTERM, 0.18, 3.0}, {"ignore-stop", -SIGKILL, 0.65, 5.0}};
    const SharedBlock frames = SharedBlock::create("test-frames", 4096);
    for (const Case& c : cases) {
        WorkerLink link = worker::start_worker(c.kind, frames);
        ASSERT_EQ(next_item(link.control.status_q()), "ready") << c.kind;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(link.process.finish(NDI_WAITS)) << c.kind;
        const double took = seconds_since(start);
        EXPECT_EQ(link.process.exit_code(), c.exit_code) << c.kind;
        EXPECT_GE(took, c.at_least) << c.kind;
        EXPECT_LE(took, c.at_most) << c.kind;
    }
}

TEST_F(WorkerProcessTest, ExitCodesOfOwnEndsAndUsageErrors) {
    const SharedBlock frames = SharedBlock::create("test-frames", 4096);
    struct Case {
        const char* kind;
        int exit_code;
    };
    const Case cases[] = {{"exit-7", 7}, {"no-such-worker", worker::WORKER_USAGE_EXIT_CODE}};
    for (const Case& c : cases) {
        WorkerLink link = worker::start_worker(c.kind, frames);
        EXPECT_TRUE(link.process.wait_for(10.0)) << c.kind;
        EXPECT_FALSE(link.process.alive());
        EXPECT_EQ(link.process.exit_code(), c.exit_code) << c.kind;
    }
}

TEST_F(WorkerProcessTest, LockOfAWorkerKilledHoldingItComesBackToTheParent) {
    const SharedBlock frames = SharedBlock::create("test-frames", 4096);
    WorkerLink link = worker::start_worker("hold-lock", frames);
    ASSERT_EQ(next_item(link.control.status_q()), "locked");
    worker::FrameLock lock = link.control.frame_lock();
    EXPECT_EQ(lock.try_lock_for(0.1), LockResult::TimedOut);
    link.process.kill();
    ASSERT_TRUE(link.process.wait_for(10.0));
    EXPECT_EQ(link.process.exit_code(), -SIGKILL);
    // The dead holder's frame is skipped once; after that the lock works as before.
    EXPECT_EQ(lock.try_lock_for(0.1), LockResult::OwnerDied);
    EXPECT_EQ(lock.try_lock_for(0.1), LockResult::Acquired);
    lock.unlock();
}

bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    stat >> pid_text >> name >> state;
    return state == "Z" || state == "X";
}

TEST_F(WorkerProcessTest, WorkerDiesWithAParentThatIsKilled) {
    const SharedBlock frames = SharedBlock::create("test-frames", 4096);
    WorkerLink link = worker::start_worker("spawner", frames);
    const auto grandchild_text = next_item(link.control.status_q());
    ASSERT_TRUE(grandchild_text);
    const pid_t grandchild = static_cast<pid_t>(std::stol(*grandchild_text));
    EXPECT_FALSE(gone(grandchild));
    link.process.kill();
    ASSERT_TRUE(link.process.wait_for(10.0));
    EXPECT_TRUE(poll_until([&] { return gone(grandchild); }))
        << "worker " << grandchild << " outlived its parent";
}

TEST_F(WorkerProcessTest, OtherProgramsStartByAbsolutePathWithTheirOutputOnAPipe) {
    EXPECT_THROW(worker::WorkerProcess::spawn_program("ffmpeg", {"ffmpeg", "-version"}, {}),
                 std::system_error);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    worker::WorkerProcess process =
        worker::WorkerProcess::spawn_program("/usr/bin/ffmpeg", {"ffmpeg", "-version"}, {}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string output;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0)
        output.append(chunk, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    EXPECT_TRUE(process.wait_for(10.0));
    EXPECT_EQ(process.exit_code(), 0);
    EXPECT_EQ(output.rfind("ffmpeg version", 0), 0u) << output.substr(0, 80);
}

}  // namespace
}  // namespace spotwright::video::testing
