// A stand-in NDI runtime for the tests, loaded like the real one. It plays a script read at every
// NDIlib_initialize from the file named by SPOTWRIGHT_FAKE_NDI_SCRIPT, and appends one line per call
// to the file named by SPOTWRIGHT_FAKE_NDI_LOG (so counts survive the worker process).
//
// Script lines:
//   init_fails | finder_null | receiver_null
//   source FROM TO KIND NAME|URL   visible from FROM s after initialise until TO s (TO < 0: for ever);
//                                  KIND video, audio or silent; NAME is taken as written
//   video FOURCC W H STRIDE        the frames of video sources (default BGRA 64 48 0)
// Frame n of a receiver (from 1): four-byte formats have the pixel bytes (n, x, y, 200) in the
// format's own byte order (so BGRA gives B=n, G=x, R=y); YUV formats have luma 16 + n, chroma 128.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "video/ndi/ndi_api.h"

namespace {

struct Source {
    double from = 0;
    double to = -1;
    std::string kind;
    std::string name;
    // Stays empty when the script line has no bar; the finder then reports a null address.
    std::string url;
};

// The defaults are what plays without a script: every creation succeeds and no source is ever
// visible.
struct Script {
    bool init_fails = false;
    bool finder_null = false;
    bool receiver_null = false;
    std::vector<Source> sources;
    std::uint32_t fourcc = NDIlib_FourCC_video_type_BGRA;
    int w = 64;
    int h = 48;
    // 0 means tightly packed rows. The frame reports this 0 as it is, while its buffer is sized
    // from the computed row length.
    int stride = 0;
};

// Guards g_script and g_start, which NDIlib_initialize replaces while other threads may be listing
// sources or capturing.
std::mutex g_lock;
Script g_script;
std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

void log_call(const std::string& line) {
    const char* path = std::getenv("SPOTWRIGHT_FAKE_NDI_LOG");
    if (path == nullptr || path[0] == 0) return;
    // Opening with O_APPEND for each call lets several processes share the log: every write lands
    // at the current end of the file.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Line and newline go out in one write, so lines from different processes do not interleave in
    // the middle.
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Any other length gives 0, which matches no known format: payload_bytes then reserves four bytes
// a pixel and fill_frame writes luma rows.
std::uint32_t fourcc_of(const std::string& text) {
    if (text.size() != 4) return 0;
    return SW_NDI_FOURCC(text[0], text[1], text[2], text[3]);
}

// A missing variable or file leaves the defaults. Unknown words are skipped, a later video line
// replaces an earlier one, and source lines add up.
Script read_script() {
    Script script;
    const char* path = std::getenv("SPOTWRIGHT_FAKE_NDI_SCRIPT");
    if (path == nullptr) return script;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "init_fails") script.init_fails = true;
        if (word == "finder_null") script.finder_null = true;
        if (word == "receiver_null") script.receiver_null = true;
        if (word == "video") {
            std::string fourcc;
            // Numbers left off the end keep their earlier values: "video NV12 32 16" leaves the
            // stride at 0.
            words >> fourcc >> script.w >> script.h >> script.stride;
            script.fourcc = fourcc_of(fourcc);
        }
        if (word == "source") {
            Source source;
            words >> source.from >> source.to >> source.kind;
            std::string rest;
            // The name may hold spaces, so the rest of the line is taken whole and one separating
            // blank removed. "source 0 -1 video HOST (Cam)|addr" gives the name "HOST (Cam)" and
            // the url "addr".
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            const auto bar = rest.find('|');
            source.name = rest.substr(0, bar);
            if (bar != std::string::npos) source.url = rest.substr(bar + 1);
            script.sources.push_back(source);
        }
    }
    return script;
}

// Reads g_start, so the caller must hold g_lock.
double elapsed() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

// The end is exclusive: a source from 2 to 5 shows at 2.0 but not at 5.0, so another can take over
// at 5 without an overlap.
bool visible(const Source& source, double t) {
    return t >= source.from && (source.to < 0 || t < source.to);
}

// The entries of list point into the strings of names and urls, so they hold until the next
// listing or until the finder is destroyed.
struct Finder {
    std::vector<std::string> names;
    std::vector<std::string> urls;
    std::vector<NDIlib_source_t> list;
};

// Frames are numbered per receiver, and a capture that gives audio or nothing does not advance the
// number.
struct Receiver {
    std::string connected;
    int frames = 0;
};

