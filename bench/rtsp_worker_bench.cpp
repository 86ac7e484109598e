// bench-links: sw_video sw_rtsp_test_server
// The RTSP stream worker on a live real-time 1080p30 H.264 stream from the RTSP test server on
// loopback, over one 20 s window: its CPU against FFmpeg's decode-and-convert
// (`ffmpeg -i <same URL> -pix_fmt bgra -f null -`) and FFmpeg's decode alone (`-f null -`) on the
// same stream at the same time, the CPU of the receiver thread, the pictures published against the
// pictures the server sent (its payloader's side channel), and the time from a picture's arrival in
// the worker to its frame_ready on the GUI thread. Then the time from starting a receiver on the
// running stream (key frames once a second) to its first picture, over several starts. Run inside
// scripts/netns.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "latency_support.h"
#include "qt_bench_main.h"
#include "rtp_feeder.h"
#include "rtsp_test_server.h"
#include "stream_bench_main.h"
#include "video/rtsp/rtsp_receiver.h"

namespace {

using namespace spotwright;

constexpr double WINDOW_S = 20.0;

// User plus system CPU seconds of a process or a task, from its stat file.
double cpu_seconds(const std::string& stat_path) {
    std::ifstream in(stat_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t worker_pid() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        pid_t pid = 0;
        while (children >> pid) {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            const std::string args((std::istreambuf_iterator<char>(cmdline)),
                                   std::istreambuf_iterator<char>());
            if (args.find(std::string("--spotwright-worker") + '\0' + "rtsp" + '\0') != std::string::npos)
                return pid;
        }
    }
    return -1;
}

enum class Reading { Copy, Decode, DecodeAndConvert };

// FFmpeg reading the same stream: copying it only, decoding it, or decoding it and turning every
// picture into BGRA as the worker turns it.
pid_t spawn_ffmpeg(const std::string& url, Reading reading) {
    std::vector<std::string> args = {"-rtsp_transport", "udp", "-i", url};
    if (reading == Reading::Copy) args.insert(args.end(), {"-c", "copy"});
    if (reading == Reading::DecodeAndConvert) args.insert(args.end(), {"-pix_fmt", "bgra"});
    args.insert(args.end(), {"-f", "null", "-"});
    return test::spawn_quiet_ffmpeg(args);
}

void BM_RtspWorkerCpuAgainstFfmpeg(benchmark::State& state) {
    test::RtspTestServer server({"admin", "secret", 1920, 1080, 30});
    const std::string url = server.url("admin", "secret");
    for (auto _ : state) {
        video::rtsp::RTSPReceiverThread receiver;
        std::atomic<long> frames{0};
        std::atomic<pid_t> receiver_tid{0};
        QObject::connect(
            &receiver, &video::VideoReceiver::frame_ready, &receiver,
            [&](int, const QImage&) {
                receiver_tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
                frames.fetch_add(1);
            },
            Qt::DirectConnection);
        // What the GUI thread sees: a queued frame_ready, as every consumer connects it.
        QObject gui;
        bool measuring = false;
        std::vector<double> arrival_to_gui_ms;
        QObject::connect(
            &receiver, &video::VideoReceiver::frame_ready, &gui,
            [&](int seq, const QImage&) {
                const std::optional<std::int64_t> arrived = receiver.frame_capture_ns(seq);
                if (measuring && arrived)
                    arrival_to_gui_ms.push_back(static_cast<double>(bench::steady_ns() - *arrived) / 1e6);
            },
            Qt::QueuedConnection);
        receiver.set_config(core::JsonObject{{"protocol", "rtsp"}, {"rtsp", core::JsonObject{{"url", url}}}});
        receiver.start();
        const pid_t ffmpeg_convert = spawn_ffmpeg(url, Reading::DecodeAndConvert);
        const pid_t ffmpeg_decode = spawn_ffmpeg(url, Reading::Decode);
        // All are streaming before the window opens.
        bench::run_events(30.0, [&] { return frames.load() >= 30; });
        bench::run_events(3.0);
        const pid_t worker = worker_pid();
        const std::string worker_stat = "/proc/" + std::to_string(worker) + "/stat";
        const std::string convert_stat = "/proc/" + std::to_string(ffmpeg_convert) + "/stat";
        const std::string decode_stat = "/proc/" + std::to_string(ffmpeg_decode) + "/stat";
        const std::string thread_stat = "/proc/self/task/" + std::to_string(receiver_tid.load()) + "/stat";
        const double w0 = cpu_seconds(worker_stat), c0 = cpu_seconds(convert_stat),
                     d0 = cpu_seconds(decode_stat), t0 = cpu_seconds(thread_stat);
        const long frames0 = frames.load();
        const std::int64_t sent0 = server.pictures_sent();
        measuring = true;
        bench::run_events(WINDOW_S);
        measuring = false;
        const double w1 = cpu_seconds(worker_stat), c1 = cpu_seconds(convert_stat),
                     d1 = cpu_seconds(decode_stat), t1 = cpu_seconds(thread_stat);
        const long frames1 = frames.load();
        const std::int64_t sent1 = server.pictures_sent();
        for (pid_t pid : {ffmpeg_convert, ffmpeg_decode}) test::stop_rtp_feeder(pid);
        receiver.stop(true);
        receiver.wait(10000);
        const double worker_ms = (w1 - w0) * 1000.0 / WINDOW_S;
        const double convert_ms = (c1 - c0) * 1000.0 / WINDOW_S;
        const double decode_ms = (d1 - d0) * 1000.0 / WINDOW_S;
        state.SetIterationTime(WINDOW_S);
        state.counters["worker_cpu_ms_per_s"] = worker_ms;
        state.counters["ffmpeg_convert_cpu_ms_per_s"] = convert_ms;
        state.counters["ffmpeg_decode_cpu_ms_per_s"] = decode_ms;
        state.counters["worker_to_ffmpeg_convert"] = convert_ms > 0 ? worker_ms / convert_ms : 0.0;
        state.counters["worker_to_ffmpeg_decode"] = decode_ms > 0 ? worker_ms / decode_ms : 0.0;
        state.counters["receiver_thread_cpu_ms_per_s"] = (t1 - t0) * 1000.0 / WINDOW_S;
        state.counters["frames_sent_per_s"] = static_cast<double>(sent1 - sent0) / WINDOW_S;
        state.counters["frames_per_s"] = static_cast<double>(frames1 - frames0) / WINDOW_S;
        state.counters["published_to_sent"] =
            sent1 > sent0 ? static_cast<double>(frames1 - frames0) / static_cast<double>(sent1 - sent0) : 0.0;
        state.counters["arrival_to_gui_p50_ms"] = bench::percentile(arrival_to_gui_ms, 0.50);
        state.counters["arrival_to_gui_p99_ms"] = bench::percentile(arrival_to_gui_ms, 0.99);
    }
}
BENCHMARK(BM_RtspWorkerCpuAgainstFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_FirstPicture(benchmark::State& state) {
    test::RtspTestServer server({"admin", "secret", 1920, 1080, 30});
    const std::string url = server.url("admin", "secret");
    // With 1, another client keeps the stream running between the starts, so a start joins it
    // anywhere between two key frames; with 0, every start opens a fresh stream, which begins with a
    // key frame (as many cameras begin every session).
    const bool kept_running = state.range(0) != 0;
    pid_t keeper = kept_running ? spawn_ffmpeg(url, Reading::Copy) : -1;
    bench::run_events(5.0);
    constexpr int STARTS = 8;
    for (auto _ : state) {
        std::vector<double> ms;
        for (int start = 0; start < STARTS; ++start) {
            video::rtsp::RTSPReceiverThread receiver;
            QObject gui;
            std::int64_t shown_ns = 0;
            QObject::connect(
                &receiver, &video::VideoReceiver::frame_ready, &gui,
                [&](int, const QImage&) {
                    if (shown_ns == 0) shown_ns = bench::steady_ns();
                },
                Qt::QueuedConnection);
            receiver.set_config(
                core::JsonObject{{"protocol", "rtsp"}, {"rtsp", core::JsonObject{{"url", url}}}});
            const std::int64_t started_ns = bench::steady_ns();
            receiver.start();
            bench::run_events(10.0, [&] { return shown_ns != 0; });
            if (shown_ns != 0) ms.push_back(static_cast<double>(shown_ns - started_ns) / 1e6);
            receiver.stop(true);
            receiver.wait(10000);
            // Starts fall on every phase of the second between two key frames.
            bench::run_events(0.37);
        }
        state.SetIterationTime(1.0);
        state.counters["starts_with_a_picture"] = static_cast<double>(ms.size());
        state.counters["start_to_first_picture_p50_ms"] = bench::percentile(ms, 0.50);
        state.counters["start_to_first_picture_max_ms"] =
            ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
    }
    test::stop_rtp_feeder(keeper);
}
BENCHMARK(BM_FirstPicture)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (const auto worker_exit = spotwright::bench::run_worker_start(argc, argv)) return *worker_exit;
    return spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
}
