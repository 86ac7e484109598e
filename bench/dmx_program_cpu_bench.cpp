// bench-links: sw_core sw_test_support ZLIB::ZLIB Qt6::Core
// What the whole program's DMX output costs on a show machine, 64 universes at 30 Hz, beside the
// floor of a bare sendto() loop (sw_bench_bare_sendto) in the same minutes. The built program runs
// offscreen in the show machine's namespace of a two-host network (tests/support/private_net.h),
// with a project on its command line: 64 Art-Net universes broadcast (0), 64 sACN universes
// multicast (1), or merge mode (2) with a console on the far host sending 64 Art-Net universes at
// 30 Hz, each merged into one of the 64 broadcast outputs. The rig on the far host reads the wire
// (every Art-Net universe, the first 16 sACN ones), so every case is seen to run before it is
// measured.
//
// A round: the program's CPU over a spell (SPOTWRIGHT_BENCH_SPELL_S seconds, 10 unless set), then,
// with the program stopped (SIGSTOP), the bare loop's over a spell of its own, as a process of its
// own. CPU is read from /proc (each thread's schedstat run time, summed). Three rounds; the counters
// are their medians: program_cpu_s_per_s, bare_cpu_s_per_s, and their ratio.
//
// A set-up that fails (no namespace, the program does not load the show, the wire stays silent, the
// bare loop does not run) says so and the bench exits non-zero, printing no figure for it.
// Run inside scripts/netns: build/bench/sw_bench_dmx_program_cpu
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../tests/show/show_program.h"
#include "../tests/show/show_project.h"
#include "../tests/show/wire_reader.h"
#include "qt_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::show_test;
using namespace spotwright::test::private_net;
using namespace std::chrono_literals;

constexpr int UNIVERSES = 64;
constexpr int ROUNDS = 3;
constexpr int CONSOLE_FIRST = 100;
const auto SPELL = std::chrono::seconds(qEnvironmentVariableIntValue("SPOTWRIGHT_BENCH_SPELL_S") > 0
                                            ? qEnvironmentVariableIntValue("SPOTWRIGHT_BENCH_SPELL_S")
                                            : 10);
std::atomic<bool> g_failed{false};

void fail(benchmark::State& state, const std::string& why) {
    g_failed = true;
    state.SkipWithError(why.c_str());
}

// The CPU seconds a process's threads have run, from /proc/<pid>/task/*/schedstat.
double cpu_seconds(qint64 pid) {
    double total = 0.0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (tasks == nullptr) return -1.0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
        double run_ns = 0.0;
        if (stat >> run_ns) total += run_ns * 1e-9;
    }
    ::closedir(tasks);
    return total;
}

// The run time of each thread by name (threads of one name summed), from the same files. The main
// thread, which runs the event loop and the DMX engine, is told apart as "main".
std::map<std::string, double> thread_seconds(qint64 pid) {
    std::map<std::string, double> by_name;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (tasks == nullptr) return by_name;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(dir + "/" + entry->d_name + "/comm");
        std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
        std::string name;
        double run_ns = 0.0;
        if (!std::getline(comm, name) || !(stat >> run_ns)) continue;
        if (std::to_string(pid) == entry->d_name) name = "main";
        by_name[name] += run_ns * 1e-9;
    }
    ::closedir(tasks);
    return by_name;
}

// CPU-s/s of a running process over one spell; negative when it could not be read. With `threads`,
// each thread's share is told on standard error.
double cpu_rate_over(qint64 pid, std::chrono::seconds spell, bool threads = false) {
    const auto threads_before = threads ? thread_seconds(pid) : std::map<std::string, double>{};
    const double before = cpu_seconds(pid);
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(spell);
    const double after = cpu_seconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (threads) {
        for (const auto& [name, seconds] : thread_seconds(pid)) {
            const auto it = threads_before.find(name);
            const double rate = (seconds - (it == threads_before.end() ? 0.0 : it->second)) / wall;
            if (rate >= 0.0002) std::fprintf(stderr, "  thread %-16s %.5f CPU-s/s\n", name.c_str(), rate);
        }
    }
    return before < 0 || after < 0 ? -1.0 : (after - before) / wall;
}

