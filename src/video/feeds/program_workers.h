// The worker children this program runs, by kind ("ndi", "rtsp", "srt": the source kinds of
// program_source_kinds.h that run in a child): the table the worker dispatch of
// video/worker/dispatch.h runs a child from. It sits above the workers' own folders, so
// video/worker/ knows none of them.
#pragma once

#include "video/worker/dispatch.h"

namespace spotwright::video {

const worker::WorkerTable& program_worker_entries();

}  // namespace spotwright::video
