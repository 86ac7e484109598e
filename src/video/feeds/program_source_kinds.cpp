/*
 * Ties each source kind of the core table to its receiver class and, where it has one, its worker
 * entry, in one fixed table that callers read through a span.
 */
#include "video/feeds/program_source_kinds.h"

#include <array>

#include "video/local_camera.h"
#include "video/ndi/ndi_receiver.h"
#include "video/ndi/ndi_worker.h"
#include "video/rtsp/rtsp_receiver.h"
#include "video/srt/srt_receiver.h"
#include "video/stream/stream_module.h"

namespace spotwright::video {

namespace {

// One plain function per receiver class, so its address fits the table's make_receiver field.
template <typename Receiver>
std::unique_ptr<VideoReceiver> make() {
    return std::make_unique<Receiver>();
}

}  // namespace

std::span<const ProgramSourceKind> program_source_kinds() {
    using core::video_source_kind;
    // Static because the returned span only points at it. The camera row leaves both worker fields
    // at nullptr.
    static const std::array<ProgramSourceKind, 4> kinds{{
        {video_source_kind(core::VIDEO_KIND_NDI), &make<ndi::NDIReceiverThread>, ndi::NDI_WORKER_KIND,
         &ndi::ndi_receiver_worker_main},
        {video_source_kind(core::VIDEO_KIND_RTSP), &make<rtsp::RTSPReceiverThread>, rtsp::RTSP_WORKER_KIND,
         &stream::rtsp_receiver_worker_main},
        {video_source_kind(core::VIDEO_KIND_SRT), &make<srt::SRTReceiverThread>, srt::SRT_WORKER_KIND,
         &stream::srt_receiver_worker_main},
        {video_source_kind(core::VIDEO_KIND_CAMERA), &make<LocalCameraReceiverThread>},
    }};
    return kinds;
}

}  // namespace spotwright::video
