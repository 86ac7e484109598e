// What a running process's threads have run, read from /proc as a monitor on the show machine reads
// it: each thread's name and CPU time. The benches that measure the built program from outside read
// it here. Linux.
//
// The time is the scheduler's own account (/proc/<pid>/task/<tid>/schedstat, in nanoseconds); where
// the system keeps none, the user and system ticks of the thread's stat file, whose resolution is a
// tick (resolution_s says which). A reading is taken per thread, so a spell between two readings
// counts a thread that started meanwhile from its start and leaves out one that ended meanwhile,
// rather than setting one thread's time against another's of the same name.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace spotwright::bench {

struct ThreadReading {
    std::map<long, std::string> names;  // by thread id; the main thread (the process's id) as "main"
    std::map<long, double> run_s;       // by thread id
    double resolution_s = 1e-9;         // of each thread's figure
    bool ok = false;                    // false when the process could not be read

    double total_s() const {
        double sum = 0.0;
        for (const auto& [tid, seconds] : run_s) sum += seconds;
        return sum;
    }
};

inline ThreadReading read_threads(long pid) {
    ThreadReading reading;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (tasks == nullptr) return reading;
    const double tick_s = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = dir + "/" + entry->d_name;
        const long tid = std::stol(entry->d_name);
        std::ifstream comm(task + "/comm");
        std::string name;
        if (!std::getline(comm, name)) continue;  // ended meanwhile
        double seconds = 0.0;
        std::ifstream schedstat(task + "/schedstat");
        double run_ns = 0.0;
        if (schedstat >> run_ns) {
            seconds = run_ns * 1e-9;
        } else {
            // stat: the name may hold blanks, so fields are counted after its ")"; 14 and 15 are
            // the user and system ticks.
            std::ifstream stat(task + "/stat");
            const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = all.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(all.substr(close + 2));
            std::string skip;
            for (int i = 3; i < 14; ++i) fields >> skip;
            double user = 0, system = 0;
            if (!(fields >> user >> system)) continue;
            seconds = (user + system) * tick_s;
            reading.resolution_s = tick_s;
        }
        reading.names[tid] = tid == pid ? "main" : name;
        reading.run_s[tid] = seconds;
    }
    ::closedir(tasks);
    reading.ok = !reading.run_s.empty();
    return reading;
}

// What the process ran between two readings, in all and by thread name (threads of one name summed,
// each from its own two readings).
struct ThreadSpell {
    double total_s = 0.0;
    std::map<std::string, double> by_name_s;
    std::map<std::string, int> threads_by_name;  // how many threads each name's figure sums
    double resolution_s = 1e-9;                  // of one thread's figure
};

inline ThreadSpell spell_between(const ThreadReading& before, const ThreadReading& after) {
    ThreadSpell spell;
    spell.resolution_s = std::max(before.resolution_s, after.resolution_s);
    for (const auto& [tid, seconds] : after.run_s) {
        const auto then = before.run_s.find(tid);
        const double ran = seconds - (then == before.run_s.end() ? 0.0 : then->second);
        const std::string& name = after.names.at(tid);
        spell.total_s += ran;
        spell.by_name_s[name] += ran;
        ++spell.threads_by_name[name];
    }
    return spell;
}

// Whether a figure of `threads` threads (a difference of two such readings each) is more than the
// readings' resolution can make up.
inline bool above_resolution(double seconds, int threads, double resolution_s) {
    return seconds > 2.0 * threads * resolution_s || seconds < -2.0 * threads * resolution_s;
}

}  // namespace spotwright::bench
