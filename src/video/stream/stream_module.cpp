#include "video/stream/stream_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "core/json.h"
#include "core/py_convert.h"
#include "video/srt/ffmpeg_search.h"
#include "video/stream/stream_channel.h"
#include "video/stream/worker_api.h"

namespace spotwright::video::stream {

namespace {

std::mutex& path_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& chosen_path() {
    static std::string path;
    return path;
}

const core::Json* member(const core::Json& record, const char* key) {
    return record.is_object() ? record.find(key) : nullptr;
}

// A sub-record; an empty record when missing, empty or not a record.
core::Json record_of(const core::Json& record, const char* key) {
    const core::Json* value = member(record, key);
    if (value == nullptr || !value->is_object()) return core::Json::object();
    return *value;
}

std::string text_or(const core::Json& record, const char* key, const char* missing) {
    const core::Json* value = member(record, key);
    if (value == nullptr || value->is_null()) return missing;
    return core::py_str(*value);
}

bool truth_or(const core::Json& record, const char* key, bool missing) {
    const core::Json* value = member(record, key);
    return value == nullptr ? missing : core::py_truth(*value);
}

class ChildWorkerChannel final : public WorkerChannel {
public:
    explicit ChildWorkerChannel(worker::ChildChannel& channel) : _ch(channel) {}

    std::optional<ControlMessage> take_control() override {
        const std::optional<core::Json> item = _ch.control.ctrl_q().get_json();
        if (!item) return std::nullopt;
        ControlMessage message;
        if (!item->is_object()) return message;
        const std::string cmd = text_or(*item, "cmd", "");
        if (cmd == "stop") {
            message.kind = ControlMessage::Kind::Stop;
        } else if (cmd == "config") {
            message.kind = ControlMessage::Kind::Config;
            const core::Json rtsp = record_of(record_of(*item, "cfg"), "rtsp");
            message.url = text_or(rtsp, "url", "");
            message.transport = text_or(rtsp, "transport", "udp");
            message.low_latency = truth_or(rtsp, "low_latency", true);
            message.resume_started_stream = truth_or(*item, "resume_started_stream", false);
            const core::Json srt = record_of(record_of(*item, "cfg"), "srt");
            message.srt_host = text_or(srt, "host", "");
            message.srt_port = text_or(srt, "port", "");
            message.srt_mode = text_or(srt, "mode", "caller");
            message.srt_passphrase = text_or(srt, "passphrase", "");
        }
        return message;
    }

    void put_text(const std::string& text) override { qput(_ch.control.status_q(), core::Json(text)); }
    void put_event(const std::string& kind, const std::string& message) override {
        qevent(_ch.control.status_q(), kind, message);
    }
    std::size_t frame_capacity() const override { return _ch.frames.size(); }
    void write_frame(const std::uint8_t* pixels, int w, int h, std::int64_t& seq) override {
        worker::write_frame(_ch.frames, _ch.control, pixels, w, h, seq);
    }
    bool write_frame_with(int w, int h, std::int64_t& seq,
                          const std::function<bool(std::uint8_t*)>& fill) override {
        return worker::write_frame_with(_ch.frames, _ch.control, w, h, seq, fill);
    }

private:
    worker::ChildChannel& _ch;
};

void silence_stderr() {
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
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
    if (error) return {};
    return (exe.parent_path() / STREAM_MODULE_FILE).string();
}

void set_stream_module_path(const std::string& path) {
    std::lock_guard lock(path_mutex());
    chosen_path() = (path.empty() || path[0] == '/') ? path : std::string();
}

namespace {

// Attaches the channel, loads the module and runs the entry `symbol` through `call`.
template <typename Run, typename Call>
int run_module_worker(const std::vector<std::string>& args, const char* symbol, Call call) {
    silence_stderr();
    worker::ChildChannel channel = worker::attach_child_channel(args);
    const std::string path = stream_module_path();
    void* module = path.empty() || path[0] != '/' ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto run = module == nullptr ? nullptr : reinterpret_cast<Run>(::dlsym(module, symbol));
    if (run == nullptr) {
        qput(channel.control.status_q(), core::Json(DECODING_UNAVAILABLE_TEXT));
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
        srt::ProcessExternalReader reader;
        return run(ch, reader);
    });
}

}  // namespace spotwright::video::stream
