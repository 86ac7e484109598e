/*
 * Runs a child process loop that reads control messages and plays back a fixed behaviour chosen by
 * the url of each config message. The loop passes configs to Script::config, which posts events
 * and frames itself and returns false when the process has to end. Frames that repeat are sent by
 * the loop, not by config, which only sets a flag for them. One Script lives as long as the loop,
 * so its flag and frame number carry over from one config to the next.
 */
#include "main/scripted_rtsp_worker.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/json.h"
#include "core/loose_values.h"
#include "video/stream/stream_channel.h"
#include "video/worker/channel.h"

namespace spotwright::video::testing {

namespace {

using core::Json;

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string script_of(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

struct Script {
    // Held by reference, so the channel has to outlive the script; the worker function declares it
    // first for that reason.
    worker::ChildChannel& ch;
    std::string name;
    std::string url;
    bool resume = false;
    std::int64_t seq = 0;
    bool frames = false;

    void event(const std::string& kind, const std::string& message) {
        stream::qevent(ch.control, kind, message);
    }
    // With `ring` false the parent hears of the frame only with the next status item.
    void frame(bool ring = true) {
        std::vector<std::uint8_t> pixels(8 * 4 * 4, 0);
        // Every pixel has four bytes, 128 in all for 8 × 4. The first byte is the frame number
        // plus one, cut to eight bits, so frame 0 carries 1 and differs from the zero-filled rest;
        // frame 255 wraps to 0.
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = static_cast<std::uint8_t>(seq + 1);
            pixels[i + 3] = 255;
        }
        worker::write_frame(ch.frames, ch.control, pixels.data(), 8, 4, seq, worker::monotonic_ns(), ring);
    }
    // False when the worker ends.
    bool config(const Json& message) {
        // Each level is looked up only when the one above exists. A config without these parts
        // gives an empty url, and the status then reports gen=0.
        const Json* cfg = message.find("cfg");
        const Json* rtsp = cfg != nullptr ? cfg->find("rtsp") : nullptr;
        const Json* url_value = rtsp != nullptr ? rtsp->find("url") : nullptr;
        const Json* gen = rtsp != nullptr ? rtsp->find("_connect_generation") : nullptr;
        const Json* resume_value = message.find("resume_started_stream");
        url = url_value != nullptr ? core::display_text(*url_value) : std::string();
        resume = resume_value != nullptr && core::truthy(*resume_value);
        name = script_of(url);
        // Posted before the script plays, so the parent gets it even from scripts that end the
        // process at once. The pid shows whether a later config reached the same process or a new
        // one.
        event("status", "config gen=" + (gen != nullptr ? core::display_text(*gen) : std::string("0")) +
                            " resume=" + (resume ? "true" : "false") + " pid=" + std::to_string(::getpid()));
        if (name == "connect") {
            event("startup_connecting", "Connecting to " + url + "...");
            event("startup_connected", "Connected: " + url);
            frames = true;
        } else if (name == "silent") {
            event("startup_connecting", "Connecting to " + url + "...");
            event("startup_connected", "Connected: " + url);
        } else if (name == "fail") {
            event("startup_failed", "Server returned 401 Unauthorized (authorization failed)");
        } else if (name == "missing") {
            event("startup_failed", "Server returned 404 Not Found");
        } else if (name == "refuse") {
            event("startup_failed", "Connection refused");
        } else if (name == "restart" && !resume) {
            // The resume flag breaks the cycle: a config carrying it skips this branch, matches no
            // other and returns true, so the new process stays up instead of asking for another
            // restart.
            event("startup_connected", "Connected: " + url);
            frame();
            sleep_ms(50);
            event("worker_restart_requested", "Restarting RTSP stream worker...");
            return false;
        } else if (name == "exit-early") {
            sleep_ms(50);
            return false;
        } else if (name == "frame-then-status") {
            // Both wait for the parent's one pass: the status item's ring announces the frame too.
            frame(false);
            event("status", "frame written");
        } else if (name == "fill-ctrl") {
            const Json noop = core::JsonObject{{"cmd", "noop"}};
            // Puts into the queue this worker itself reads, until a put is refused because it is
            // full. Since config runs inside the reading loop, nothing is taken out during the
            // pause below. Afterwards the loop reads the "noop" items and ignores them.
            while (ch.control.control_messages().put_json(noop)) {
            }
            stream::qput(ch.control, Json("filled"));
            sleep_ms(300);
        }
        return true;
    }
};

}  // namespace

int scripted_rtsp_worker(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    Script script{channel, {}, {}};
    auto next_frame = std::chrono::steady_clock::now();
    while (true) {
        // Empties the queue before any frame is sent. Items that are not objects are skipped, and
        // a stop ends the process at once, leaving whatever is queued behind it unread.
        while (auto message = channel.control.control_messages().get_json()) {
            if (!message->is_object()) continue;
            const Json* cmd = message->find("cmd");
            const std::string text = cmd != nullptr ? core::display_text(*cmd) : std::string();
            if (text == "stop") return 0;
            if (text == "config" && !script.config(*message)) return 0;
        }
        if (script.frames && std::chrono::steady_clock::now() >= next_frame) {
            script.frame();
            // Counted from the end of this frame, so a late pass shifts the later frames and does
            // not cause a burst to catch up.
            next_frame = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        }
        // Woken by a control message; a playing script's next frame is due within 20 ms.
        channel.control.worker_bell().wait(script.frames ? 0.02 : -1.0);
    }
}

}  // namespace spotwright::video::testing
