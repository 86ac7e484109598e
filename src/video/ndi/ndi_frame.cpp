/*
 * Checks a captured NDI frame against its claimed size and converts it to BGRA, then offers the
 * step arithmetic and sampling that shrink a large image. Pixel formats are grouped into families
 * that share a row width and a row count, and both the payload length and the bounds check are
 * computed from these. The conversion reads the payload only after its length has been checked.
 * decimation_step() picks the step that decimate() applies.
 */
#include "video/ndi/ndi_frame.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "video/ndi/ndi_api.h"

namespace spotwright::video::ndi {

namespace {

// Formats in one family have the same memory layout size; the exact code still decides channel
// order and conversion.
enum class Family { FourByte, Uyvy, Planar420, Unknown };

Family family_of(std::optional<std::uint32_t> fourcc) {
    if (!fourcc) return Family::Unknown;
    switch (*fourcc) {
        case NDIlib_FourCC_video_type_BGRA:
        case NDIlib_FourCC_video_type_BGRX:
        case NDIlib_FourCC_video_type_RGBA:
        case NDIlib_FourCC_video_type_RGBX:
            return Family::FourByte;
        case NDIlib_FourCC_video_type_UYVY:
            return Family::Uyvy;
        case NDIlib_FourCC_video_type_NV12:
        case NDIlib_FourCC_video_type_I420:
        case NDIlib_FourCC_video_type_YV12:
            return Family::Planar420;
        default:
            return Family::Unknown;
    }
}

// Bytes in a row without padding: 1920 pixels take 7680 in a four-byte format, 3840 in UYVY and
// 1920 in the luma plane of a planar one. An unknown format counts as four bytes per pixel.
std::size_t tight_row(Family family, int xres) {
    const auto x = static_cast<std::size_t>(xres);
    switch (family) {
        case Family::FourByte:
            return 4 * x;
        case Family::Uyvy:
            return 2 * x;
        case Family::Planar420:
            return x;
        case Family::Unknown:
            break;
    }
    return 4 * x;
}

// The 4:2:0 formats store chroma in half as many full-width rows again: 1080 lines need 1080 + 540
// = 1620 rows.
std::size_t rows_needed(Family family, int yres) {
    const auto y = static_cast<std::size_t>(yres);
    return family == Family::Planar420 ? y + y / 2 : y;
}

const char* short_message(std::uint32_t fourcc) {
    switch (fourcc) {
        case NDIlib_FourCC_video_type_BGRA:
        case NDIlib_FourCC_video_type_BGRX:
            return "NDI BGRA frame is smaller than expected.";
        case NDIlib_FourCC_video_type_RGBA:
        case NDIlib_FourCC_video_type_RGBX:
            return "NDI RGBA frame is smaller than expected.";
        case NDIlib_FourCC_video_type_UYVY:
            return "NDI UYVY frame is smaller than expected.";
        case NDIlib_FourCC_video_type_NV12:
            return "NDI NV12 frame is smaller than expected.";
        default:
            return "NDI planar YUV frame is smaller than expected.";
    }
}

// A tight copy whose pixel bytes are taken in the order `order` from each source pixel; with
// `opaque` the fourth byte becomes 255.
cv::Mat reorder(const cv::Mat& src, const int order[4], bool opaque) {
    cv::Mat out(src.rows, src.cols, CV_8UC4);
    for (int y = 0; y < src.rows; ++y) {
        const std::uint8_t* in = src.ptr<std::uint8_t>(y);
        std::uint8_t* to = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < src.cols; ++x, in += 4, to += 4) {
            to[0] = in[order[0]];
            to[1] = in[order[1]];
            to[2] = in[order[2]];
            to[3] = opaque ? 255 : in[order[3]];
        }
    }
    return out;
}

}  // namespace

// NV12 at 1920 x 1080 without a stride gives 1620 * 1920 = 3110400 bytes. An unknown format still
// gets a length above zero, so the conversion can report the format instead of an empty payload.
std::size_t ndi_payload_length(std::optional<std::uint32_t> fourcc, int xres, int yres, int stride) {
    if (xres <= 0 || yres <= 0) return 0;
    const Family family = family_of(fourcc);
    const std::size_t row = stride > 0 ? static_cast<std::size_t>(stride) : tight_row(family, xres);
    return rows_needed(family, yres) * row;
}

// Reads the lowest byte first, the reverse of how SW_NDI_FOURCC packs the characters.
std::string fourcc_text(std::optional<std::uint32_t> fourcc) {
    if (!fourcc) return "None";
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[static_cast<std::size_t>(i)] = static_cast<char>((*fourcc >> (8 * i)) & 0xff);
    return text;
}

