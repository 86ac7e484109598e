/*
 * Builds the worker table once, on the first call, from the source kinds that have a worker entry
 * point; later calls return that same table.
 */
#include "video/feeds/program_workers.h"

#include "video/feeds/program_source_kinds.h"

namespace spotwright::video {

const worker::WorkerTable& program_worker_entries() {
    static const worker::WorkerTable entries = [] {
        worker::WorkerTable table;
        for (const ProgramSourceKind& kind : program_source_kinds())
            if (kind.worker_main != nullptr) table.push_back({kind.worker_kind, kind.worker_main});
        return table;
    }();
    return entries;
}

}  // namespace spotwright::video
