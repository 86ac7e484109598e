// bench-links: sw_core sw_test_support ZLIB::ZLIB Qt6::Core
// What the whole program's DMX output costs on a show machine, 64 universes at 30 Hz, beside the
// floor of a bare sendto() loop (sw_bench_bare_sendto) and OLA's daemon (ola_daemon.h) in the same
// run. The built program runs offscreen in the show machine's namespace of a two-host network
// (tests/support/private_net.h), with a project on its command line: 64 Art-Net universes broadcast
// (0), 64 sACN universes multicast (1), or merge mode (2) with a console on the far host sending 64
// Art-Net universes at 30 Hz, each merged into one of the 64 broadcast outputs. The rig on the far
// host reads the wire (every Art-Net universe, the first 16 sACN ones), so every case is seen to run
// before it is measured.
//
// A round: the program's CPU over a spell (SPOTWRIGHT_BENCH_SPELL_S seconds, 10 unless set), then,
// with the program stopped (SIGSTOP), the bare loop's over a spell of its own, as a process of its
// own. CPU is read from /proc (each thread's schedstat run time, summed). Three rounds; then the
// program ends and OLA's daemons send the same 64 universes, fed at 30 Hz by a client over their RPC
// port: sixteen Art-Net daemons of four universes (OLA 0.10's node sends on four ports), one E1.31
// daemon, or, for merge, the sixteen Art-Net daemons each merging two clients per universe (the
// show's values and a console's: an Art-Net node whose four input ports share its subnet with its
// outputs cannot take the console's universes 100-163). Three rounds of the daemons' CPU (summed) and
// the bare loop's again, then one of the daemons with their clients silent (ola_idle_cpu_s_per_s:
// what the daemons cost doing nothing). Every measured spell is checked on the wire: each watched
// universe arrived at 25 Hz or more. The counters are medians: program_cpu_s_per_s,
// bare_cpu_s_per_s (of all six spells), ola_cpu_s_per_s, and the program over each.
//
// A set-up that fails (no namespace, the program does not load the show, OLA's daemon is not
// unpacked (scripts/bench-tools) or does not start, the wire stays silent, the bare loop does not
// run) says so and the bench exits non-zero, printing no figure for it.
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
#include "ola_daemon.h"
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

// CPU-s/s of running processes (summed) over one spell; negative when it could not be read. With
// `threads`, each thread's share of the first is told on standard error.
double cpu_rate_over(const std::vector<qint64>& pids, std::chrono::seconds spell, bool threads = false) {
    const auto threads_before = threads ? thread_seconds(pids.front()) : std::map<std::string, double>{};
    const auto total = [&] {
        double sum = 0.0;
        for (qint64 pid : pids) {
            const double seconds = cpu_seconds(pid);
            if (seconds < 0) return -1.0;
            sum += seconds;
        }
        return sum;
    };
    const double before = total();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(spell);
    const double after = total();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (threads) {
        for (const auto& [name, seconds] : thread_seconds(pids.front())) {
            const auto it = threads_before.find(name);
            const double rate = (seconds - (it == threads_before.end() ? 0.0 : it->second)) / wall;
            if (rate >= 0.0002) std::fprintf(stderr, "  thread %-16s %.5f CPU-s/s\n", name.c_str(), rate);
        }
    }
    return before < 0 || after < 0 ? -1.0 : (after - before) / wall;
}

