// Turning one captured NDI video frame into BGRA pixels (blue, green, red, alpha; rows top-down), and
// the integer-step reduction of frames that are too large for the frame block. Bad frames come back as
// a message next to an empty image, never as an error; the worker shows the message as its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace spotwright::video::ndi {

// A captured frame as the runtime hands it over: the payload and its byte length, the size in pixels,
// the row stride in bytes (0: the format's tight row) and the pixel format.
struct NdiFrameView {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    int xres = 0;
    int yres = 0;
    int stride = 0;
    std::optional<std::uint32_t> fourcc;
};

// The payload's byte length from the runtime's plane sizes: yres rows of the stride for the four-byte
// formats and UYVY, yres and yres / 2 rows for NV12, I420 and YV12.
std::size_t ndi_payload_length(std::optional<std::uint32_t> fourcc, int xres, int yres, int stride);

// The FourCC's four characters, or "None".
std::string fourcc_text(std::optional<std::uint32_t> fourcc);

struct BgraFrame {
    // Empty when the frame could not be converted. A tight BGRA frame may be a view of the payload,
    // valid only while the runtime's frame is held; every other result owns its pixels.
    cv::Mat image;
    std::string message;  // empty on success
};

// Throws std::runtime_error for a four-byte stride that is not a whole number of pixels, and passes
// OpenCV's errors for blocks its conversion refuses.
BgraFrame bgra_frame_from_ndi(const NdiFrameView& frame);

// The smallest step that brings the longer side to at most `max_side` and the frame's bytes to at most
// `block_size`; 1 when the frame fits as it is.
int decimation_step(int w, int h, int max_side, std::size_t block_size);

// Every `step`-th row and column from the first, as a new tight image (nearest sample, no filtering).
cv::Mat decimate(const cv::Mat& bgra, int step);

}  // namespace spotwright::video::ndi
