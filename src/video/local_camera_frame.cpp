// Frames of a local capture device to Format_ARGB32 images. The usual camera formats are converted
// in one pass straight into the image that gets published, with the BT.601 video-range integer
// formula that QVideoFrame::toImage applies on the CPU, so the pixels are the same; toImage followed
// by the format conversion costs several times more, too much for a 1080p frame period on a busy
// machine. Any other frame goes through toImage.
#include <QVideoFrameFormat>
#include <algorithm>
#include <cstdint>

#include "video/local_camera.h"

namespace spotwright::video {

namespace {

// The row converters run for every pixel of every frame: they are built for vectorising (this file
// is compiled with -O3, see src/video/CMakeLists.txt), with an AVX2 variant picked at load time where
// the processor has it.

inline std::uint32_t argb(int luma, int u, int v) {
    const int yy = (luma - 16) * 298;
    const int uu = u - 128;
    const int vv = v - 128;
    int r = (yy + 409 * vv + 128) >> 8;
    int g = (yy - 100 * uu - 208 * vv - 128) >> 8;
    int b = (yy + 516 * uu + 128) >> 8;
    r = r < 0 ? 0 : (r > 255 ? 255 : r);
    g = g < 0 ? 0 : (g > 255 ? 255 : g);
    b = b < 0 ? 0 : (b > 255 ? 255 : b);
    return 0xff000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

// Two pixels share one chroma pair; a last odd pixel takes the pair that starts at its column.
// Semi-planar rows: luma bytes, and chroma bytes u v (nv12) or v u (nv21) per pixel pair.
template <int U, int V>
inline void semi_planar_row(const uchar* __restrict luma, const uchar* __restrict chroma,
                            std::uint32_t* __restrict out, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const int u = chroma[2 * i + U];
        const int v = chroma[2 * i + V];
        out[2 * i] = argb(luma[2 * i], u, v);
        out[2 * i + 1] = argb(luma[2 * i + 1], u, v);
    }
    if (width % 2 != 0) out[width - 1] = argb(luma[width - 1], chroma[2 * pairs + U], chroma[2 * pairs + V]);
}

// Packed rows: four bytes per pixel pair, y0 u y1 v (yuyv) or u y0 v y1 (uyvy).
template <int Y0, int U, int Y1, int V>
inline void packed_row(const uchar* __restrict row, std::uint32_t* __restrict out, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uchar* pair = row + 4 * i;
        out[2 * i] = argb(pair[Y0], pair[U], pair[V]);
        out[2 * i + 1] = argb(pair[Y1], pair[U], pair[V]);
    }
    if (width % 2 != 0) {
        const uchar* pair = row + 4 * pairs;
        out[width - 1] = argb(pair[Y0], pair[U], pair[V]);
    }
}

using SemiPlanarRow = void (*)(const uchar*, const uchar*, std::uint32_t*, int);
using PackedRow = void (*)(const uchar*, std::uint32_t*, int);

// The AVX2 variants are picked by resolvers that run while the program is loaded, before
// ThreadSanitizer's runtime is ready to see their calls; its builds keep the one plain variant, as do
// the systems whose loader runs no resolvers (ifunc: x86-64 ELF only).
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__) || !defined(__ELF__)
#define SW_ROW_CLONES
#else
#define SW_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#endif

SW_ROW_CLONES void nv12_row(const uchar* luma, const uchar* chroma, std::uint32_t* out, int width) {
    semi_planar_row<0, 1>(luma, chroma, out, width);
}
SW_ROW_CLONES void nv21_row(const uchar* luma, const uchar* chroma, std::uint32_t* out, int width) {
    semi_planar_row<1, 0>(luma, chroma, out, width);
}
SW_ROW_CLONES void yuyv_row(const uchar* row, std::uint32_t* out, int width) {
    packed_row<0, 1, 2, 3>(row, out, width);
}
SW_ROW_CLONES void uyvy_row(const uchar* row, std::uint32_t* out, int width) {
    packed_row<1, 0, 3, 2>(row, out, width);
}

#undef SW_ROW_CLONES

void convert_semi_planar(const QVideoFrame& frame, QImage& image, bool swapped) {
    const SemiPlanarRow row = swapped ? nv21_row : nv12_row;
    for (int y = 0; y < image.height(); ++y) {
        row(frame.bits(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0),
            frame.bits(1) + static_cast<std::ptrdiff_t>(y / 2) * frame.bytesPerLine(1),
            reinterpret_cast<std::uint32_t*>(image.scanLine(y)), image.width());
    }
}

void convert_packed(const QVideoFrame& frame, QImage& image, bool luma_first) {
    const PackedRow row = luma_first ? yuyv_row : uyvy_row;
    for (int y = 0; y < image.height(); ++y) {
        row(frame.bits(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0),
            reinterpret_cast<std::uint32_t*>(image.scanLine(y)), image.width());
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
            convert_packed(frame, image, true);
            break;
        case QVideoFrameFormat::Format_UYVY:
            convert_packed(frame, image, false);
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
