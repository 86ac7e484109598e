// The second way the executable starts: as a worker child of a running server. Such a start carries
// WORKER_ARG as its first argument, then the worker kind, the parent's pid and the numbers that name
// its channel to the parent. It runs before any Qt application object exists and sets up nothing of
// the server (no logging, no instance guard, no session marker, no QML).
#pragma once

#include "video/worker/dispatch.h"

namespace spotwright::app {

using video::worker::WORKER_ARG;
using video::worker::WORKER_USAGE_EXIT_CODE;
using video::worker::WorkerEntry;

// The worker kinds this executable can run (the video library's table).
const std::vector<WorkerEntry>& worker_entries();

// Whether this start is a worker child (the first argument is WORKER_ARG).
bool is_worker_start(int argc, char** argv);

// Runs the worker named on the command line; an unknown or missing kind is reported on the standard
// error stream and ends with WORKER_USAGE_EXIT_CODE.
int run_worker_child(int argc, char** argv);

}  // namespace spotwright::app
