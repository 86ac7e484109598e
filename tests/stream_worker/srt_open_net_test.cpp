/*
 * Opens SRT streams from a real peer on the local host, in real time. The first test goes straight
 * through the opener and decodes one picture, with and without a passphrase. The second runs the
 * whole worker with a separate reader process, replaces the peer midway and counts the reader
 * processes. The peer needs a moment before it listens, hence the pauses after it is started.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "srt_peer.h"
#include "video/stream/ffmpeg_search.h"
#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/srt_worker.h"
#include "worker_fakes.h"

namespace spotwright::video::stream::testing {
namespace {

using video::testing::free_udp_port;
using video::testing::SrtPeer;

// The readers this process has started that still run (zombies included: those are not reaped).
int external_readers() {
    int n = 0;
    // The kernel lists children by the thread that started them, and task/<pid> is the main
    // thread. A reader started from another thread would not be counted.
    std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    pid_t pid = 0;
    while (children >> pid) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // Arguments in cmdline end with a NUL byte, so including it matches an argument that ends
        // in "pipe:1" but not "pipe:10".
        if (args.find(std::string("pipe:1") + '\0') != std::string::npos) n += 1;
    }
    return n;
}

TEST(SrtOpen, EveryOptionIsTakenByTheSrtProtocol) {
    ASSERT_TRUE(ffmpeg_has_srt());
    // The second passphrase contains & and =, which separate options in a URL's query. It must
    // arrive whole, because the peer is given the same string.
    for (const std::string& passphrase : {std::string(), std::string("x&pbkeylen=32")}) {
        const int port = free_udp_port();
        SrtPeer peer("listener", port, passphrase);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        FfmpegOpener opener;
        const SrtTarget target = srt_target("127.0.0.1", std::to_string(port), "caller", passphrase);
        std::unique_ptr<Input> input;
        for (int attempt = 0; attempt < 10 && !input; ++attempt) {
            try {
                input = opener.open(target.url, target.options);
            } catch (const OpenError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        ASSERT_TRUE(input) << passphrase;
        // FFmpeg does not fail an open over an option it does not know, so a misspelt name would
        // show up here and nowhere else.
        EXPECT_EQ(opener.unused_format_options(), std::vector<std::string>{}) << passphrase;
        auto drainer = opener.start_drainer(*input, {});
        std::optional<BgraFrame> frame;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!frame && std::chrono::steady_clock::now() < deadline) {
            frame = drainer->read();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(frame) << passphrase;
        EXPECT_EQ(frame->w, 320);
        // The decode thread reads from the input, so it has to be stopped before the input is
        // closed; if the stop fails, the ASSERT leaves before the close.
        ASSERT_TRUE(drainer->stop(5.0));
        input->close();
        peer.kill();
    }
}

// Real time; `on_sleep` is the test's script.
class SteadyTestClock : public Clock {
public:
    std::function<void()> on_sleep;
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // The script runs on the thread that called sleep, after the pause. The check is needed
        // because calling an empty std::function throws.
        if (on_sleep) on_sleep();
    }
};

TEST(SrtExternalReader, DebiansFfmpegReadsTheStreamAndIsEndedOnEveryReconnect) {
    const int port = free_udp_port();
    auto peer = std::make_unique<SrtPeer>("listener", port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    FakeChannel channel;
    channel.control = {};
    ControlMessage cfg;
    cfg.kind = ControlMessage::Kind::Config;
    cfg.srt_host = "127.0.0.1";
    cfg.srt_port = std::to_string(port);
    channel.control.push_back(cfg);
    SteadyTestClock clock;
    FfmpegOpener opener;
    stream::ProcessExternalReader reader;
    SrtWorker worker(channel, opener, clock, reader, [] { return false; });
    const auto start = std::chrono::steady_clock::now();
    bool restarted = false;
    // -1 means not counted yet. The count is taken once, while the second reader should still be
    // running, so 1 is expected there and 0 after the run.
    int readers_after_restart = -1;
    std::size_t frames_at_restart = 0;
    // Everything is captured by reference, so the copy handed to the channel below works on the
    // same flags.
    clock.on_sleep = [&] {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!restarted && channel.frames.size() >= 3) {
            // make_unique builds the new peer before the old one is released, so the old one must
            // be killed first to free the port.
            peer->kill();
            peer = std::make_unique<SrtPeer>("listener", port);
            restarted = true;
            frames_at_restart = channel.frames.size();
        }
        const bool done = restarted && channel.frames.size() >= frames_at_restart + 3;
        if (done && readers_after_restart < 0) readers_after_restart = external_readers();
        // After 60 s the run ends even without pictures, and the checks below then fail instead of
        // the test hanging. A stop still waiting in the queue is not doubled.
        if ((done || elapsed > 60.0) && channel.control.empty()) channel.control.push_back(stop_message());
    };
    // The loop waits for pictures on the channel and sleeps only between attempts: the script runs
    // after both.
    channel.after_wait = clock.on_sleep;
    worker.run();
    ASSERT_TRUE(restarted);
    EXPECT_GE(channel.frames.size(), frames_at_restart + 3);
    EXPECT_EQ(readers_after_restart, 1) << "the first reader was ended and reaped";
    EXPECT_EQ(external_readers(), 0);
    int connected = 0;
    for (const auto& s : channel.sent)
        connected += s.message == "Connected (SRT/caller): 127.0.0.1:" + cfg.srt_port;
    // One connection for each peer is the least; further reconnects while the new peer starts are
    // allowed.
    EXPECT_GE(connected, 2);
    EXPECT_EQ(channel.frames[0].w, 320);
    peer->kill();
}

}  // namespace
}  // namespace spotwright::video::stream::testing
