// bench-links: sw_core sw_test_support ZLIB::ZLIB Qt6::Core
// What the whole program's DMX output costs on a show machine, 64 universes at 30 Hz, beside the
// floor, the cheapest loop that does the same job (sw_bench_bare_dmx_loop), and OLA's daemon
// (ola_daemon.h) in the same run. The built program runs offscreen in the show machine's namespace of
// a two-host network (tests/support/private_net.h), with a project on its command line: 512 spots,
// eight on each universe, on 64 Art-Net universes broadcast (job 0), 64 sACN universes multicast
// (1), or in merge mode (2) with a console on the far host sending 64 Art-Net universes at 30 Hz,
// each merged into one of the 64 broadcast outputs. The show is still (nothing changes: the second
// argument 0), or every one of the 512 spots changes every pass (1): all follow tracker A, which an
// operator on the far host moves over the remote port at 30 Hz. The rig on the far host reads the
// wire (every Art-Net universe, the first 16 sACN ones).
//
// A round: the program is started and its CPU read over a spell (SPOTWRIGHT_BENCH_SPELL_S seconds,
// 10 unless set); then it quits and the floor's loop runs alone over a spell of its own, as a process
// of its own, with nothing else of the show machine on its port (the console and the rig still
// there). CPU is read from /proc (each thread's schedstat run time, summed; bench/proc_threads.h),
// each thread's share in the first round told on standard error. Three rounds; then OLA's daemons
// send the same 64 universes, fed by clients over their RPC port: sixteen Art-Net daemons of four
// universes (OLA 0.10's node sends on four ports), one E1.31 daemon, or, for merge, the sixteen
// Art-Net daemons each merging two clients per universe (the show's values and a console's: an
// Art-Net node whose four input ports share its subnet with its outputs cannot take the console's
// universes 100-163). OLA sends a universe each time a client updates it, so its clients update each
// universe 30 times a second in all, as the program sends it: one client at 30 Hz, or the two of
// merge at 15 Hz each, in turn. Three rounds of the daemons' CPU (summed), then one with their
// clients silent (ola_idle_cpu_s_per_s: what the daemons cost doing nothing).
//
// Every measured spell is checked on the wire, both ways: each watched universe arrived at 25 to 35
// Hz (30 Hz sent), or the bench fails; the slowest and fastest rates are counters (*_hz_low,
// *_hz_high). The CPU counters are medians of the three rounds: program_cpu_s_per_s,
// floor_cpu_s_per_s, ola_cpu_s_per_s, and the program over each.
//
// A set-up that fails (no namespace, the program does not load the show, OLA's daemon is not
// unpacked (scripts/bench-tools) or does not start, the wire stays silent or runs at another rate,
// the floor's loop does not run) says so and the bench exits non-zero, printing no figure for it.
// Run inside scripts/netns: build/bench/sw_bench_dmx_program_cpu
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../tests/show/remote_client.h"
#include "../tests/show/show_program.h"
#include "../tests/show/show_project.h"
#include "../tests/show/wire_reader.h"
#include "ola_daemon.h"
#include "proc_threads.h"
#include "qt_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::show_test;
using namespace spotwright::test::private_net;
using namespace std::chrono_literals;

constexpr int UNIVERSES = 64;
constexpr int SPOTS_PER_UNIVERSE = 8;
constexpr int ROUNDS = 3;
constexpr int CONSOLE_FIRST = 100;
constexpr double LOWEST_HZ = 25.0, HIGHEST_HZ = 35.0;  // 30 Hz sent
// The rig watches as many sACN groups as one socket may join (20 by default): the first 16.
constexpr int WATCHED_SACN = 16;
const auto SPELL = std::chrono::seconds(qEnvironmentVariableIntValue("SPOTWRIGHT_BENCH_SPELL_S") > 0
                                            ? qEnvironmentVariableIntValue("SPOTWRIGHT_BENCH_SPELL_S")
                                            : 10);
std::atomic<bool> g_failed{false};

