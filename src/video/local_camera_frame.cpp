// Frames of a local capture device to Format_ARGB32 images. The usual camera formats are converted
// in one pass into the image that gets published, with the BT.601 video-range integer formula that
// QVideoFrame::toImage applies on the CPU; QVideoFrame::toImage followed by a format conversion
// costs more than a 1080p frame period allows.
#include <QVideoFrameFormat>
#include <algorithm>
#include <cstdint>

#include "video/local_camera.h"

namespace spotwright::video {

namespace {

struct Chroma {
    int rv;
    int guv;
    int bu;
};

inline Chroma chroma(int u, int v) {
    const int uu = u - 128;
    const int vv = v - 128;
    return {409 * vv + 128, 100 * uu + 208 * vv + 128, 516 * uu + 128};
}

inline std::uint32_t argb(int y, const Chroma& c) {
    const int yy = (y - 16) * 298;
    const auto clamp = [](int value) { return static_cast<std::uint32_t>(std::clamp(value >> 8, 0, 255)); };
    return 0xff000000u | clamp(yy + c.rv) << 16 | clamp(yy - c.guv) << 8 | clamp(yy + c.bu);
}

// Two luma rows share one row of interleaved chroma pairs (u first unless swapped).
void convert_semi_planar(const QVideoFrame& frame, QImage& image, bool swapped) {
    const int width = image.width();
    const uchar* luma = frame.bits(0);
    const uchar* chroma_plane = frame.bits(1);
    const int luma_stride = frame.bytesPerLine(0);
    const int chroma_stride = frame.bytesPerLine(1);
    const int u_at = swapped ? 1 : 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* luma_row = luma + static_cast<std::ptrdiff_t>(y) * luma_stride;
        const uchar* chroma_row = chroma_plane + static_cast<std::ptrdiff_t>(y / 2) * chroma_stride;
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; x += 2) {
            const Chroma c = chroma(chroma_row[x + u_at], chroma_row[x + 1 - u_at]);
            out[x] = argb(luma_row[x], c);
            if (x + 1 < width) out[x + 1] = argb(luma_row[x + 1], c);
        }
    }
}

// Four bytes carry two pixels: luma at `y_at` and `y_at + 2`, chroma u at `u_at`, v at `v_at`.
void convert_packed(const QVideoFrame& frame, QImage& image, int y_at, int u_at, int v_at) {
    const int width = image.width();
    const uchar* bits = frame.bits(0);
    const int stride = frame.bytesPerLine(0);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = bits + static_cast<std::ptrdiff_t>(y) * stride;
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; x += 2) {
            const uchar* pair = row + x * 2;
            const Chroma c = chroma(pair[u_at], pair[v_at]);
            out[x] = argb(pair[y_at], c);
            if (x + 1 < width) out[x + 1] = argb(pair[y_at + 2], c);
        }
    }
}

// Blue, green, red, alpha bytes are a little-endian ARGB32 pixel; without alpha it becomes opaque.
void convert_bgra(const QVideoFrame& frame, QImage& image, bool opaque) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = frame.bits(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0);
        std::copy_n(row, row_bytes, image.scanLine(y));
        if (opaque) {
            auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) out[x] |= 0xff000000u;
        }
    }
}

bool has_direct_path(const QVideoFrame& frame) {
    const QVideoFrameFormat format = frame.surfaceFormat();
    if (frame.rotationAngle() != QVideoFrame::Rotation0 || frame.mirrored() || format.isMirrored() ||
        format.scanLineDirection() != QVideoFrameFormat::TopToBottom) {
        return false;
    }
    switch (frame.pixelFormat()) {
        case QVideoFrameFormat::Format_BGRA8888:
        case QVideoFrameFormat::Format_BGRX8888:
            return true;
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_NV21:
        case QVideoFrameFormat::Format_YUYV:
        case QVideoFrameFormat::Format_UYVY:
            return (format.colorSpace() == QVideoFrameFormat::ColorSpace_Undefined ||
                    format.colorSpace() == QVideoFrameFormat::ColorSpace_BT601) &&
                   format.colorRange() != QVideoFrameFormat::ColorRange_Full;
        default:
            return false;
    }
}

// Converts a frame mapped for reading; a null image when its planes do not cover its size.
QImage convert_mapped(const QVideoFrame& frame) {
    const int width = frame.width();
    const int height = frame.height();
    const bool semi_planar = frame.pixelFormat() == QVideoFrameFormat::Format_NV12 ||
                             frame.pixelFormat() == QVideoFrameFormat::Format_NV21;
    const int packed_bytes = frame.pixelFormat() == QVideoFrameFormat::Format_BGRA8888 ||
                                     frame.pixelFormat() == QVideoFrameFormat::Format_BGRX8888
                                 ? width * 4
                                 : (width + 1) / 2 * 4;
    const int needed_planes = semi_planar ? 2 : 1;
    if (frame.planeCount() < needed_planes || width <= 0 || height <= 0) return {};
    if (semi_planar) {
        if (frame.bytesPerLine(0) < width || frame.bytesPerLine(1) < (width + 1) / 2 * 2 ||
            frame.mappedBytes(0) < frame.bytesPerLine(0) * (height - 1) + width ||
            frame.mappedBytes(1) < frame.bytesPerLine(1) * ((height + 1) / 2 - 1) + (width + 1) / 2 * 2) {
            return {};
        }
    } else if (frame.bytesPerLine(0) < packed_bytes ||
               frame.mappedBytes(0) < frame.bytesPerLine(0) * (height - 1) + packed_bytes) {
        return {};
    }

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    switch (frame.pixelFormat()) {
        case QVideoFrameFormat::Format_NV12:
            convert_semi_planar(frame, image, false);
            break;
        case QVideoFrameFormat::Format_NV21:
            convert_semi_planar(frame, image, true);
            break;
        case QVideoFrameFormat::Format_YUYV:
            convert_packed(frame, image, 0, 1, 3);
            break;
        case QVideoFrameFormat::Format_UYVY:
            convert_packed(frame, image, 1, 0, 2);
            break;
        case QVideoFrameFormat::Format_BGRX8888:
            convert_bgra(frame, image, true);
            break;
        default:
            convert_bgra(frame, image, false);
            break;
    }
    return image;
}

}  // namespace

QImage video_frame_to_argb32(const QVideoFrame& frame) {
    if (!frame.isValid()) return {};
    if (has_direct_path(frame)) {
        QVideoFrame mapped = frame;  // shares the buffer; mapping needs a non-const frame
        if (mapped.map(QVideoFrame::ReadOnly)) {
            QImage image = convert_mapped(mapped);
            mapped.unmap();
            if (!image.isNull()) return image;
        }
    }
    QImage image = frame.toImage();
    if (image.isNull()) return image;
    if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
    return image;
}

}  // namespace spotwright::video
