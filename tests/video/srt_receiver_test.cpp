/*
 * Exercises the control side of the SRT receiver with worker kinds that echo, exit or ignore a
 * stop, and judges it by the statuses and log lines that come out. EchoRig ties a receiver to its
 * recorder and reads the echoes back as the configs the worker was sent. The other cases need no
 * running receiver: they compare config hashes, start a worker directly to see its reader process
 * end with it, and check availability and the srt entries of the factory and worker tables.
 */
#include "video/srt/srt_receiver.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "rtsp_support.h"
#include "support/log_capture.h"
#include "video/feeds/feed_manager.h"
#include "video/feeds/program_workers.h"
#include "video/stream/stream_module.h"
#include "video/worker/channel.h"

namespace spotwright::video::testing {
namespace {

using srt::SRTReceiverThread;

// The part is pasted in as raw JSON, so it must be a whole value. This keeps port "9000" and port
// 9000 apart, a difference the tests depend on.
core::Json srt_cfg(const char* srt_part) {
    return core::parse_json(std::string(R"({"protocol": "srt", "flip_horizontal": false, "srt": )") +
                            srt_part + "}");
}

// A receiver over the "echo" worker, which answers every control item with its own text.
struct EchoRig {
    std::unique_ptr<SRTReceiverThread> receiver;
    // Declared after the receiver, so it is destroyed first, while the receiver it was built on
    // still exists.
    std::unique_ptr<ReceiverRecorder> recorder;

    explicit EchoRig(const core::Json& cfg, const char* kind = "echo") {
        receiver = std::make_unique<SRTReceiverThread>(nullptr, kind);
        recorder = std::make_unique<ReceiverRecorder>(*receiver);
        receiver->set_config(cfg);
        receiver->start();
    }
    // Also runs when a failed ASSERT leaves the test early, so the thread is stopped before the
    // members go.
    ~EchoRig() {
        receiver->stop(true);
        EXPECT_TRUE(receiver->wait(10000));
    }
    std::vector<core::Json> configs() const {
        std::vector<core::Json> seen;
        for (const auto& s : recorder->statuses()) {
            // rfind from position 0 matches at the start only, so plain statuses such as
            // "Restarting stream worker..." are skipped. It relies on "cmd" being the first key of
            // the echoed text.
            if (s.rfind(R"({"cmd": "config")", 0) == 0) seen.push_back(core::parse_json(s));
        }
        return seen;
    }
};

using SrtReceiverTest = StreamReceiverTest;

TEST_F(SrtReceiverTest, ConfigReachesTheWorkerOnlyWhenASourceFieldChanges) {
    test::LogCapture logs;
    // The passphrase looks like a further URL option; it has to reach the worker whole, as one
    // text.
    EchoRig rig(srt_cfg(R"({"host": "127.0.0.1", "port": "9000", "passphrase": "x&pbkeylen=32"})"));
    ASSERT_TRUE(poll_until([&] { return rig.configs().size() == 1; }));
    const core::Json first = rig.configs()[0];
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first.as_object().size(), 2u) << "only cmd and cfg";
    EXPECT_EQ(core::display_text(*first.find("cfg")->find("srt")->find("passphrase")), "x&pbkeylen=32");

    // Outside the source fields (the preview's srt.enabled included): nothing is sent.
    rig.receiver->set_config(
        srt_cfg(R"({"host": "127.0.0.1", "port": "9000", "passphrase": "x&pbkeylen=32", "enabled": true})"));
    // That nothing arrives cannot be polled for, so a fixed time passes before the count is read
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.configs().size(), 1u);
    // The number 9000 is another value than the text "9000".
    rig.receiver->set_config(
        srt_cfg(R"({"host": "127.0.0.1", "port": 9000, "passphrase": "x&pbkeylen=32"})"));
    ASSERT_TRUE(poll_until([&] { return rig.configs().size() == 2; }));
    EXPECT_FALSE(rig.recorder->has_status("Restarting stream worker..."));
    EXPECT_EQ(logs.count("SRT worker exited unexpectedly"), 0);
    EXPECT_EQ(rig.recorder->events().size(), 0u);
}

TEST_F(SrtReceiverTest, WorkerThatEndsIsReplacedAndReconfigured) {
    test::LogCapture logs;
    EchoRig rig(srt_cfg(R"({"host": "127.0.0.1", "port": "9000"})"), "exit-7");
    // Two such lines show that the replacement was itself replaced, not just the first worker.
    ASSERT_TRUE(poll_until([&] { return logs.count("SRT worker exited unexpectedly; restarting") >= 2; }));
    EXPECT_TRUE(rig.recorder->has_status("Restarting stream worker..."));
    EXPECT_EQ(rig.recorder->events().size(), 0u);
}

