/*
 * Runs a stream worker's process from its entry to its exit code: it finds the decoding library,
 * loads it and hands its entry function the attached channel. Both worker entries share
 * run_module_worker and differ in the symbol they look up and the arguments they pass on. The
 * library path comes from a process-wide setting behind a mutex, or else from the executable's own
 * directory.
 */
#include "video/stream/stream_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "core/json.h"
#include "video/stream/child_channel.h"
#include "video/stream/ffmpeg_search.h"
#include "video/stream/stream_channel.h"
#include "video/stream/worker_api.h"

namespace spotwright::video::stream {

namespace {

std::mutex& path_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold path_mutex() while they use the returned reference.
std::string& chosen_path() {
    static std::string path;
    return path;
}

void silence_stderr() {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without the null device, standard error simply stays as it was.
    if (null_fd < 0) return;
    ::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
}

}  // namespace

std::string stream_module_path() {
    {
        std::lock_guard lock(path_mutex());
        if (!chosen_path().empty()) return chosen_path();
    }
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // An empty path makes run_module_worker report decoding as unavailable.
    if (error) return {};
    return (exe.parent_path() / STREAM_MODULE_FILE).string();
}

void set_stream_module_path(const std::string& path) {
    std::lock_guard lock(path_mutex());
    // A relative path is stored as empty, so it selects the default just as an empty one does.
    chosen_path() = (path.empty() || path[0] == '/') ? path : std::string();
}

namespace {

// Attaches the channel, loads the module and runs the entry `symbol` through `call`.
template <typename Run, typename Call>
int run_module_worker(const std::vector<std::string>& args, const char* symbol, Call call) {
    // Comes before the load, so that output from the library's own start-up is dropped too.
    silence_stderr();
    worker::ChildChannel channel = worker::attach_child_channel(args);
    const std::string path = stream_module_path();
    // A name without a slash would make dlopen search the system's library directories, so
    // non-absolute paths are not tried. RTLD_NOW resolves all functions at once: a missing
    // dependency shows up here as null, not in the middle of decoding.
    void* module = path.empty() || path[0] != '/' ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto run = module == nullptr ? nullptr : reinterpret_cast<Run>(::dlsym(module, symbol));
    if (run == nullptr) {
        qput(channel.control, core::Json(DECODING_UNAVAILABLE_TEXT));
        return 0;
    }
    ChildWorkerChannel worker_channel(channel);
    const int code = call(run, worker_channel);
    channel.frames.close();
    return code;
}

}  // namespace

int rtsp_receiver_worker_main(const std::vector<std::string>& args) {
    return run_module_worker<RtspWorkerRun>(args, RTSP_WORKER_SYMBOL,
                                            [](RtspWorkerRun run, WorkerChannel& ch) { return run(ch); });
}

int srt_receiver_worker_main(const std::vector<std::string>& args) {
    return run_module_worker<SrtWorkerRun>(args, SRT_WORKER_SYMBOL, [](SrtWorkerRun run, WorkerChannel& ch) {
        // Lives in this call's scope because the module's loop uses it by reference until run
        // returns.
        stream::ProcessExternalReader reader;
        return run(ch, reader);
    });
}

}  // namespace spotwright::video::stream