// For 64 by 48 without a stride: NV12 has rows of 64 bytes and 48 + 24 rows, 4608 bytes; UYVY
// takes 6144 and BGRA 12288. A scripted stride replaces the row length for the chroma rows too.
std::size_t payload_bytes(const Script& s) {
    const bool planar = s.fourcc == NDIlib_FourCC_video_type_NV12 ||
                        s.fourcc == NDIlib_FourCC_video_type_I420 ||
                        s.fourcc == NDIlib_FourCC_video_type_YV12;
    const bool uyvy = s.fourcc == NDIlib_FourCC_video_type_UYVY;
    const int row = s.stride > 0 ? s.stride : (planar ? s.w : (uyvy ? 2 * s.w : 4 * s.w));
    const int rows = planar ? s.h + s.h / 2 : s.h;
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(rows);
}

void fill_frame(const Script& s, int n, std::uint8_t* data) {
    const bool four = s.fourcc == NDIlib_FourCC_video_type_BGRA ||
                      s.fourcc == NDIlib_FourCC_video_type_BGRX ||
                      s.fourcc == NDIlib_FourCC_video_type_RGBA || s.fourcc == NDIlib_FourCC_video_type_RGBX;
    if (!four) {
        // Setting everything to 128 first gives the chroma its value, and the loop then overwrites
        // just the luma. Padding at the end of a row stays 128.
        std::memset(data, 128, payload_bytes(s));
        const bool uyvy = s.fourcc == NDIlib_FourCC_video_type_UYVY;
        const int row = s.stride > 0 ? s.stride : (uyvy ? 2 * s.w : s.w);
        for (int y = 0; y < s.h; ++y) {
            std::uint8_t* line = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(row);
            if (uyvy) {
                // UYVY stores luma in the odd bytes. The value is cut to a byte, so it wraps to 0
                // at frame 240.
                for (int x = 0; x < s.w; ++x) line[2 * x + 1] = static_cast<std::uint8_t>(16 + n);
            } else {
                std::memset(line, 16 + n, static_cast<std::size_t>(s.w));
            }
        }
        return;
    }
    const int row = s.stride > 0 ? s.stride : 4 * s.w;
    const bool blue_first =
        s.fourcc == NDIlib_FourCC_video_type_BGRA || s.fourcc == NDIlib_FourCC_video_type_BGRX;
    for (int y = 0; y < s.h; ++y) {
        std::uint8_t* px = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(row);
        for (int x = 0; x < s.w; ++x, px += 4) {
            const auto b = static_cast<std::uint8_t>(n);
            const auto r = static_cast<std::uint8_t>(y);
            // Swapping bytes 0 and 2 keeps blue equal to n and red equal to y in all four formats,
            // so the decoded colours do not depend on the byte order.
            px[0] = blue_first ? b : r;
            px[1] = static_cast<std::uint8_t>(x);
            px[2] = blue_first ? r : b;
            // Written for the X formats too, where the byte carries no alpha.
            px[3] = 200;
        }
    }
}

}  // namespace

extern "C" {

// Each call rereads the script and restarts the clock, so source times count from the latest
// initialise. The script is stored even when it makes this call fail.
__attribute__((visibility("default"))) bool NDIlib_initialize() {
    std::lock_guard lock(g_lock);
    g_script = read_script();
    g_start = std::chrono::steady_clock::now();
    log_call("initialize");
    return !g_script.init_fails;
}

// Script and clock stay in place until the next initialise.
__attribute__((visibility("default"))) void NDIlib_destroy() {
    log_call("destroy");
}

__attribute__((visibility("default"))) NDIlib_find_instance_t NDIlib_find_create_v2(
    const NDIlib_find_create_t*) {
    std::lock_guard lock(g_lock);
    log_call("find_create");
    if (g_script.finder_null) return nullptr;
    return new Finder;
}

__attribute__((visibility("default"))) void NDIlib_find_destroy(NDIlib_find_instance_t finder) {
    log_call("find_destroy");
    // The cast back to Finder makes delete run the destructors of its vectors; a null handle does
    // nothing.
    delete static_cast<Finder*>(finder);
}

// Reports a change at once without using up the timeout, so a caller that polls in a loop is not
// slowed down here.
__attribute__((visibility("default"))) bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t,
                                                                         std::uint32_t) {
    log_call("find_wait");
    return true;
}

