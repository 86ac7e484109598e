#include "app/worker_entry.h"

#include "video/feeds/program_workers.h"

namespace spotwright::app {

const std::vector<WorkerEntry>& worker_entries() {
    return video::program_worker_entries();
}

bool is_worker_start(int argc, char** argv) {
    return video::worker::is_worker_start(argc, argv);
}

int run_worker_child(int argc, char** argv) {
    return video::worker::run_worker_child(argc, argv, worker_entries());
}

}  // namespace spotwright::app
