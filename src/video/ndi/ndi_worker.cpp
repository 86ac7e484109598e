/*
 * Runs a whole NDI receive session inside a child process: ndi_receiver_worker_main attaches the
 * channel, starts the NDI runtime, and hands control to a Worker whose overrides are the steps of
 * the shared worker loop. A configuration sets the wanted source, the connect step looks it up
 * among the finder's sources, and each later step captures one frame, converts and shrinks it, and
 * writes it to the frame block. The steps cooperate through _connected_name: clearing it is how
 * the other steps ask for a new connection. The runtime has to outlive the worker, since the
 * worker's destructor still calls into it.
 */
#include "video/ndi/ndi_worker.h"

#include "core/text.h"
#include "video/ndi/ndi_api.h"
#include "video/ndi/ndi_discovery.h"
#include "video/ndi/ndi_frame.h"
#include "video/stream/child_channel.h"
#include "video/stream/worker_loop.h"
#include "video/worker/channel.h"

namespace spotwright::video::ndi {

namespace {

inline constexpr const char* NDI_FRAME_NOT_CONVERTED = "NDI frame could not be converted.";

constexpr std::uint32_t CAPTURE_TIMEOUT_MS = 33;
// 1 / 0.04 s gives the ceiling of 25 captures per second. The 33 ms capture wait is shorter, so a
// capture that finds nothing still leaves about 7 ms to sleep.
constexpr double MIN_CYCLE_S = 0.04;
constexpr double CONNECT_INTERVAL_S = 0.25;
constexpr double SHORT_SLEEP_S = 0.01;
constexpr double IDLE_SLEEP_S = 0.03;
// The 101st empty capture drops the connection; at 40 ms a cycle that is about 4 s of silence.
constexpr int EMPTY_CAPTURES_TOLERATED = 100;
constexpr double NO_VIDEO_AFTER_S = 5.0;
constexpr int MAX_SIDE_HIGH = 3840;
constexpr int MAX_SIDE_LOW = 1280;

class Worker final : public stream::WorkerLoop {
public:
    Worker(const NdiApi& api, stream::WorkerChannel& channel, stream::Clock& clock)
        : WorkerLoop(channel, clock), _api(api) {}

    // The NDI handles are released here, so the runtime's destroy() may only be called after this
    // destructor has run.
    ~Worker() override {
        if (_receiver != nullptr) _api.recv_destroy(_receiver);
        if (_finder != nullptr) _api.find_destroy(_finder);
    }

    // False when the finder or the receiver could not be made ("NDI worker init failed." is sent).
    bool init() {
        _finder = _api.find_create_v2(nullptr);
        _settings = NDIlib_recv_create_v3_t{};
        _settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
        _settings.bandwidth = NDIlib_recv_bandwidth_highest;
        _settings.allow_video_fields = true;
        _receiver = _api.recv_create_v3(&_settings);
        if (_finder != nullptr && _receiver != nullptr) return true;
        _ch.put_text(NDI_INIT_FAILED_TEXT);
        return false;
    }

private:
    void _started() override { _ch.put_text("Waiting for NDI source..."); }

    // The names are trimmed because _open compares them with trimmed source names. Bandwidth is
    // fixed when a receiver is created, so a change between "low" and anything else destroys the
    // receiver and makes a new one; an equal setting keeps the present one.
    bool _configure(const stream::ControlMessage& message) override {
        _desired_source = core::trimmed_ascii(message.ndi_source);
        _desired_client = core::trimmed_ascii(message.ndi_client);
        _desired_stream = core::trimmed_ascii(message.ndi_stream);
        _bandwidth = message.ndi_bandwidth;
        const auto wanted = core::lowered_ascii(core::trimmed_ascii(_bandwidth)) == "low"
                                ? NDIlib_recv_bandwidth_lowest
                                : NDIlib_recv_bandwidth_highest;
        if (_settings.bandwidth != wanted) {
            _settings.bandwidth = wanted;
            if (_receiver != nullptr) _api.recv_destroy(_receiver);
            _receiver = _api.recv_create_v3(&_settings);
        }
        // Every config connects again, changed or not.
        _connected_name.clear();
        return true;
    }

    bool _has_source() const override { return !_desired_source.empty(); }

    void _idle() override {
        _connected_name.clear();
        _ch.put_text("Select NDI source and stream.");
        _clock.sleep(IDLE_SLEEP_S);
    }

    // With a source wanted, an empty _connected_name can never be equal to it, so clearing that
    // name anywhere closes the connection as far as the loop is concerned.
    bool _is_open() const override { return _connected_name == _desired_source; }

    // The connect step: throttled to one attempt every CONNECT_INTERVAL_S.
    bool _open() override {
        const double now = _clock.now();
        // The short sleep keeps the loop from spinning until the next attempt is due.
        if (now - _last_connect_try < CONNECT_INTERVAL_S) {
            _clock.sleep(SHORT_SLEEP_S);
            return true;
        }
        _last_connect_try = now;
        // A wait of 0 does not block; the step works with whatever the finder has discovered so
        // far.
        _api.find_wait_for_sources(_finder, 0);
        std::uint32_t count = 0;
        // The list belongs to the finder and holds only until the next such call, so match must be
        // used within this step and not be kept.
        const NDIlib_source_t* sources = _api.find_get_current_sources(_finder, &count);
        const NDIlib_source_t* match = nullptr;
        // The first entry that fits ends the search. An entry fits by its full name or, when a
        // client or stream is configured, by those parts; an empty part accepts anything, and with
        // both empty only the full name counts.
        for (std::uint32_t i = 0; sources != nullptr && i < count && match == nullptr; ++i) {
            const std::string name = core::trimmed_ascii(sources[i].p_ndi_name ? sources[i].p_ndi_name : "");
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
            _ch.put_text("Source not visible on network.");
            _clock.sleep(IDLE_SLEEP_S);
            return true;
        }
        if (_receiver != nullptr) _api.recv_connect(_receiver, match);
        // Stores the wanted name and not the matched one. After a match by client or stream the
        // two can differ, and _is_open would otherwise stay false and connect again on every turn.
        _connected_name = _desired_source;
        // A new connection starts with fresh counts, so silence before it cannot drop it or bring
        // the no-video text early.
        _no_frame_count = 0;
        _last_video_ts = _clock.now();
        _no_video_warned = false;
        _ch.put_text("Connected: " + _desired_source);
        return true;
    }

