// The NDI runtime: a vendor library loaded at run time, never linked. The types and the thirteen entry
// points the receiver uses are declared here from the SDK's published documentation (C calling
// convention, the SDK's field order).
//
// The runtime is looked up from SPOTWRIGHT_NDI_RUNTIME when that is an absolute path, otherwise by its
// soname through the system loader; a relative path is never tried.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {

typedef void* NDIlib_find_instance_t;
typedef void* NDIlib_recv_instance_t;

struct NDIlib_source_t {
    const char* p_ndi_name;
    const char* p_url_address;
};

struct NDIlib_find_create_t {
    bool show_local_sources;
    const char* p_groups;
    const char* p_extra_ips;
};

enum NDIlib_frame_type_e : int {
    NDIlib_frame_type_none = 0,
    NDIlib_frame_type_video = 1,
    NDIlib_frame_type_audio = 2,
    NDIlib_frame_type_metadata = 3,
    NDIlib_frame_type_error = 4,
    NDIlib_frame_type_status_change = 100,
};

enum NDIlib_recv_bandwidth_e : int {
    NDIlib_recv_bandwidth_metadata_only = -10,
    NDIlib_recv_bandwidth_audio_only = 10,
    NDIlib_recv_bandwidth_lowest = 0,
    NDIlib_recv_bandwidth_highest = 100,
};

enum NDIlib_recv_color_format_e : int {
    NDIlib_recv_color_format_BGRX_BGRA = 0,
    NDIlib_recv_color_format_UYVY_BGRA = 1,
    NDIlib_recv_color_format_RGBX_RGBA = 2,
    NDIlib_recv_color_format_UYVY_RGBA = 3,
    NDIlib_recv_color_format_fastest = 100,
    NDIlib_recv_color_format_best = 101,
};

#define SW_NDI_FOURCC(a, b, c, d) \
    ((std::uint32_t)(a) | ((std::uint32_t)(b) << 8) | ((std::uint32_t)(c) << 16) | ((std::uint32_t)(d) << 24))

enum NDIlib_FourCC_video_type_e : std::uint32_t {
    NDIlib_FourCC_video_type_UYVY = SW_NDI_FOURCC('U', 'Y', 'V', 'Y'),
    NDIlib_FourCC_video_type_NV12 = SW_NDI_FOURCC('N', 'V', '1', '2'),
    NDIlib_FourCC_video_type_I420 = SW_NDI_FOURCC('I', '4', '2', '0'),
    NDIlib_FourCC_video_type_YV12 = SW_NDI_FOURCC('Y', 'V', '1', '2'),
    NDIlib_FourCC_video_type_BGRA = SW_NDI_FOURCC('B', 'G', 'R', 'A'),
    NDIlib_FourCC_video_type_BGRX = SW_NDI_FOURCC('B', 'G', 'R', 'X'),
    NDIlib_FourCC_video_type_RGBA = SW_NDI_FOURCC('R', 'G', 'B', 'A'),
    NDIlib_FourCC_video_type_RGBX = SW_NDI_FOURCC('R', 'G', 'B', 'X'),
};

enum NDIlib_frame_format_type_e : int {
    NDIlib_frame_format_type_progressive = 1,
    NDIlib_frame_format_type_interleaved = 0,
    NDIlib_frame_format_type_field_0 = 2,
    NDIlib_frame_format_type_field_1 = 3,
};

struct NDIlib_recv_create_v3_t {
    NDIlib_source_t source_to_connect_to;
    NDIlib_recv_color_format_e color_format;
    NDIlib_recv_bandwidth_e bandwidth;
    bool allow_video_fields;
    const char* p_ndi_recv_name;
};

struct NDIlib_video_frame_v2_t {
    int xres;
    int yres;
    NDIlib_FourCC_video_type_e FourCC;
    int frame_rate_N;
    int frame_rate_D;
    float picture_aspect_ratio;
    NDIlib_frame_format_type_e frame_format_type;
    std::int64_t timecode;
    std::uint8_t* p_data;
    union {
        int line_stride_in_bytes;
        int data_size_in_bytes;
    };
    const char* p_metadata;
    std::int64_t timestamp;
};

struct NDIlib_audio_frame_v2_t {
    int sample_rate;
    int no_channels;
    int no_samples;
    std::int64_t timecode;
    float* p_data;
    int channel_stride_in_bytes;
    const char* p_metadata;
    std::int64_t timestamp;
};

struct NDIlib_metadata_frame_t {
    int length;
    std::int64_t timecode;
    char* p_data;
};

}  // extern "C"

namespace spotwright::video::ndi {

// The bound entry points of one loaded runtime. Every pointer is set when load() succeeded.
struct NdiApi {
    bool (*initialize)();
    void (*destroy)();
    NDIlib_find_instance_t (*find_create_v2)(const NDIlib_find_create_t*);
    void (*find_destroy)(NDIlib_find_instance_t);
    bool (*find_wait_for_sources)(NDIlib_find_instance_t, std::uint32_t);
    const NDIlib_source_t* (*find_get_current_sources)(NDIlib_find_instance_t, std::uint32_t*);
    NDIlib_recv_instance_t (*recv_create_v3)(const NDIlib_recv_create_v3_t*);
    void (*recv_destroy)(NDIlib_recv_instance_t);
    void (*recv_connect)(NDIlib_recv_instance_t, const NDIlib_source_t*);
    NDIlib_frame_type_e (*recv_capture_v2)(NDIlib_recv_instance_t, NDIlib_video_frame_v2_t*,
                                           NDIlib_audio_frame_v2_t*, NDIlib_metadata_frame_t*, std::uint32_t);
    void (*recv_free_video_v2)(NDIlib_recv_instance_t, const NDIlib_video_frame_v2_t*);
    void (*recv_free_audio_v2)(NDIlib_recv_instance_t, const NDIlib_audio_frame_v2_t*);
    void (*recv_free_metadata)(NDIlib_recv_instance_t, const NDIlib_metadata_frame_t*);

    // Binds the runtime at `path` (absolute) or, with an empty path, the runtime's soname through the
    // system loader. None when the library or any entry point is missing, or the path is relative.
    static std::shared_ptr<const NdiApi> load(const std::string& path);
    // Where this process looks for the runtime: SPOTWRIGHT_NDI_RUNTIME when absolute, else empty.
    static std::string configured_path();

    void* handle = nullptr;
};

// The runtime of this process, looked up once on first use; none when it could not be bound.
const NdiApi* ndi_api();

}  // namespace spotwright::video::ndi
