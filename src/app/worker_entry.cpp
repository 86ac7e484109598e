#include "app/worker_entry.h"

#include <cstdio>
#include <cstring>

namespace spotwright::app {

const std::vector<WorkerEntry>& worker_entries() {
    // The video receivers add their child entries here.
    static const std::vector<WorkerEntry> entries;
    return entries;
}

bool is_worker_start(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], WORKER_ARG) == 0;
}

int run_worker_child(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Worker start without a worker kind\n");
        return WORKER_USAGE_EXIT_CODE;
    }
    const std::string kind = argv[2];
    for (const WorkerEntry& entry : worker_entries()) {
        if (kind == entry.kind) return entry.run(std::vector<std::string>(argv + 3, argv + argc));
    }
    std::fprintf(stderr, "Unknown worker kind: %s\n", kind.c_str());
    return WORKER_USAGE_EXIT_CODE;
}

}  // namespace spotwright::app