void fail(benchmark::State& state, const std::string& why) {
    g_failed = true;
    state.SkipWithError(why.c_str());
}

// CPU-s/s of running processes (summed) over one spell; negative when it could not be read. With
// `threads`, each thread's share of the first is told on standard error.
double cpu_rate_over(const std::vector<qint64>& pids, std::chrono::seconds spell, bool threads = false) {
    std::vector<bench::ThreadReading> before;
    for (qint64 pid : pids) before.push_back(bench::read_threads(pid));
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(spell);
    double total = 0.0;
    bool ok = true;
    std::vector<bench::ThreadSpell> spells;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const bench::ThreadReading after = bench::read_threads(pids[i]);
        ok = ok && before[i].ok && after.ok;
        spells.push_back(bench::spell_between(before[i], after));
        total += spells.back().total_s;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (threads && !spells.empty()) {
        const bench::ThreadSpell& first = spells.front();
        for (const auto& [name, seconds] : first.by_name_s)
            if (bench::above_resolution(seconds, first.threads_by_name.at(name), first.resolution_s) &&
                seconds / wall >= 0.0002)
                std::fprintf(stderr, "  thread %-16s %.5f CPU-s/s\n", name.c_str(), seconds / wall);
    }
    return ok ? total / wall : -1.0;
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
    return values.empty() ? -1.0 : values[values.size() / 2];
}

