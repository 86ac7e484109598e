// Frames to ARGB32 images: the one-pass conversions give what QVideoFrame::toImage gives, every other
// frame goes through toImage, and frames without pixels give nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include "fake_video_backend.h"
#include "video/local_camera.h"

namespace spotwright::video {
namespace {

using testing::make_frame;

// Bytes that run through every value in every plane, differently per plane.
uchar pattern(int plane, int offset) {
    return static_cast<uchar>((offset * 7 + plane * 91 + offset / 13) & 0xff);
}

QImage reference(const QVideoFrame& frame) {
    return frame.toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(VideoFrameToArgb32, MatchesQtsConversionForEveryFormat) {
    const QVideoFrameFormat::PixelFormat formats[] = {
        QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_NV21,     QVideoFrameFormat::Format_YUYV,
        QVideoFrameFormat::Format_UYVY, QVideoFrameFormat::Format_BGRA8888, QVideoFrameFormat::Format_YUV420P,
    };
    for (const QVideoFrameFormat::PixelFormat format : formats) {
        {
            const QSize size(64, 36);
            SCOPED_TRACE(int(format));
            const auto opaque = [format](int plane, int offset) -> uchar {
                // Qt reads BGRA as premultiplied; with full alpha both readings agree.
                if (format == QVideoFrameFormat::Format_BGRA8888 && offset % 4 == 3) return 255;
                return pattern(plane, offset);
            };
            const QVideoFrame frame = make_frame(format, size, opaque);
            const QImage image = video_frame_to_argb32(frame);
            ASSERT_EQ(image.format(), QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), size);
            const QImage expected = reference(frame);
            int differing = 0;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) differing += image.pixel(x, y) != expected.pixel(x, y);
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

// Qt's own conversion goes wrong for odd sizes (and overruns its image for packed formats), so the
// last column and row are checked against the formula's colour: Y 150 with U and V 60 is (47, 237, 19).
TEST(VideoFrameToArgb32, OddSizesConvertToTheLastColumnAndRow) {
    struct Case {
        QVideoFrameFormat::PixelFormat format;
        int luma_parity;  // packed: offsets of this parity hold luma; -1: plane 0 is luma
    };
    for (const Case c : {Case{QVideoFrameFormat::Format_NV12, -1}, Case{QVideoFrameFormat::Format_NV21, -1},
                         Case{QVideoFrameFormat::Format_YUYV, 0}, Case{QVideoFrameFormat::Format_UYVY, 1}}) {
        SCOPED_TRACE(int(c.format));
        const QVideoFrame frame = make_frame(c.format, QSize(33, 17), [c](int plane, int offset) -> uchar {
            const bool luma = c.luma_parity < 0 ? plane == 0 : offset % 2 == c.luma_parity;
            return luma ? 150 : 60;
        });
        const QImage image = video_frame_to_argb32(frame);
        ASSERT_EQ(image.size(), QSize(33, 17));
        for (const QPoint at : {QPoint(0, 0), QPoint(32, 0), QPoint(31, 15), QPoint(32, 16)}) {
            EXPECT_EQ(image.pixel(at), qRgb(47, 237, 19)) << at.x() << "," << at.y();
        }
    }
}

TEST(VideoFrameToArgb32, BgrxBecomesOpaqueAndFramesWithoutPixelsGiveNothing) {
    const QVideoFrame bgrx = make_frame(QVideoFrameFormat::Format_BGRX8888, QSize(8, 4),
                                        [](int, int offset) -> uchar { return offset % 4 == 3 ? 0 : 0x40; });
    const QImage image = video_frame_to_argb32(bgrx);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(7, 3), qRgba(0x40, 0x40, 0x40, 0xff));

    EXPECT_TRUE(video_frame_to_argb32(QVideoFrame()).isNull());
}

}  // namespace
}  // namespace spotwright::video
