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
using worker::FrameHeader;
using worker::FrameTake;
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
    const Case cases[] = {{"status_messages", control.status_messages(), 32},
                          {"control_messages", control.control_messages(), 8}};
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

// Copies the newest frame of the block into a vector; the header says what was taken.
struct Taken {
    FrameTake result;
    FrameHeader header{};
    std::vector<std::uint8_t> pixels;
};
Taken take(const SharedBlock& frames, const ControlBlock& control, std::int64_t last_seq) {
    Taken taken;
    taken.result =
        worker::take_newest_frame(frames, control, last_seq, 0.1, taken.header, [&](const FrameHeader& h) {
            taken.pixels.resize(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height) * 4);
            return taken.pixels.data();
        });
    return taken;
}

TEST_F(QueueTest, TheReaderTakesTheNewestFrameWithItsHeaderOnceAndIsWokenForIt) {
    // Two slots of 64 pixels each.
    const SharedBlock frames = SharedBlock::create("test-frames", 2 * 64 * 4);
    const ControlBlock control = ControlBlock::create();
    EXPECT_EQ(take(frames, control, -1).result, FrameTake::None) << "nothing before the first frame";
    EXPECT_FALSE(control.parent_bell().wait(0.0));
    std::vector<std::uint8_t> pixels(64 * 4);
    std::int64_t seq = 0;
    for (std::uint8_t n = 1; n <= 3; ++n) {
        pixels.assign(pixels.size(), n);
        ASSERT_TRUE(worker::write_frame(frames, control, pixels.data(), 8, 8, seq, 1000 + n));
    }
    EXPECT_TRUE(control.parent_bell().wait(0.0)) << "the rings wait for the reader";
    EXPECT_FALSE(control.parent_bell().wait(0.0)) << "and are taken by one wait";
    const Taken newest = take(frames, control, -1);
    ASSERT_EQ(newest.result, FrameTake::Taken);
    EXPECT_EQ(newest.header.sequence, 3);
    EXPECT_EQ(newest.header.width, 8);
    EXPECT_EQ(newest.header.height, 8);
    EXPECT_EQ(newest.header.stride, 32);
    EXPECT_EQ(newest.header.format, worker::FRAME_FORMAT_BGRA);
    EXPECT_EQ(newest.header.bytes, 256u);
    EXPECT_EQ(newest.header.capture_ns, 1003);
    EXPECT_EQ(newest.pixels, pixels);
    EXPECT_EQ(take(frames, control, 3).result, FrameTake::None) << "a frame is taken once";
    // A frame larger than a slot (though not than the block) is neither written nor announced.
    std::vector<std::uint8_t> big(65 * 4, 9);
    EXPECT_FALSE(worker::write_frame(frames, control, big.data(), 65, 1, seq, 0));
    EXPECT_EQ(seq, 3);
    EXPECT_FALSE(control.parent_bell().wait(0.0));
    EXPECT_EQ(take(frames, control, -1).header.sequence, 3);
}

TEST_F(QueueTest, AReaderCopyingTheNewestFrameNeverHoldsUpTheNextWrite) {
    const SharedBlock frames = SharedBlock::create("test-frames", 2 * 16 * 4);
    const ControlBlock control = ControlBlock::create();
    std::vector<std::uint8_t> pixels(16 * 4, 1);
    std::int64_t seq = 0;
    ASSERT_TRUE(worker::write_frame(frames, control, pixels.data(), 4, 4, seq, 0));
    const std::uint32_t first = control.newest_slot();
    // The reader holds the newest slot, as while it copies.
    worker::FrameLock reading = control.slot_lock(static_cast<int>(first));
    ASSERT_EQ(reading.try_lock_for(0.1), LockResult::Acquired);
    const auto start = std::chrono::steady_clock::now();
    pixels.assign(pixels.size(), 2);
    ASSERT_TRUE(worker::write_frame(frames, control, pixels.data(), 4, 4, seq, 0));
    EXPECT_LT(seconds_since(start), 0.05);
    EXPECT_NE(control.newest_slot(), first);
    reading.unlock();
    const Taken taken = take(frames, control, 1);
    EXPECT_EQ(taken.header.sequence, 2);
    EXPECT_EQ(taken.pixels, pixels);
}

