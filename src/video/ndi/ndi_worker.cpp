#include "video/ndi/ndi_worker.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/json.h"
#include "core/py_convert.h"
#include "video/ndi/ndi_api.h"
#include "video/ndi/ndi_discovery.h"
#include "video/ndi/ndi_frame.h"
#include "video/worker/channel.h"

namespace spotwright::video::ndi {

namespace {

inline constexpr const char* NDI_FRAME_NOT_CONVERTED = "NDI frame could not be converted.";

using core::Json;

constexpr std::uint32_t CAPTURE_TIMEOUT_MS = 33;
constexpr double MIN_CYCLE_S = 0.04;
constexpr double CONNECT_INTERVAL_S = 0.25;
constexpr double SHORT_SLEEP_S = 0.01;
constexpr double IDLE_SLEEP_S = 0.03;
constexpr int EMPTY_CAPTURES_TOLERATED = 100;
constexpr double NO_VIDEO_AFTER_S = 5.0;
constexpr int MAX_SIDE_HIGH = 3840;
constexpr int MAX_SIDE_LOW = 1280;

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string trimmed(const std::string& text) {
    constexpr const char* BLANKS = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A record's member as text: empty when absent.
std::string text_of(const Json& record, const char* key) {
    const Json* value = record.is_object() ? record.find(key) : nullptr;
    return value == nullptr ? std::string() : core::py_str(*value);
}

// A sub-record, empty when absent, null or not a record.
Json record_of(const Json& record, const char* key) {
    const Json* value = record.is_object() ? record.find(key) : nullptr;
    if (value == nullptr || !value->is_object()) return Json::object();
    return *value;
}

class Worker {
public:
    Worker(const NdiApi& api, worker::ChildChannel& channel) : _api(api), _ch(channel) {}

    ~Worker() {
        if (_receiver != nullptr) _api.recv_destroy(_receiver);
        if (_finder != nullptr) _api.find_destroy(_finder);
        _ch.frames.close();
        _api.destroy();
    }

    int run() {
        _finder = _api.find_create_v2(nullptr);
        _settings = NDIlib_recv_create_v3_t{};
        _settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
        _settings.bandwidth = NDIlib_recv_bandwidth_highest;
        _settings.allow_video_fields = true;
        _receiver = _api.recv_create_v3(&_settings);
        if (_finder == nullptr || _receiver == nullptr) {
            post("NDI worker init failed.");
            return 0;
        }
        post("Waiting for NDI source...");
        while (cycle()) {
        }
        return 0;
    }

private:
    void post(const std::string& text) { _ch.control.status_q().put_json(Json(text)); }

    // One worker cycle; false after a stop message.
    bool cycle() {
        if (!read_control()) return false;
        if (_desired_source.empty()) {
            _connected_name.clear();
            post("Select NDI source and stream.");
            sleep_s(IDLE_SLEEP_S);
            return true;
        }
        if (_connected_name != _desired_source && !connect()) return true;
        const double tick_start = now_s();
        if (_receiver != nullptr) capture();
        const double remaining = MIN_CYCLE_S - (now_s() - tick_start);
        if (remaining > 0) sleep_s(remaining);
        return true;
    }

    bool read_control() {
        while (auto message = _ch.control.ctrl_q().get_json()) {
            if (!message->is_object()) continue;
            const std::string cmd = text_of(*message, "cmd");
            if (cmd == "stop") return false;
            if (cmd == "config") apply_config(record_of(*message, "cfg"));
        }
        return true;
    }

    void apply_config(const Json& cfg) {
        _cfg = cfg;
        const Json ndi = record_of(cfg, "ndi");
        _desired_source = trimmed(text_of(ndi, "source_name"));
        _desired_client = trimmed(text_of(ndi, "client_name"));
        _desired_stream = trimmed(text_of(ndi, "stream_name"));
        const std::string bandwidth = ndi.contains("bandwidth") ? text_of(ndi, "bandwidth") : "high";
        const auto wanted = lowered(trimmed(bandwidth)) == "low" ? NDIlib_recv_bandwidth_lowest
                                                                 : NDIlib_recv_bandwidth_highest;
        if (_settings.bandwidth != wanted) {
            _settings.bandwidth = wanted;
            if (_receiver != nullptr) _api.recv_destroy(_receiver);
            _receiver = _api.recv_create_v3(&_settings);
        }
        _connected_name.clear();
    }

    // False when the cycle ends here (throttled or no matching source).
    bool connect() {
        const double now = now_s();
        if (now - _last_connect_try < CONNECT_INTERVAL_S) {
            sleep_s(SHORT_SLEEP_S);
            return false;
        }
        _last_connect_try = now;
        _api.find_wait_for_sources(_finder, 0);
        std::uint32_t count = 0;
        const NDIlib_source_t* sources = _api.find_get_current_sources(_finder, &count);
        const NDIlib_source_t* match = nullptr;
        for (std::uint32_t i = 0; sources != nullptr && i < count && match == nullptr; ++i) {
            const std::string name = trimmed(sources[i].p_ndi_name ? sources[i].p_ndi_name : "");
            if (name == _desired_source) {
                match = &sources[i];
                continue;
            }
            if (_desired_client.empty() && _desired_stream.empty()) continue;
            const auto [client, stream] = split_ndi_name(name);
            if (!_desired_client.empty() && _desired_client != client) continue;
            if (!_desired_stream.empty() && _desired_stream != stream) continue;
            match = &sources[i];
        }
        if (match == nullptr) {
            post("Source not visible on network.");
            sleep_s(IDLE_SLEEP_S);
            return false;
        }
        if (_receiver != nullptr) _api.recv_connect(_receiver, match);
        _connected_name = _desired_source;
        _no_frame_count = 0;
        _last_video_ts = now_s();
        _no_video_warned = false;
        post("Connected: " + _desired_source);
        return true;
    }

    void capture() {
        NDIlib_video_frame_v2_t video{};
        NDIlib_audio_frame_v2_t audio{};
        NDIlib_metadata_frame_t metadata{};
        const NDIlib_frame_type_e type =
            _api.recv_capture_v2(_receiver, &video, &audio, &metadata, CAPTURE_TIMEOUT_MS);
        if (type == NDIlib_frame_type_video && video.p_data != nullptr) {
            struct Release {
                const NdiApi& api;
                NDIlib_recv_instance_t receiver;
                const NDIlib_video_frame_v2_t& frame;
                ~Release() { api.recv_free_video_v2(receiver, &frame); }
            } release{_api, _receiver, video};
            handle_video(video);
            _no_frame_count = 0;
        } else if (type == NDIlib_frame_type_metadata) {
            _api.recv_free_metadata(_receiver, &metadata);
        } else if (type == NDIlib_frame_type_audio) {
            _api.recv_free_audio_v2(_receiver, &audio);
        } else {
            _no_frame_count += 1;
        }
        if (_no_frame_count > EMPTY_CAPTURES_TOLERATED) {
            _connected_name.clear();
            _no_frame_count = 0;
        }
        if (!_connected_name.empty() && !_no_video_warned && now_s() - _last_video_ts > NO_VIDEO_AFTER_S) {
            post("Connected (no video signal from source)");
            _no_video_warned = true;
        }
    }

    void handle_video(const NDIlib_video_frame_v2_t& video) {
        const auto fourcc = static_cast<std::uint32_t>(video.FourCC);
        NdiFrameView view;
        view.data = video.p_data;
        view.xres = video.xres;
        view.yres = video.yres;
        view.stride = video.line_stride_in_bytes;
        view.fourcc = fourcc;
        view.length = ndi_payload_length(fourcc, video.xres, video.yres, video.line_stride_in_bytes);
        BgraFrame converted;
        try {
            converted = bgra_frame_from_ndi(view);
        } catch (const std::exception&) {
            // A block the conversion refuses (an I420 frame of odd height, say) costs that frame, not
            // the worker and with it the feed.
            converted = BgraFrame{cv::Mat(), NDI_FRAME_NOT_CONVERTED};
        }
        if (converted.image.empty()) {
            if (!converted.message.empty() && converted.message != _last_frame_error) {
                post(converted.message);
                _last_frame_error = converted.message;
            }
            return;
        }
        const Json ndi = record_of(_cfg, "ndi");
        const std::string bandwidth = ndi.contains("bandwidth") ? text_of(ndi, "bandwidth") : "high";
        const int max_side = lowered(bandwidth) == "low" ? MAX_SIDE_LOW : MAX_SIDE_HIGH;
        cv::Mat image = converted.image;
        const int step = decimation_step(image.cols, image.rows, max_side, _ch.frames.size());
        image = decimate(image, step);
        if (!image.isContinuous()) image = image.clone();
        worker::write_frame(_ch.frames, _ch.control, image.data, image.cols, image.rows, _seq);
        _last_video_ts = now_s();
        _no_video_warned = false;
        _last_frame_error.clear();
    }

    const NdiApi& _api;
    worker::ChildChannel& _ch;
    NDIlib_find_instance_t _finder = nullptr;
    NDIlib_recv_instance_t _receiver = nullptr;
    NDIlib_recv_create_v3_t _settings{};
    Json _cfg = Json::object();
    std::string _desired_source;
    std::string _desired_client;
    std::string _desired_stream;
    std::string _connected_name;
    std::int64_t _seq = 0;
    int _no_frame_count = 0;
    double _last_connect_try = 0.0;
    std::string _last_frame_error;
    double _last_video_ts = 0.0;
    bool _no_video_warned = false;
};

}  // namespace

int ndi_receiver_worker_main(const std::vector<std::string>& args) {
    worker::ChildChannel channel = worker::attach_child_channel(args);
    const NdiApi* api = ndi_api();
    if (api == nullptr) {
        channel.control.status_q().put_json(Json("NDI runtime library not found."));
        return 0;
    }
    if (!api->initialize()) {
        channel.control.status_q().put_json(Json("NDI runtime not available."));
        return 0;
    }
    Worker worker(*api, channel);
    return worker.run();
}

}  // namespace spotwright::video::ndi
