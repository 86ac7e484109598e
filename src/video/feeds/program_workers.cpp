#include "video/feeds/program_workers.h"

#include "video/ndi/ndi_worker.h"
#include "video/stream/stream_module.h"

namespace spotwright::video {

const worker::WorkerTable& program_worker_entries() {
    static const worker::WorkerTable entries = {{"ndi", &ndi::ndi_receiver_worker_main},
                                                {"rtsp", &stream::rtsp_receiver_worker_main},
                                                {"srt", &stream::srt_receiver_worker_main}};
    return entries;
}

}  // namespace spotwright::video