// Whether the process still runs: a zombie or a process gone has no CPU to measure.
bool alive(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Json case_record(int which) {
    ShowSpec spec;
    const std::string protocol = which == 1 ? "sacn" : "artnet";
    spec.rows = {{protocol, "out", 1, which == 1 ? 1 : 0, UNIVERSES, "Rig"}};
    if (which == 2) {
        spec.rows.push_back({"artnet", "in", 1, CONSOLE_FIRST, UNIVERSES, "Desk"});
        spec.merge = true;
    }
    // A spot on every universe, its stored controls as a show holds them.
    for (int u = 1; u <= UNIVERSES; ++u) {
        const std::string id = std::to_string(u);
        spec.spots.push_back({id, u, 1});
        spec.controls.push_back({id, {{"pan", 300 * u}, {"tilt", 200 * u}, {"dimmer", 100}}});
    }
    return show_record(spec);
}

// A console on the far host: 64 Art-Net universes to the show machine at 30 Hz, its values moving.
class FarConsole {
public:
    explicit FarConsole(PrivateNet& net) : _fd(far_sender_socket(net)) {
        _thread = std::thread([this] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(ARTNET_UDP_PORT);
            ::inet_pton(AF_INET, PROGRAM_IP, &to.sin_addr);
            std::array<std::uint8_t, 512> data{};
            std::uint8_t sequence = 0;
            for (auto next = Clock::now(); !_stop; next += 33333us) {
                sequence = static_cast<std::uint8_t>(sequence % 255 + 1);
                data[100] = sequence;
                for (int u = 0; u < UNIVERSES; ++u) {
                    const auto packet = make_art_dmx(CONSOLE_FIRST + u, sequence, data);
                    ::sendto(_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                             sizeof to);
                }
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~FarConsole() {
        _stop = true;
        _thread.join();
        ::close(_fd);
    }

private:
    int _fd;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

void BM_ProgramDmxCpu(benchmark::State& state) {
    // The program is stopped while the bare loop runs; were the shell that started the bench to go
    // meanwhile, the kernel would hang up the orphaned process group with a stopped member in it, and
    // the program would quit. A session of its own has no such shell (a bench started as a process
    // group leader from a terminal cannot, and needs none).
    ::setsid();
    const int which = static_cast<int>(state.range(0));
    std::string why;
    PrivateNet net;
    if (!in_test_namespace() || !net.enter(why)) return fail(state, "needs scripts/netns " + why);
    // The rig watches as many sACN groups as one socket may join (20 by default): the first 16.
    constexpr int WATCHED_SACN = 16;
    std::set<int> sacn_groups;
    if (which == 1)
        for (int u = 1; u <= WATCHED_SACN; ++u) sacn_groups.insert(u);
    WireReader rig(net, sacn_groups);
    std::unique_ptr<FarConsole> console;
    if (which == 2) console = std::make_unique<FarConsole>(net);
    ShowProgram program;
    program.capture_errors();
    const auto project = program.root() / "show.spw";
    write_project_file(project, case_record(which));
    if (!rig.ok()) return fail(state, "the rig could not open its sockets");
    if (!program.start({QString::fromStdString(project.string())}) ||
        !program.wait_for_log(std::string("Project loaded: ") + project.string())) {
        std::fprintf(stderr, "%s\n%s\n", program.logs().c_str(), program.errors().c_str());
        return fail(state, "the program did not load the show");
    }
    const Protocol protocol = which == 1 ? Protocol::Sacn : Protocol::ArtNet;
    const int watched = which == 1 ? WATCHED_SACN : UNIVERSES;
    if (!wait_for([&] { return static_cast<int>(rig.universes(protocol).size()) == watched; }, 30s))
        return fail(state, "not every output universe reached the rig");
    std::this_thread::sleep_for(3s);  // the start's work done

    std::vector<double> programs, bares;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            const double program_rate = cpu_rate_over(program.pid(), SPELL, round == 0);
            if (!alive(program.pid())) {
                std::fprintf(stderr, "%s\n%s\n", program.logs().c_str(), program.errors().c_str());
                return fail(state, "the program ended during the bench");
            }
            ::kill(static_cast<pid_t>(program.pid()), SIGSTOP);
            QProcess bare;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("SPOTWRIGHT_BARE_SECONDS", "3600");
            bare.setProcessEnvironment(env);
            bare.start(QString::fromStdString((build_dir() / "bench" / "sw_bench_bare_sendto").string()),
                       {QString("--benchmark_filter=BM_BareSendto/%1/").arg(which == 1 ? 1 : 0)});
            double bare_rate = -1.0;
            if (bare.waitForStarted(10000)) {
                std::this_thread::sleep_for(1s);
                bare_rate = cpu_rate_over(bare.processId(), SPELL);
                bare.kill();
                bare.waitForFinished(5000);
            }
            ::kill(static_cast<pid_t>(program.pid()), SIGCONT);
            if (program_rate < 0 || bare_rate < 0) return fail(state, "a CPU figure could not be read");
            programs.push_back(program_rate);
            bares.push_back(bare_rate);
            std::fprintf(stderr, "round %d: program %.5f bare %.5f CPU-s/s\n", round + 1, program_rate,
                         bare_rate);
            std::this_thread::sleep_for(1s);  // the program back in step
        }
    }
    if (!program.running()) return fail(state, "the program ended during the bench");
    state.counters["program_cpu_s_per_s"] = median(programs);
    state.counters["bare_cpu_s_per_s"] = median(bares);
    state.counters["program_over_bare"] = median(programs) / median(bares);
    program.stop();
}
BENCHMARK(BM_ProgramDmxCpu)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The program is started offscreen, as the show tests start it, display or none.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // This bench lies in build/bench: the program beside it is build/spotwright.
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    setenv("SPOTWRIGHT_BUILD_DIR", build.c_str(), 0);
    const int status = spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
    return status != 0 ? status : (g_failed ? 1 : 0);
}