__attribute__((visibility("default"))) const NDIlib_source_t* NDIlib_find_get_current_sources(
    NDIlib_find_instance_t instance, std::uint32_t* count) {
    std::lock_guard lock(g_lock);
    log_call("get_sources");
    auto* finder = static_cast<Finder*>(instance);
    finder->names.clear();
    finder->urls.clear();
    finder->list.clear();
    const double t = elapsed();
    for (const Source& source : g_script.sources) {
        if (!visible(source, t)) continue;
        finder->names.push_back(source.name);
        finder->urls.push_back(source.url);
    }
    // Pointers are taken in a second pass, once names and urls have stopped growing. A push_back
    // that reallocates moves the strings, and pointers to short ones would dangle.
    for (std::size_t i = 0; i < finder->names.size(); ++i) {
        finder->list.push_back(
            {finder->names[i].c_str(), finder->urls[i].empty() ? nullptr : finder->urls[i].c_str()});
    }
    *count = static_cast<std::uint32_t>(finder->list.size());
    return finder->list.empty() ? nullptr : finder->list.data();
}

__attribute__((visibility("default"))) NDIlib_recv_instance_t NDIlib_recv_create_v3(
    const NDIlib_recv_create_v3_t* settings) {
    std::lock_guard lock(g_lock);
    // The settings are logged before the script can refuse the receiver, so a failed creation is
    // still recorded with its bandwidth and colour format.
    log_call("recv_create bandwidth=" + std::to_string(static_cast<int>(settings->bandwidth)) +
             " color=" + std::to_string(static_cast<int>(settings->color_format)));
    if (g_script.receiver_null) return nullptr;
    return new Receiver;
}

__attribute__((visibility("default"))) void NDIlib_recv_destroy(NDIlib_recv_instance_t receiver) {
    log_call("recv_destroy");
    delete static_cast<Receiver*>(receiver);
}

__attribute__((visibility("default"))) void NDIlib_recv_connect(NDIlib_recv_instance_t receiver,
                                                                const NDIlib_source_t* source) {
    log_call(std::string("recv_connect ") + (source && source->p_ndi_name ? source->p_ndi_name : ""));
    // A null source or name clears the connection, and captures then find no named source.
    static_cast<Receiver*>(receiver)->connected = source && source->p_ndi_name ? source->p_ndi_name : "";
}

// Returns at once whatever the timeout, and looks the source up again on every call, so a source
// that comes or goes by the script changes the next result.
__attribute__((visibility("default"))) NDIlib_frame_type_e NDIlib_recv_capture_v2(
    NDIlib_recv_instance_t instance, NDIlib_video_frame_v2_t* video, NDIlib_audio_frame_v2_t* audio,
    NDIlib_metadata_frame_t*, std::uint32_t) {
    std::lock_guard lock(g_lock);
    log_call("capture");
    auto* receiver = static_cast<Receiver*>(instance);
    const double t = elapsed();
    const Source* source = nullptr;
    for (const Source& candidate : g_script.sources) {
        // The loop does not stop at a match, so of several visible lines with the same name the
        // last one decides the kind.
        if (candidate.name == receiver->connected && visible(candidate, t)) source = &candidate;
    }
    if (source == nullptr || source->kind == "silent") return NDIlib_frame_type_none;
    if (source->kind == "audio") {
        *audio = NDIlib_audio_frame_v2_t{};
        audio->sample_rate = 48000;
        audio->no_channels = 2;
        // There are no samples and no buffer, so NDIlib_recv_free_audio_v2 has nothing to release.
        audio->no_samples = 0;
        return NDIlib_frame_type_audio;
    }
    receiver->frames += 1;
    *video = NDIlib_video_frame_v2_t{};
    video->xres = g_script.w;
    video->yres = g_script.h;
    video->FourCC = static_cast<NDIlib_FourCC_video_type_e>(g_script.fourcc);
    video->line_stride_in_bytes = g_script.stride;
    // Every video frame owns its buffer until the caller hands it to NDIlib_recv_free_video_v2,
    // which frees it with the matching call.
    video->p_data = static_cast<std::uint8_t*>(std::malloc(payload_bytes(g_script)));
    fill_frame(g_script, receiver->frames, video->p_data);
    return NDIlib_frame_type_video;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t,
                                                                      const NDIlib_video_frame_v2_t* video) {
    log_call("free_video");
    std::free(video->p_data);
}

__attribute__((visibility("default"))) void NDIlib_recv_free_audio_v2(NDIlib_recv_instance_t,
                                                                      const NDIlib_audio_frame_v2_t*) {
    log_call("free_audio");
}

__attribute__((visibility("default"))) void NDIlib_recv_free_metadata(NDIlib_recv_instance_t,
                                                                      const NDIlib_metadata_frame_t*) {
    log_call("free_metadata");
}

}  // extern "C"
