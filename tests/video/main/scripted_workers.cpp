/*
 * Builds the table of worker kinds that the test executable can run as child processes, the
 * program's own first and the scripted ones after them. Most scripted workers attach to the
 * parent's channel, bring themselves into one particular state, post a text and then pause. The
 * text is the signal that the state is reached, so a parent should wait for it before it acts on
 * the child.
 */
#include "main/scripted_workers.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "core/json.h"
#include "main/scripted_rtsp_worker.h"
#include "srt_peer.h"
#include "video/feeds/program_workers.h"
#include "video/stream/ffmpeg_search.h"
#include "video/stream/stream_module.h"
#include "video/worker/channel.h"

namespace spotwright::video::testing {

namespace {

// pause() returns after a handled signal, so it is repeated. Signals whose default action ends the
// process still do so, and the return statements after calls to this function are never reached.
void pause_forever() {
    while (true) ::pause();
}

// A text on status_messages as it stands, with the parent's bell, as the program's workers post.
void post(const worker::ChildChannel& channel, const std::string& text) {
    // The text goes in before the bell rings, so a parent woken by the bell finds it there.
    channel.control.status_messages().put(text);
    channel.control.parent_bell().ring();
}

int echo(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    while (true) {
        while (auto item = channel.control.control_messages().get()) {
            // Compared as raw text, spacing included: {"cmd":"stop"} without the blank would be
            // echoed like any other item.
            if (*item == R"({"cmd": "stop"})") return 0;
            post(channel, *item);
        }
        channel.control.worker_bell().wait(-1.0);
    }
}

int ignore_stop(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    ::signal(SIGTERM, SIG_IGN);
    // Posted only after SIGTERM is ignored. Sent earlier, it would let a parent's SIGTERM arrive
    // while the signal still ends the process.
    post(channel, "ready");
    pause_forever();
    return 0;
}

int sleep_worker(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    post(channel, "ready");
    pause_forever();
    return 0;
}

int hold_lock(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    // Taken before "locked" is posted and not released in this function, so killing the process
    // ends it in the middle of its hold.
    channel.control.slot_lock(0).lock();
    post(channel, "locked");
    pause_forever();
    return 0;
}

int exit_7(const std::vector<std::string>&) {
    return 7;
}

// Waits for one item, whatever its text, and removes it. 5000 tries with 2 ms between them give up
// after at least 10 seconds.
bool next_ready(worker::SlotQueue queue) {
    for (int i = 0; i < 5000; ++i) {
        if (queue.get()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

int spawner(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    const worker::SharedBlock frames = worker::SharedBlock::create("test-frames", 4096);
    worker::WorkerLink link = worker::start_worker("sleep", frames);
    // The pid is posted only once the inner worker has reported, so the parent never gets the pid
    // of a worker that is still starting. The block and the link stay alive because this function
    // does not return after that.
    if (!next_ready(link.control.status_messages())) return 1;
    post(channel, std::to_string(link.process.pid()));
    pause_forever();
    return 0;
}

// Starts the SRT worker's external reader (an ffmpeg listening on loopback), posts its pid and
// runs until killed.
int srt_reader(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    stream::ProcessExternalReader reader;
    const std::string url =
        "srt://127.0.0.1:" + std::to_string(free_udp_port()) + "?mode=listener&latency=20000";
    auto process = reader.start("/usr/bin/ffmpeg", {"/usr/bin/ffmpeg", "-loglevel", "fatal", "-i", url,
                                                    "-c:v", "copy", "-an", "-f", "mpegts", "pipe:1"});
    // The kernel lists the children of one thread here, and the main thread's id equals the
    // process id. The reader must therefore be started from the main thread and be its first
    // child, as only the first number is read; with no child the posted pid is 0.
    std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    pid_t pid = 0;
    children >> pid;
    post(channel, std::to_string(pid));
    pause_forever();
    return 0;
}

}  // namespace

const worker::WorkerTable& test_worker_entries() {
    // Built once, on the first call, and kept until the process ends, so the returned reference
    // stays valid.
    static const worker::WorkerTable entries = [] {
        worker::WorkerTable table = program_worker_entries();
        table.push_back({"echo", &echo});
        table.push_back({"ignore-stop", &ignore_stop});
        table.push_back({"sleep", &sleep_worker});
        table.push_back({"hold-lock", &hold_lock});
        table.push_back({"exit-7", &exit_7});
        table.push_back({"spawner", &spawner});
        table.push_back({"srt-reader", &srt_reader});
        table.push_back({"rtsp-script", &scripted_rtsp_worker});
        // The path is replaced inside the child only, after main has set the real one, so the
        // parent and other workers keep the working module.
        table.push_back({"rtsp-without-module", [](const std::vector<std::string>& args) {
                             stream::set_stream_module_path("/nonexistent/libspotwright_stream.so");
                             return stream::rtsp_receiver_worker_main(args);
                         }});
        return table;
    }();
    return entries;
}

}  // namespace spotwright::video::testing
