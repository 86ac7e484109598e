/*
 * Recognises a worker start from the command line and runs the matching table entry, ending the
 * process with the entry's result. The arguments are those WorkerProcess::spawn builds.
 */
#include "video/worker/dispatch.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/loose_values.h"

namespace spotwright::video::worker {

bool is_worker_start(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], WORKER_ARG) == 0;
}

int run_worker_child(int argc, char** argv, const WorkerTable& table) {
    if (argc < 3) {
        std::fprintf(stderr, "Worker start without a worker kind\n");
        return WORKER_USAGE_EXIT_CODE;
    }
    const std::string kind = argv[2];
    const WorkerEntry* found = nullptr;
    for (const WorkerEntry& entry : table) {
        // The search runs to the end, so the last of two entries with the same kind wins.
        if (kind == entry.kind) found = &entry;
    }
    if (found == nullptr) {
        std::fprintf(stderr, "Unknown worker kind: %s\n", kind.c_str());
        return WORKER_USAGE_EXIT_CODE;
    }
    const auto parent = argc >= 4 ? core::loose_int(std::string_view(argv[3])) : std::nullopt;
    if (!parent) {
        std::fprintf(stderr, "Worker start without its parent's pid\n");
        return WORKER_USAGE_EXIT_CODE;
    }
    // An orphan is handed to another parent, so its parent pid no longer equals the one in
    // argv[3].
    if (static_cast<long long>(::getppid()) != *parent) ::_exit(WORKER_ORPHANED_EXIT_CODE);
    int code = 1;
    try {
        // A parsed pid implies argc >= 4; with exactly 4 the entry gets an empty list.
        code = found->run(std::vector<std::string>(argv + 4, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Worker %s failed: %s\n", kind.c_str(), error.what());
        code = 1;
    }
    // _exit does not flush stdio buffers, so pending output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace spotwright::video::worker