    // One capture, paced so that a cycle that captures lasts MIN_CYCLE_S at least.
    bool _step() override {
        const double tick_start = _clock.now();
        if (_receiver != nullptr) capture();
        // A capture that took 10 ms is followed by 30 ms of sleep; one that took 40 ms or more by
        // none.
        const double remaining = MIN_CYCLE_S - (_clock.now() - tick_start);
        if (remaining > 0) _clock.sleep(remaining);
        return true;
    }

    void _close_at_end() override {}

    void capture() {
        NDIlib_video_frame_v2_t video{};
        NDIlib_audio_frame_v2_t audio{};
        NDIlib_metadata_frame_t metadata{};
        const NDIlib_frame_type_e type =
            _api.recv_capture_v2(_receiver, &video, &audio, &metadata, CAPTURE_TIMEOUT_MS);
        if (type == NDIlib_frame_type_video && video.p_data != nullptr) {
            // Stamped before the conversion, so the time spent converting does not make the frame
            // look newer than it is.
            const std::int64_t captured_ns = worker::monotonic_ns();
            // Gives the frame back to the runtime when the branch is left, also by an exception.
            // It must stay until handle_video returns, because that reads the pixels straight from
            // video.p_data.
            struct Release {
                const NdiApi& api;
                NDIlib_recv_instance_t receiver;
                const NDIlib_video_frame_v2_t& frame;
                ~Release() { api.recv_free_video_v2(receiver, &frame); }
            } release{_api, _receiver, video};
            handle_video(video, captured_ns);
            _no_frame_count = 0;
        } else if (type == NDIlib_frame_type_metadata) {
            _api.recv_free_metadata(_receiver, &metadata);
        } else if (type == NDIlib_frame_type_audio) {
            _api.recv_free_audio_v2(_receiver, &audio);
        } else {
            _no_frame_count += 1;
        }
        // Only a video frame resets the count; audio and metadata neither raise nor reset it.
        if (_no_frame_count > EMPTY_CAPTURES_TOLERATED) {
            _connected_name.clear();
            _no_frame_count = 0;
        }
        // The text is sent once per silent spell. The test for a connected name also keeps it from
        // following a connection dropped just above.
        if (!_connected_name.empty() && !_no_video_warned &&
            _clock.now() - _last_video_ts > NO_VIDEO_AFTER_S) {
            _ch.put_text("Connected (no video signal from source)");
            _no_video_warned = true;
        }
    }

    void handle_video(const NDIlib_video_frame_v2_t& video, std::int64_t captured_ns) {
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
        // A message is sent only when it differs from the last one, so a source of unusable frames
        // does not flood the status queue. Returning here leaves _last_video_ts alone, so such a
        // source is also reported as having no video after 5 s.
        if (converted.image.empty()) {
            if (!converted.message.empty() && converted.message != _last_frame_error) {
                _ch.put_text(converted.message);
                _last_frame_error = converted.message;
            }
            return;
        }
        const int max_side = core::lowered_ascii(_bandwidth) == "low" ? MAX_SIDE_LOW : MAX_SIDE_HIGH;
        cv::Mat image = converted.image;
        const int step = decimation_step(image.cols, image.rows, max_side, _ch.frame_capacity());
        image = decimate(image, step);
        // write_frame is given a pointer, width and height but no stride, so the rows must lie
        // without gaps; clone() packs them.
        if (!image.isContinuous()) image = image.clone();
        const std::size_t nbytes = image.total() * image.elemSize();
        // The block holds 3840 × 2160 × 4 = 33,177,600 bytes at most, and a larger image is not
        // written.
        if (nbytes <= _ch.frame_capacity())
            _ch.write_frame(image.data, image.cols, image.rows, _seq, captured_ns);
        _last_video_ts = _clock.now();
        _no_video_warned = false;
        // After a good frame the same conversion error counts as new and is reported again.
        _last_frame_error.clear();
    }

    const NdiApi& _api;
    NDIlib_find_instance_t _finder = nullptr;
    NDIlib_recv_instance_t _receiver = nullptr;
    NDIlib_recv_create_v3_t _settings{};
    std::string _bandwidth = "high";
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
    stream::ChildWorkerChannel worker_channel(channel);
    const NdiApi* api = ndi_api();
    if (api == nullptr) {
        worker_channel.put_text(NDI_RUNTIME_NOT_FOUND_TEXT);
        return 0;
    }
    if (!api->initialize()) {
        worker_channel.put_text(NDI_RUNTIME_NOT_AVAILABLE_TEXT);
        return 0;
    }
    int code = 0;
    {
        // The inner scope ends the worker before the runtime is destroyed below. The clock is
        // declared first because the worker keeps using it until its own end.
        stream::SteadyClock clock;
        Worker worker(*api, worker_channel, clock);
        if (worker.init()) code = worker.run();
    }
    // The NDI objects went with the worker; the block and the runtime go last.
    channel.frames.close();
    api->destroy();
    return code;
}

}  // namespace spotwright::video::ndi
