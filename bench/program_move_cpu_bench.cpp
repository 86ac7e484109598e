// bench-links: sw_core sw_test_support sw_rtsp_test_server ZLIB::ZLIB Qt6::Core turbojpeg
// The CPU a remote tracker move costs the whole program where a show machine meets it: the built
// program started offscreen with a project on its command line, a 1280x720 RTSP camera live on the
// zone, two spots on each tracker (2 or 22 trackers), and a logged-in operator on the far host who
// watches the canvas relay and moves tracker T1 at 120 moves a second over the remote port. The
// program's CPU is read from /proc over 5 s of nothing and over 5 s of moves; the figures are the
// difference per move, for the whole process and for each of its threads by name (the GUI thread as
// "main"; bench/proc_threads.h), so what a move costs outside the GUI thread's own handling shows. A
// thread's figure is given only where it is more than the readings' resolution.
// Run inside scripts/netns: build/bench/sw_bench_program_move_cpu. The start of each spell is told on
// standard error with the program's process id, for a profiler to attach (perf record -p). A case
// whose set-up fails (the show not loaded, the camera not live from the start to the end of its
// spells) prints why and no figures, and the run exits non-zero.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/show/camera_show.h"
#include "../tests/show/process_use.h"
#include "../tests/show/remote_client.h"
#include "../tests/show/show_program.h"
#include "../tests/show/show_project.h"
#include "../tests/show/video_relay.h"
#include "proc_threads.h"
#include "qt_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::show_test;
using namespace std::chrono_literals;
using bench::read_threads;
using bench::spell_between;
using bench::ThreadReading;
using bench::ThreadSpell;

// Each spell's length: SPOTWRIGHT_BENCH_SPELL_S seconds, 5 unless set.
const auto SPELL = std::chrono::seconds(qEnvironmentVariableIntValue("SPOTWRIGHT_BENCH_SPELL_S") > 0
                                            ? qEnvironmentVariableIntValue("SPOTWRIGHT_BENCH_SPELL_S")
                                            : 5);
constexpr auto MOVE_PERIOD = std::chrono::microseconds(8333);  // 120 moves a second

struct Spell {
    double process_s = 0;
    ThreadSpell threads;
};

Spell cpu_over(qint64 pid, const std::function<void()>& during) {
    const double before = process_use(pid).cpu_s;
    const ThreadReading threads_before = read_threads(pid);
    during();
    return {process_use(pid).cpu_s - before, spell_between(threads_before, read_threads(pid))};
}

// The private network of the whole run, entered once: the camera servers' GStreamer threads are
// pooled for the process, and a second namespace entered by a later case would leave the new
// camera's media on threads of the first, out of the program's reach. Null (with `why`) when it
// cannot be entered.
PrivateNet* run_net(std::string& why) {
    static std::string failed;
    static PrivateNet* const net = [] {
        auto* made = new PrivateNet();  // kept to the end: its far host serves every case
        if (!in_test_namespace()) failed = "scripts/netns";
        if (failed.empty() && !made->enter(failed)) failed = "the private network: " + failed;
        return made;
    }();
    why = failed;
    return failed.empty() ? net : nullptr;
}

// The camera's outages the program has logged so far.
int camera_outages(const ShowProgram& program) {
    return program.count_in_logs(" is down: ");
}

// Whether a relayed canvas with a picture on it arrives within `bound`.
bool picture_relayed(VideoRelay& relay, std::chrono::milliseconds bound) {
    const auto last = relay.wait_for([](const RelayPicture& p) { return p.has_picture(); }, bound);
    return last && last->has_picture();
}

// Ends the case without figures, its program's logs on standard error.
void set_up_failed(benchmark::State& state, const ShowProgram& program, const std::string& what) {
    std::fprintf(stderr, "%s; the program's logs:\n%s\n", what.c_str(), program.logs().c_str());
    state.SkipWithError(what.c_str());
}

void BM_ProgramCpuPerRemoteMove(benchmark::State& state) {
    const int trackers = static_cast<int>(state.range(0));
    std::string why;
    PrivateNet* const private_net = run_net(why);
    if (private_net == nullptr) {
        state.SkipWithError(("needs " + why).c_str());
        return;
    }
    PrivateNet& net = *private_net;
    test::RtspTestServer camera({.width = 1280, .height = 720});
    ShowProgram program;
    const auto project = program.root() / "show.spw";
    write_project_file(project, show_record(camera_show(camera, trackers, 2)));
    if (!program.start({QString::fromStdString(project.string())}) ||
        !program.wait_for_log(std::string("Project loaded: ") + project.string())) {
        set_up_failed(state, program, "the program did not load the show");
        return;
    }
    RemoteClient client(net);
    VideoRelay relay(net);
    if (!client.log_in("Follow 1") || !client.subscribe_video(relay.port())) {
        set_up_failed(state, program, "the operator could not log in and watch the canvas");
        return;
    }
    if (!picture_relayed(relay, 60s) || camera.plays() < 1 || camera_outages(program) > 0) {
        set_up_failed(state, program, "the camera never showed on the relayed canvas");
        return;
    }
    client.select("T1");
    std::this_thread::sleep_for(2s);  // the start's work done

    for (auto _ : state) {
        std::fprintf(stderr, "idle: pid %lld\n", static_cast<long long>(program.pid()));
        const Spell idle = cpu_over(program.pid(), [] { std::this_thread::sleep_for(SPELL); });
        int moves = 0;
        std::fprintf(stderr, "moving: pid %lld\n", static_cast<long long>(program.pid()));
        const Spell moving = cpu_over(program.pid(), [&] {
            const auto begin = Clock::now();
            for (auto next = begin; next < begin + SPELL; next += MOVE_PERIOD, ++moves) {
                std::this_thread::sleep_until(next);
                client.move(0.3 + 0.0004 * (moves % 500), 0.4);
                while (client.next(0ms)) {
                }
            }
        });
        // Figures of a program whose camera went down meanwhile are not the show's.
        if (camera_outages(program) > 0 || !picture_relayed(relay, 10s)) {
            set_up_failed(state, program, "the camera went down during the spells");
            break;
        }
        state.counters["idle_cpu_pct"] = idle.process_s / std::chrono::duration<double>(SPELL).count() * 100;
        state.counters["ms_per_move"] = (moving.process_s - idle.process_s) / moves * 1e3;
        // A thread's figure is told only where it is more than the readings can tell apart from
        // nothing, and at least 0.01 ms a move.
        for (const auto& [name, seconds] : moving.threads.by_name_s) {
            const auto it = idle.threads.by_name_s.find(name);
            const double above_s = seconds - (it == idle.threads.by_name_s.end() ? 0.0 : it->second);
            const int threads =
                moving.threads.threads_by_name.at(name) +
                (it == idle.threads.by_name_s.end() ? 0 : idle.threads.threads_by_name.at(name));
            const double per_move_ms = above_s / moves * 1e3;
            if (bench::above_resolution(above_s, threads, moving.threads.resolution_s) &&
                (per_move_ms >= 0.01 || per_move_ms <= -0.01))
                state.counters["ms_" + name] = per_move_ms;
        }
    }
    state.counters["trackers"] = trackers;
    program.stop();
}
BENCHMARK(BM_ProgramCpuPerRemoteMove)->Arg(2)->Arg(22)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The program lies one folder up from the benchmarks.
    if (qEnvironmentVariableIsEmpty("SPOTWRIGHT_BUILD_DIR"))
        ::setenv("SPOTWRIGHT_BUILD_DIR",
                 std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().c_str(), 1);
    return spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
}
