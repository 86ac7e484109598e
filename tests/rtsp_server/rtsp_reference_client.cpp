#include "rtsp_reference_client.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace spotwright::test {

struct RtspReferenceClient::Impl {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    Picture picture;
    std::atomic<bool> running{true};
    std::thread puller;

    void pull_loop() {
        while (running.load()) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 10);
            if (sample == nullptr) continue;
            const std::int64_t pulled = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count();
            GstVideoInfo info;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                picture(map.data, GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), GST_VIDEO_INFO_WIDTH(&info),
                        GST_VIDEO_INFO_HEIGHT(&info), pulled);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
};

RtspReferenceClient::RtspReferenceClient(const std::string& url, const std::string& user,
                                         const std::string& password, Picture picture)
    : _impl(std::make_unique<Impl>()) {
    gst_init(nullptr, nullptr);
    const std::string launch =
        "rtspsrc name=src latency=0 protocols=udp location=" + url +
        " ! rtph264depay ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au ! openh264dec ! "
        "videoconvert ! "
        "video/x-raw,format=BGRA ! appsink name=sink sync=false max-buffers=1 drop=true";
    GError* error = nullptr;
    _impl->pipeline = gst_parse_launch(launch.c_str(), &error);
    if (_impl->pipeline == nullptr || error != nullptr) {
        const std::string text = error != nullptr ? error->message : "no pipeline";
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error("reference client: " + text);
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(_impl->pipeline), "src");
    g_object_set(source, "user-id", user.c_str(), "user-pw", password.c_str(), nullptr);
    gst_object_unref(source);
    _impl->sink = gst_bin_get_by_name(GST_BIN(_impl->pipeline), "sink");
    _impl->picture = std::move(picture);
    gst_element_set_state(_impl->pipeline, GST_STATE_PLAYING);
    _impl->puller = std::thread([impl = _impl.get()] { impl->pull_loop(); });
}

RtspReferenceClient::~RtspReferenceClient() {
    _impl->running.store(false);
    _impl->puller.join();
    gst_element_set_state(_impl->pipeline, GST_STATE_NULL);
    gst_object_unref(_impl->sink);
    gst_object_unref(_impl->pipeline);
}

}  // namespace spotwright::test