Json case_record(int job, bool changing) {
    ShowSpec spec;
    const std::string protocol = job == 1 ? "sacn" : "artnet";
    spec.rows = {{protocol, "out", 1, job == 1 ? 1 : 0, UNIVERSES, "Rig"}};
    if (job == 2) {
        spec.rows.push_back({"artnet", "in", 1, CONSOLE_FIRST, UNIVERSES, "Desk"});
        spec.merge = true;
    }
    // Eight spots on every universe, all following tracker A, their stored controls as a show holds
    // them; still, they keep their aim.
    for (int u = 1; u <= UNIVERSES; ++u) {
        for (int k = 0; k < SPOTS_PER_UNIVERSE; ++k) {
            const std::string id = std::to_string((u - 1) * SPOTS_PER_UNIVERSE + k + 1);
            spec.spots.push_back({id, u, 1 + k * SPOT_CHANNELS});
            spec.assignments.push_back({id, "A"});
            spec.controls.push_back({id, {{"dimmer", 100 + k}}});
        }
    }
    spec.trackers = {{"A", {0.35, 0.25}}};
    // The operator who moves it comes over the remote port; a still show has no remote server.
    spec.remote = changing;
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

// The operator on the far host, moving tracker A at 30 Hz over the remote port from its own thread,
// each move a step across the zone, so every spot's aim changes every pass.
class FarOperator {
public:
    explicit FarOperator(PrivateNet& net) {
        _thread = std::thread([this, &net] {
            RemoteClient client(net);
            if (!client.log_in("Follow 1")) {
                _failed = true;
                return;
            }
            client.select("A");
            int step = 0;
            for (auto next = Clock::now(); !_stop; next += 33333us, ++step) {
                client.move(0.3 + 0.01 * (step % 20), 0.35 + 0.005 * (step % 10));
                _moves = step + 1;
                while (client.next(0ms)) {
                }
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~FarOperator() {
        _stop = true;
        _thread.join();
    }
    bool failed() const { return _failed; }
    int moves() const { return _moves; }

private:
    std::atomic<bool> _stop{false};
    std::atomic<bool> _failed{false};
    std::atomic<int> _moves{0};
    std::thread _thread;
};

struct WireRates {
    double low = 0.0, high = 0.0;
};

// The slowest and fastest rates (frames a second) at which the rig received the watched universes
// since it was cleared `wall` seconds ago.
WireRates wire_rates(const WireReader& rig, Protocol protocol, double wall) {
    const auto seen = rig.universes(protocol);
    WireRates rates{seen.empty() ? 0.0 : 1e9, 0.0};
    for (int universe : seen) {
        const double rate = static_cast<double>(rig.frames(protocol, universe).size()) / wall;
        rates.low = std::min(rates.low, rate);
        rates.high = std::max(rates.high, rate);
    }
    return rates;
}

// A spell measured on the processes with the rig counting the wire; false (with `why`) when a
// watched universe went missing or arrived slower or faster than the rate sent.
bool measured_spell(WireReader& rig, Protocol protocol, int watched, const std::vector<qint64>& pids,
                    bool threads, double& rate, WireRates& rates, std::string& why) {
    rig.clear();
    const auto start = std::chrono::steady_clock::now();
    rate = cpu_rate_over(pids, SPELL, threads);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rates = wire_rates(rig, protocol, wall);
    if (static_cast<int>(rig.universes(protocol).size()) != watched || rates.low < LOWEST_HZ ||
        rates.high > HIGHEST_HZ) {
        why = "the wire ran outside 25-35 Hz during the spell (" +
              std::to_string(rig.universes(protocol).size()) + " universes, from " +
              std::to_string(rates.low) + " to " + std::to_string(rates.high) + " Hz)";
        return false;
    }
    return true;
}

// The floor's loop over a spell of its own, as a process of its own, the rig reading its wire;
// negative (with `why`) when it did not run or its wire was not the job's.
double floor_rate(int job, WireReader& rig, Protocol protocol, int watched, WireRates& rates,
                  std::string& why) {
    QProcess loop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SPOTWRIGHT_BARE_SECONDS", "3600");
    loop.setProcessEnvironment(env);
    loop.start(QString::fromStdString((build_dir() / "bench" / "sw_bench_bare_dmx_loop").string()),
               {QString("--benchmark_filter=BM_BareDmxLoop/%1/").arg(job)});
    double rate = -1.0;
    if (!loop.waitForStarted(10000)) {
        why = "the floor's loop did not start";
        return rate;
    }
    std::this_thread::sleep_for(1s);
    if (!measured_spell(rig, protocol, watched, {loop.processId()}, false, rate, rates, why)) {
        why = "the floor's loop: " + why + " " + loop.readAllStandardError().toStdString();
        rate = -1.0;
    }
    loop.kill();
    loop.waitForFinished(5000);
    return rate;
}

void BM_ProgramDmxCpu(benchmark::State& state) {
    // A session of its own, so the programs it starts and stops go with it and no shell's hang-up
    // reaches them.
    ::setsid();
    const int job = static_cast<int>(state.range(0));
    const bool changing = state.range(1) == 1;
    std::string why;
    PrivateNet net;
    if (!in_test_namespace() || !net.enter(why)) return fail(state, "needs scripts/netns " + why);
    std::set<int> sacn_groups;
    if (job == 1)
        for (int u = 1; u <= WATCHED_SACN; ++u) sacn_groups.insert(u);
    WireReader rig(net, sacn_groups);
    if (!rig.ok()) return fail(state, "the rig could not open its sockets");
    std::unique_ptr<FarConsole> console;
    if (job == 2) console = std::make_unique<FarConsole>(net);
    const Protocol protocol = job == 1 ? Protocol::Sacn : Protocol::ArtNet;
    const int watched = job == 1 ? WATCHED_SACN : UNIVERSES;

    std::vector<double> programs, floors, olas;
    WireRates program_wire{1e9, 0}, floor_wire{1e9, 0}, ola_wire{1e9, 0};
    const auto widen = [](WireRates& all, const WireRates& one) {
        all.low = std::min(all.low, one.low);
        all.high = std::max(all.high, one.high);
    };
    double idle = -1.0;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            double program_rate = -1.0;
            WireRates rates;
            {
                ShowProgram program;
                program.capture_errors();
                const auto project = program.root() / "show.spw";
                write_project_file(project, case_record(job, changing));
                rig.clear();
                if (!program.start({QString::fromStdString(project.string())}) ||
                    !program.wait_for_log(std::string("Project loaded: ") + project.string())) {
                    std::fprintf(stderr, "%s\n%s\n", program.logs().c_str(), program.errors().c_str());
                    return fail(state, "the program did not load the show");
                }
                if (!wait_for([&] { return static_cast<int>(rig.universes(protocol).size()) == watched; },
                              30s))
                    return fail(state, "not every output universe reached the rig");
                std::unique_ptr<FarOperator> mover;
                if (changing) mover = std::make_unique<FarOperator>(net);
                std::this_thread::sleep_for(3s);  // the start's work done
                if (mover && (mover->failed() || mover->moves() == 0))
                    return fail(state, "the operator could not log in and move tracker A");
                std::fprintf(stderr, "round %d: program pid %lld\n", round + 1,
                             static_cast<long long>(program.pid()));
                const bool wire_ok = measured_spell(rig, protocol, watched, {program.pid()}, round == 0,
                                                    program_rate, rates, why);
                if (!alive(program.pid())) {
                    std::fprintf(stderr, "%s\n%s\n", program.logs().c_str(), program.errors().c_str());
                    return fail(state, "the program ended during the bench");
                }
                if (!wire_ok) return fail(state, "the program's output: " + why);
                mover.reset();
                program.stop();
            }
            widen(program_wire, rates);
            const double floor = floor_rate(job, rig, protocol, watched, rates, why);
            if (program_rate < 0 || floor < 0)
                return fail(state, why.empty() ? "a CPU figure could not be read" : why);
            widen(floor_wire, rates);
            programs.push_back(program_rate);
            floors.push_back(floor);
            std::fprintf(stderr, "round %d: program %.5f floor %.5f CPU-s/s\n", round + 1, program_rate,
                         floor);
        }
        // OLA's daemons in the program's place: the console's Art-Net goes, as OLA's merge takes the
        // console over its RPC port.
        console.reset();
        const auto layout = bench::ola::layout(job, UNIVERSES);
        // The rig reads the daemons on the show machine; those on hosts of their own are read there.
        const int ola_watched = job == 1 ? WATCHED_SACN : static_cast<int>(layout.front().universes.size());
        bench::ola::Daemons daemons(layout, job == 2 ? 2 : 1, changing);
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
            WireRates rates;
            const bool wire_ok =
                measured_spell(rig, protocol, ola_watched, daemons.pids(), false, ola_rate, rates, why);
            if (!daemons.running()) {
                std::fprintf(stderr, "%s\n", daemons.logs().c_str());
                return fail(state, "OLA's daemon ended during the bench");
            }
            if (!wire_ok) return fail(state, "OLA's output: " + why);
            if (ola_rate < 0) return fail(state, "a CPU figure could not be read");
            widen(ola_wire, rates);
            olas.push_back(ola_rate);
            std::fprintf(stderr, "round %d: olad %.5f CPU-s/s\n", round + 1, ola_rate);
        }
        daemons.quiet(true);
        std::this_thread::sleep_for(1s);
        idle = cpu_rate_over(daemons.pids(), SPELL);
        std::fprintf(stderr, "olad with silent clients %.5f CPU-s/s\n", idle);
    }
    state.counters["program_cpu_s_per_s"] = median(programs);
    state.counters["floor_cpu_s_per_s"] = median(floors);
    state.counters["ola_cpu_s_per_s"] = median(olas);
    state.counters["ola_idle_cpu_s_per_s"] = idle;
    state.counters["program_over_floor"] = median(programs) / median(floors);
    state.counters["program_over_ola"] = median(programs) / median(olas);
    state.counters["program_hz_low"] = program_wire.low;
    state.counters["program_hz_high"] = program_wire.high;
    state.counters["floor_hz_low"] = floor_wire.low;
    state.counters["floor_hz_high"] = floor_wire.high;
    state.counters["ola_hz_low"] = ola_wire.low;
    state.counters["ola_hz_high"] = ola_wire.high;
}
BENCHMARK(BM_ProgramDmxCpu)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"job", "changing"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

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