TEST_F(SrtReceiverTest, StopWithWaitOutlastsAWorkerThatIgnoresItsStopMessage) {
    // The stop sequence takes longer than 1.5 s here; the thread must still end inside its wait.
    auto receiver = std::make_unique<SRTReceiverThread>(nullptr, "ignore-stop");
    ReceiverRecorder rec(*receiver);
    receiver->set_config(srt_cfg(R"({"mode": "listener", "port": "9000"})"));
    receiver->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    receiver->stop(true);
    // Read with no further wait: stop(true) itself must have outlasted the worker.
    EXPECT_TRUE(receiver->isFinished());
}

TEST_F(SrtReceiverTest, ConfigHashFollowsProtocolAndTheFourSourceFields) {
    const QString base = SRTReceiverThread::cfg_hash(srt_cfg(R"({"host": "h", "port": "1"})"));
    EXPECT_EQ(base.size(), 32);
    // An empty mode or passphrase counts the same as a missing one.
    EXPECT_EQ(
        SRTReceiverThread::cfg_hash(srt_cfg(R"({"host": "h", "port": "1", "mode": "", "passphrase": ""})")),
        base);
    EXPECT_EQ(SRTReceiverThread::cfg_hash(srt_cfg(R"({"host": "h", "port": "1", "latency": 5})")), base);
    // Values are hashed as given: a trailing space, a number in place of text, or a passphrase of
    // one space each makes a different config.
    for (const char* changed : {R"({"host": "h ", "port": "1"})", R"({"host": "h", "port": 1})",
                                R"({"host": "h", "port": "1", "mode": "caller"})",
                                R"({"host": "h", "port": "1", "passphrase": " "})"}) {
        EXPECT_NE(SRTReceiverThread::cfg_hash(srt_cfg(changed)), base) << changed;
    }
    core::Json other_protocol = srt_cfg(R"({"host": "h", "port": "1"})");
    other_protocol["protocol"] = core::Json("SRT");
    EXPECT_NE(SRTReceiverThread::cfg_hash(other_protocol), base);
    // A null config hashes like an empty object instead of failing.
    EXPECT_EQ(SRTReceiverThread::cfg_hash(core::Json()), SRTReceiverThread::cfg_hash(core::Json::object()));
}

TEST_F(SrtReceiverTest, KilledWorkerTakesItsExternalReaderWithIt) {
    const worker::SharedBlock frames = worker::SharedBlock::create("test-frames", 4096);
    worker::WorkerLink link = worker::start_worker("srt-reader", frames);
    const auto pid_text = next_item(link.control.status_messages());
    ASSERT_TRUE(pid_text);
    const pid_t reader = static_cast<pid_t>(std::stol(*pid_text));
    // kill() takes 0 and negative numbers as process groups, so the probe below needs a positive
    // pid.
    ASSERT_GT(reader, 0);
    // Signal 0 only asks whether the pid exists, and a zombie still answers. So the third field of
    // its stat line is read too: "812 (ffmpeg) Z" counts as gone. If the file vanishes in between,
    // the state stays empty and the next poll decides.
    auto gone = [reader] {
        if (::kill(reader, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(reader) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "Z" || state == "X";
    };
    // Without a live reader here, its absence after the kill would prove nothing.
    EXPECT_FALSE(gone());
    link.process.kill();
    ASSERT_TRUE(link.process.wait_for(10.0));
    EXPECT_TRUE(poll_until(gone)) << "ffmpeg " << reader << " outlived its worker";
}

TEST(SrtAvailability, ModuleBesideTheExecutableIsEnoughAndIsNotLoaded) {
    const std::string real = stream::stream_module_path();
    EXPECT_TRUE(srt::srt_is_available());
    stream::set_stream_module_path("/nonexistent/libspotwright_stream.so");
    // Debian's ffmpeg on PATH has srt.
    EXPECT_TRUE(srt::srt_is_available());
    // The path is shared by the whole process, so it is put back for later tests; the EXPECTs
    // above do not return early.
    stream::set_stream_module_path(real);
    EXPECT_FALSE(libavformat_mapped());
}

TEST(SrtFactory, FeedManagerMakesAnSrtReceiverAndTheProgramRunsItsWorker) {
    const auto kinds = default_receiver_kinds();
    // Checked first because at() throws on a missing key.
    ASSERT_EQ(kinds.count(QStringLiteral("srt")), 1u);
    std::unique_ptr<VideoReceiver> receiver = kinds.at(QStringLiteral("srt"))();
    EXPECT_NE(dynamic_cast<SRTReceiverThread*>(receiver.get()), nullptr);
    bool found = false;
    for (const auto& entry : program_worker_entries()) found |= std::string(entry.kind) == "srt";
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace spotwright::video::testing