TEST_F(QueueTest, AFrameWrittenInPlaceIsAnnouncedOnlyWhenItsWriterSucceeds) {
    const SharedBlock frames = SharedBlock::create("test-frames", 2 * 64 * 4);
    const ControlBlock control = ControlBlock::create();
    std::int64_t seq = 0;
    const auto fill_with = [](std::uint8_t value, bool result) {
        return [value, result](std::uint8_t* out) {
            std::fill(out, out + 256, value);
            return result;
        };
    };
    ASSERT_TRUE(worker::write_frame_with(frames, control, 8, 8, seq, 0, fill_with(5, true)));
    EXPECT_FALSE(worker::write_frame_with(frames, control, 8, 8, seq, 0, fill_with(6, false)));
    EXPECT_THROW(worker::write_frame_with(frames, control, 8, 8, seq, 0,
                                          [](std::uint8_t*) -> bool { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    EXPECT_EQ(seq, 1);
    const Taken taken = take(frames, control, -1);
    ASSERT_EQ(taken.result, FrameTake::Taken) << "a writer that threw left the locks free";
    EXPECT_EQ(taken.header.sequence, 1);
    EXPECT_EQ(taken.pixels, std::vector<std::uint8_t>(256, 5));
    for (int slot = 0; slot < worker::FRAME_SLOTS; ++slot) {
        worker::FrameLock lock = control.slot_lock(slot);
        ASSERT_EQ(lock.try_lock_for(0.1), LockResult::Acquired) << slot;
        lock.unlock();
    }
}

TEST_F(QueueTest, TheReaderTrustsNoHeaderAWorkerWouldNotWrite) {
    // One slot of 1024 bytes; the worker side is played by writing the header by hand.
    const SharedBlock frames = SharedBlock::create("test-frames", 2 * 1024);
    const ControlBlock control = ControlBlock::create();
    std::vector<std::uint8_t> bytes(1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    std::copy(bytes.begin(), bytes.end(), frames.data());
    control.set_newest_slot(0);
    struct Case {
        const char* name;
        FrameHeader header;
        FrameTake result;
    };
    const std::uint32_t bgra = worker::FRAME_FORMAT_BGRA;
    const Case cases[] = {
        {"tight", {1, 2, 2, 8, bgra, 16, 0}, FrameTake::Taken},
        {"gaps between rows", {1, 2, 3, 100, bgra, 208, 0}, FrameTake::Taken},
        {"the whole slot", {1, 16, 16, 64, bgra, 1024, 0}, FrameTake::Taken},
        {"above the slot", {1, 16, 17, 64, bgra, 1088, 0}, FrameTake::BadHeader},
        {"no width", {1, 0, 2, 8, bgra, 8, 0}, FrameTake::BadHeader},
        {"negative height", {1, 2, -2, 8, bgra, 16, 0}, FrameTake::BadHeader},
        {"stride shorter than a row", {1, 4, 2, 8, bgra, 24, 0}, FrameTake::BadHeader},
        {"bytes not of the size", {1, 2, 2, 8, bgra, 15, 0}, FrameTake::BadHeader},
        {"unknown format", {1, 2, 2, 8, 7, 16, 0}, FrameTake::BadHeader},
        {"no frame yet", {0, 2, 2, 8, bgra, 16, 0}, FrameTake::None},
        {"already taken", {5, 2, 2, 8, bgra, 16, 0}, FrameTake::None},
    };
    for (const Case& c : cases) {
        control.slot_header(0) = c.header;
        const Taken taken = take(frames, control, 5);
        ASSERT_EQ(taken.result, c.result) << c.name;
        if (c.result != FrameTake::Taken) continue;
        // Rows land without gaps, each from its own stride.
        const std::size_t row = static_cast<std::size_t>(c.header.width) * 4;
        for (std::int32_t y = 0; y < c.header.height; ++y) {
            EXPECT_TRUE(std::equal(taken.pixels.begin() + static_cast<std::ptrdiff_t>(row * y),
                                   taken.pixels.begin() + static_cast<std::ptrdiff_t>(row * (y + 1)),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(c.header.stride) * y))
                << c.name << " row " << y;
        }
    }
}

using WorkerProcessTest = WorkerTest;

TEST_F(WorkerProcessTest, ChildSeesTheQueuesAndItsCommandLineCarriesOnlyNumbers) {
    const SharedBlock frames = SharedBlock::create("test-frames", 4096);
    WorkerLink link = worker::start_worker("echo", frames);
    const std::string secret = R"({"cmd": "config", "cfg": {"srt": {"passphrase": "s3cret"}}})";
    ASSERT_TRUE(link.control.post_control(core::parse_json(secret)));
    EXPECT_EQ(next_item(link.control.status_messages()), secret);

    const std::vector<std::string> args = cmdline_of(link.process.pid());
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[1], worker::WORKER_ARG);
    EXPECT_EQ(args[2], "echo");
    EXPECT_EQ(args[3], std::to_string(::getpid()));
    for (std::size_t i = 3; i < args.size(); ++i) {
        EXPECT_EQ(args[i].find_first_not_of("0123456789"), std::string::npos) << args[i];
    }

    ASSERT_TRUE(link.control.post_control(core::JsonObject{{"cmd", "stop"}}));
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
        ASSERT_EQ(next_item(link.control.status_messages()), "ready") << c.kind;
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
    ASSERT_EQ(next_item(link.control.status_messages()), "locked");
    worker::FrameLock lock = link.control.slot_lock(0);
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
    const auto grandchild_text = next_item(link.control.status_messages());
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