// The bare loop's CPU-s/s over a spell of its own, as a process of its own; negative when it did not
// run. Whatever else sends on the machine is stopped meanwhile.
double bare_rate(int which) {
    QProcess bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SPOTWRIGHT_BARE_SECONDS", "3600");
    bare.setProcessEnvironment(env);
    bare.start(QString::fromStdString((build_dir() / "bench" / "sw_bench_bare_sendto").string()),
               {QString("--benchmark_filter=BM_BareSendto/%1/").arg(which == 1 ? 1 : 0)});
    double rate = -1.0;
    if (bare.waitForStarted(10000)) {
        std::this_thread::sleep_for(1s);
        rate = cpu_rate_over({bare.processId()}, SPELL);
        bare.kill();
        bare.waitForFinished(5000);
    }
    return rate;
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

// The lowest rate (frames a second) at which the rig received the watched universes since it was
// cleared `wall` seconds ago.
double lowest_wire_rate(const WireReader& rig, Protocol protocol, double wall) {
    const auto seen = rig.universes(protocol);
    double lowest = seen.empty() ? 0.0 : 1e9;
    for (int universe : seen)
        lowest = std::min(lowest, static_cast<double>(rig.frames(protocol, universe).size()) / wall);
    return lowest;
}

// A spell measured on the processes with the rig counting the wire; false (with `why`) when a watched
// universe fell below 25 Hz or went missing meanwhile.
bool measured_spell(WireReader& rig, Protocol protocol, int watched, const std::vector<qint64>& pids,
                    bool threads, double& rate, std::string& why) {
    rig.clear();
    const auto start = std::chrono::steady_clock::now();
    rate = cpu_rate_over(pids, SPELL, threads);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double lowest = lowest_wire_rate(rig, protocol, wall);
    if (static_cast<int>(rig.universes(protocol).size()) != watched || lowest < 25.0) {
        why = "the wire fell below 25 Hz during the spell (" +
              std::to_string(rig.universes(protocol).size()) + " universes, the slowest at " +
              std::to_string(lowest) + " Hz)";
        return false;
    }
    return true;
}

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

    std::vector<double> programs, bares, olas;
    double idle = -1.0;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            double program_rate = -1.0;
            const bool wire_ok =
                measured_spell(rig, protocol, watched, {program.pid()}, round == 0, program_rate, why);
            if (!alive(program.pid())) {
                std::fprintf(stderr, "%s\n%s\n", program.logs().c_str(), program.errors().c_str());
                return fail(state, "the program ended during the bench");
            }
            if (!wire_ok) return fail(state, "the program's output: " + why);
            ::kill(static_cast<pid_t>(program.pid()), SIGSTOP);
            const double bare = bare_rate(which);
            ::kill(static_cast<pid_t>(program.pid()), SIGCONT);
            if (program_rate < 0 || bare < 0) return fail(state, "a CPU figure could not be read");
            programs.push_back(program_rate);
            bares.push_back(bare);
            std::fprintf(stderr, "round %d: program %.5f bare %.5f CPU-s/s\n", round + 1, program_rate, bare);
            std::this_thread::sleep_for(1s);  // the program back in step
        }
        if (!program.running()) return fail(state, "the program ended during the bench");
        program.stop();
        // OLA's daemons in the program's place: its sockets gone, the console's Art-Net with it, as
        // OLA's merge takes the console over its RPC port.
        console.reset();
        const auto layout = bench::ola::layout(which, UNIVERSES);
        // The rig reads the daemons on the show machine; those on hosts of their own are read there.
        const int ola_watched = which == 1 ? WATCHED_SACN : static_cast<int>(layout.front().universes.size());
        bench::ola::Daemons daemons(layout, which == 2 ? 2 : 1);
        if (!daemons.start(build_dir(), why)) return fail(state, why);
        rig.clear();
        if (!wait_for([&] { return static_cast<int>(rig.universes(protocol).size()) == ola_watched; }, 30s)) {
            std::fprintf(stderr, "%s\n", daemons.logs().c_str());
            std::string seen;
            for (int universe : rig.universes(protocol)) seen += " " + std::to_string(universe);
            return fail(state, "not every universe of OLA's daemons reached the rig; it saw" + seen);
        }
        if (!daemons.own_hosts_send(why)) return fail(state, why);
        std::this_thread::sleep_for(3s);
        for (int round = 0; round < ROUNDS; ++round) {
            double ola_rate = -1.0;
            const bool wire_ok =
                measured_spell(rig, protocol, ola_watched, daemons.pids(), false, ola_rate, why);
            if (!daemons.running()) {
                std::fprintf(stderr, "%s\n", daemons.logs().c_str());
                return fail(state, "OLA's daemon ended during the bench");
            }
            if (!wire_ok) return fail(state, "OLA's output: " + why);
            daemons.pause(true);
            const double bare = bare_rate(which);
            daemons.pause(false);
            if (ola_rate < 0 || bare < 0) return fail(state, "a CPU figure could not be read");
            olas.push_back(ola_rate);
            bares.push_back(bare);
            std::fprintf(stderr, "round %d: olad %.5f bare %.5f CPU-s/s\n", round + 1, ola_rate, bare);
            std::this_thread::sleep_for(1s);
        }
        daemons.quiet(true);
        std::this_thread::sleep_for(1s);
        idle = cpu_rate_over(daemons.pids(), SPELL);
        std::fprintf(stderr, "olad with silent clients %.5f CPU-s/s\n", idle);
    }
    state.counters["program_cpu_s_per_s"] = median(programs);
    state.counters["bare_cpu_s_per_s"] = median(bares);
    state.counters["ola_cpu_s_per_s"] = median(olas);
    state.counters["ola_idle_cpu_s_per_s"] = idle;
    state.counters["program_over_bare"] = median(programs) / median(bares);
    state.counters["program_over_ola"] = median(programs) / median(olas);
    state.counters["ola_over_bare"] = median(olas) / median(bares);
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
