// The second way the executable starts: as a worker child of a running server. Such a start carries
// WORKER_ARG as its first argument, then the worker kind and the arguments that name its channel to
// the parent. It runs before any Qt application object exists and sets up nothing of the server (no
// logging, no instance guard, no session marker, no QML).
#pragma once

#include <string>
#include <vector>

namespace spotwright::app {

inline constexpr const char* WORKER_ARG = "--spotwright-worker";
// Exit code of a worker start that names no known worker.
inline constexpr int WORKER_USAGE_EXIT_CODE = 2;

// One kind of worker child: its name on the command line and its entry, given the arguments after
// the kind. The entry's result is the child's exit code.
struct WorkerEntry {
    const char* kind;
    int (*run)(const std::vector<std::string>& args);
};

// The worker kinds this executable can run.
const std::vector<WorkerEntry>& worker_entries();

// Whether this start is a worker child (the first argument is WORKER_ARG).
bool is_worker_start(int argc, char** argv);

// Runs the worker named on the command line; an unknown or missing kind is reported on the standard
// error stream and ends with WORKER_USAGE_EXIT_CODE.
int run_worker_child(int argc, char** argv);

}  // namespace spotwright::app
