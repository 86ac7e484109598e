// The program's half of each video source kind of core/video_source_kinds.h: its receiver and, for
// a kind that runs in a worker child, the worker's name and entry. It sits above the kinds'
// folders (video/ndi/, video/rtsp/, video/srt/ and the local camera), so none of them knows
// another, and the feed manager's receiver factory and the worker dispatch both read it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/video_source_kinds.h"
#include "video/base.h"

namespace spotwright::video {

struct ProgramSourceKind {
    const core::VideoSourceKind& kind;
    // Builds the kind's receiver, with no parent.
    std::function<std::unique_ptr<VideoReceiver>()> make_receiver;
    // The worker child's name on the command line and its entry; nullptr for a kind whose
    // receiver runs in the program's own process.
    const char* worker_kind = nullptr;
    int (*worker_main)(const std::vector<std::string>& args) = nullptr;
};

// One entry for each kind of core::video_source_kinds(), in its order.
std::span<const ProgramSourceKind> program_source_kinds();

}  // namespace spotwright::video