BgraFrame bgra_frame_from_ndi(const NdiFrameView& frame) {
    if (frame.data == nullptr || frame.length == 0) return {{}, "NDI frame payload is empty."};
    if (frame.xres <= 0 || frame.yres <= 0) {
        return {{},
                fmt::format("NDI frame has invalid dimensions (xres={}, yres={}, stride={}, shape=({},)).",
                            frame.xres, frame.yres, frame.stride, frame.length)};
    }
    const Family family = family_of(frame.fourcc);
    if (family == Family::Unknown) {
        return {{}, fmt::format("Unsupported NDI pixel format {}.", fourcc_text(frame.fourcc))};
    }
    // A known family implies that the code is present, so the optional can be read without a
    // check.
    const std::uint32_t code = *frame.fourcc;
    const std::size_t tight = tight_row(family, frame.xres);
    // A negative stride wraps to a huge value here; the sign test below rejects it before the
    // product is looked at.
    const std::size_t row_bytes =
        frame.stride != 0 ? static_cast<std::size_t>(static_cast<long long>(frame.stride)) : tight;
    const std::size_t rows = rows_needed(family, frame.yres);
    // A stride below the tight row is refused as well, since the rows would then overlap; it
    // shares the message for a short payload.
    if (frame.stride < 0 || frame.length < rows * row_bytes || row_bytes < tight) {
        return {{}, short_message(code)};
    }
    auto* data = const_cast<std::uint8_t*>(frame.data);  // only ever read

    if (family == Family::FourByte) {
        if (row_bytes % 4 != 0) throw std::runtime_error("NDI frame stride is not a whole number of pixels");
        const cv::Mat view(frame.yres, frame.xres, CV_8UC4, data, row_bytes);
        static constexpr int SAME[4] = {0, 1, 2, 3};
        // Output byte 0, blue, is read from input byte 2 and red the other way round; green and
        // alpha keep their places.
        static constexpr int SWAP[4] = {2, 1, 0, 3};
        switch (code) {
            case NDIlib_FourCC_video_type_BGRA:
                // Only a tight frame is passed on without a copy, so the caller must finish with
                // it before the runtime's buffer is freed. clone() drops the row padding and owns
                // its pixels.
                return {row_bytes == tight ? view : view.clone(), ""};
            case NDIlib_FourCC_video_type_BGRX:
                // Always a private copy: the runtime's buffer is never written.
                return {reorder(view, SAME, true), ""};
            case NDIlib_FourCC_video_type_RGBA:
                return {reorder(view, SWAP, false), ""};
            default:
                return {reorder(view, SWAP, true), ""};
        }
    }
    cv::Mat out;
    if (family == Family::Uyvy) {
        // Two channels per pixel: one byte is luma, the other alternates between U and V, which
        // neighbouring pixels share.
        const cv::Mat block(frame.yres, frame.xres, CV_8UC2, data, row_bytes);
        cv::cvtColor(block, out, cv::COLOR_YUV2BGRA_UYVY);
        return {out, ""};
    }
    // OpenCV takes luma and chroma as one single-channel image, so its height is the row count
    // including chroma, not yres.
    const cv::Mat block(static_cast<int>(rows), frame.xres, CV_8UC1, data, row_bytes);
    const int conversion = code == NDIlib_FourCC_video_type_NV12   ? cv::COLOR_YUV2BGRA_NV12
                           : code == NDIlib_FourCC_video_type_I420 ? cv::COLOR_YUV2BGRA_I420
                                                                   : cv::COLOR_YUV2BGRA_YV12;
    cv::cvtColor(block, out, conversion);
    return {out, ""};
}

// The first step comes from the longer side, rounded up: 3841 against a limit of 1920 gives 3, as
// 2 would leave 1921. The loop then raises it for the byte limit and ends at the latest when the
// image is down to one pixel.
int decimation_step(int w, int h, int max_side, std::size_t block_size) {
    const int longest = std::max(w, h);
    int step = 1;
    if (longest > max_side) {
        step = std::max(1, static_cast<int>(std::ceil(static_cast<double>(longest) / max_side)));
    }
    // A frame whose sides fit may still hold more bytes than the block (3840 × 2400): take the next
    // steps until it fits.
    while (step < longest) {
        const std::size_t rows = static_cast<std::size_t>((h + step - 1) / step);
        const std::size_t cols = static_cast<std::size_t>((w + step - 1) / step);
        if (rows * cols * 4 <= block_size) break;
        ++step;
    }
    return step;
}

// With a step of 1 the result shares the input's pixels, so a view of the runtime's buffer remains
// one. Otherwise sizes round up: 5 rows at step 2 give rows 0, 2 and 4, and the last index stays
// inside the source.
cv::Mat decimate(const cv::Mat& bgra, int step) {
    if (step <= 1) return bgra;
    const int rows = (bgra.rows + step - 1) / step;
    const int cols = (bgra.cols + step - 1) / step;
    cv::Mat out(rows, cols, CV_8UC4);
    for (int y = 0; y < rows; ++y) {
        // Each pixel moves as one 32-bit value, so the channel order and alpha are kept.
        const auto* in = bgra.ptr<std::uint32_t>(y * step);
        auto* to = out.ptr<std::uint32_t>(y);
        for (int x = 0; x < cols; ++x) to[x] = in[x * step];
    }
    return out;
}

}  // namespace spotwright::video::ndi
