// The first step of a benchmark that starts stream workers: the stream module is found where the
// program finds it (beside the program, one folder up from the benchmarks), and a worker start of
// the benchmark's executable runs the program's worker and ends there.
#pragma once

#include <filesystem>
#include <optional>

#include "video/feeds/program_workers.h"
#include "video/stream/stream_module.h"
#include "video/stream/worker_api.h"

namespace spotwright::bench {

// The exit code of a worker start; none for the benchmark's own start. `own_kinds`: workers of the
// benchmark's own beside the program's.
inline std::optional<int> run_worker_start(int argc, char** argv,
                                           const video::worker::WorkerTable& own_kinds = {}) {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    video::stream::set_stream_module_path(
        (exe.parent_path().parent_path() / video::stream::STREAM_MODULE_FILE).string());
    if (!video::worker::is_worker_start(argc, argv)) return std::nullopt;
    video::worker::WorkerTable kinds = video::program_worker_entries();
    kinds.insert(kinds.end(), own_kinds.begin(), own_kinds.end());
    return video::worker::run_worker_child(argc, argv, kinds);
}

}  // namespace spotwright::bench
