// The worker side of a start of this executable: recognising it, checking that the parent that
// started it is still the parent, and running the named worker's entry over a table of kinds.
#pragma once

#include <string>
#include <vector>

namespace spotwright::video::worker {

inline constexpr const char* WORKER_ARG = "--spotwright-worker";
// Exit code of a worker start that names no known worker or malformed arguments.
inline constexpr int WORKER_USAGE_EXIT_CODE = 2;
// Exit code of a worker whose parent is gone before it began.
inline constexpr int WORKER_ORPHANED_EXIT_CODE = 3;

// One kind of worker child: its name on the command line and its entry, given the arguments after
// the parent's pid. The entry's result is the child's exit code.
struct WorkerEntry {
    const char* kind;
    int (*run)(const std::vector<std::string>& args);
};
using WorkerTable = std::vector<WorkerEntry>;

// Whether this start is a worker child (the first argument is WORKER_ARG).
bool is_worker_start(int argc, char** argv);

// Runs the worker named on the command line (argv: exe, WORKER_ARG, kind, parent pid, args...). An
// unknown or missing kind is reported on the standard error stream and returns
// WORKER_USAGE_EXIT_CODE; a known worker ends the process with _exit and its entry's result, after
// its own clean-up, and without the program's static destructors.
int run_worker_child(int argc, char** argv, const WorkerTable& table);

}  // namespace spotwright::video::worker
