// bench-links: sw_video sw_rtsp_test_server
// CPU of the RTSP stream worker on a live 1080p30 H.264 stream from the RTSP test server on
// loopback, against `ffmpeg -i <same URL> -f null -` decoding the same stream over the same 20 s
// window, and the CPU of the receiver thread that publishes the frames. Run inside scripts/netns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qt_bench_main.h"
#include "rtsp_test_server.h"
#include "video/rtsp/rtsp_receiver.h"
#include "video/stream/stream_module.h"
#include "video/stream/worker_api.h"
#include "video/worker/dispatch.h"

extern char** environ;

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

pid_t spawn_ffmpeg(const std::string& url) {
    const std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "udp", "-i", url, "-f", "null", "-"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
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
        receiver.set_config(core::JsonObject{{"protocol", "rtsp"}, {"rtsp", core::JsonObject{{"url", url}}}});
        receiver.start();
        const pid_t ffmpeg = spawn_ffmpeg(url);
        // Both are streaming before the window opens.
        const auto ready_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (frames.load() < 30 && std::chrono::steady_clock::now() < ready_by) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const pid_t worker = worker_pid();
        const std::string worker_stat = "/proc/" + std::to_string(worker) + "/stat";
        const std::string ffmpeg_stat = "/proc/" + std::to_string(ffmpeg) + "/stat";
        const std::string thread_stat = "/proc/self/task/" + std::to_string(receiver_tid.load()) + "/stat";
        const double w0 = cpu_seconds(worker_stat), f0 = cpu_seconds(ffmpeg_stat),
                     t0 = cpu_seconds(thread_stat);
        const long frames0 = frames.load();
        std::this_thread::sleep_for(std::chrono::duration<double>(WINDOW_S));
        const double w1 = cpu_seconds(worker_stat), f1 = cpu_seconds(ffmpeg_stat),
                     t1 = cpu_seconds(thread_stat);
        const long frames1 = frames.load();
        ::kill(ffmpeg, SIGKILL);
        ::waitpid(ffmpeg, nullptr, 0);
        receiver.stop(true);
        receiver.wait(10000);
        const double worker_ms = (w1 - w0) * 1000.0 / WINDOW_S;
        const double ffmpeg_ms = (f1 - f0) * 1000.0 / WINDOW_S;
        state.SetIterationTime(WINDOW_S);
        state.counters["worker_cpu_ms_per_s"] = worker_ms;
        state.counters["ffmpeg_cpu_ms_per_s"] = ffmpeg_ms;
        state.counters["worker_to_ffmpeg"] = ffmpeg_ms > 0 ? worker_ms / ffmpeg_ms : 0.0;
        state.counters["receiver_thread_cpu_ms_per_s"] = (t1 - t0) * 1000.0 / WINDOW_S;
        state.counters["frames_per_s"] = static_cast<double>(frames1 - frames0) / WINDOW_S;
    }
}
BENCHMARK(BM_RtspWorkerCpuAgainstFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The stream module sits beside the program, one folder up from the benchmarks.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    video::stream::set_stream_module_path(
        (exe.parent_path().parent_path() / video::stream::STREAM_MODULE_FILE).string());
    if (video::worker::is_worker_start(argc, argv)) {
        return video::worker::run_worker_child(argc, argv, video::worker::program_worker_entries());
    }
    return spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
}
