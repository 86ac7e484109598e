// Worker kinds the video tests start as children of the test executable, besides the program's own.
#pragma once

#include "video/worker/dispatch.h"

namespace spotwright::video::testing {

// "echo": answers every control item with the same text on status_messages, ends with 0 on "stop".
// "ignore-stop": ignores stop messages and SIGTERM, runs until killed.
// "sleep": runs until terminated (SIGTERM ends it as usual).
// "hold-lock": takes the frame lock, posts "locked" and runs holding it until killed.
// "exit-7": ends at once with exit code 7.
// "spawner": starts a "sleep" worker of its own, posts its pid, runs until killed.
// "srt-reader": starts the SRT worker's external ffmpeg reader, posts its pid, runs until killed.
// "rtsp-script": the scripted RTSP worker of main/scripted_rtsp_worker.h.
// "rtsp-without-module": the RTSP worker entry with its stream module missing.
const worker::WorkerTable& test_worker_entries();

}  // namespace spotwright::video::testing
