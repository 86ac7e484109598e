/*
 * Feeds hand-made byte blocks to the NDI frame conversion and checks the BGRA image or the message
 * that comes back. payload() makes the bytes and view_of() wraps them in a frame view that borrows
 * them, so the vector has to outlive both the view and an image that may point into it. Malformed
 * frames are expected to give a message and an empty image, while blocks that pass the size checks
 * but cannot be reshaped or converted throw. The last tests cover the whole-number decimation that
 * brings a frame within a side limit and the shared block.
 */
#include "video/ndi/ndi_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "video/ndi/ndi_api.h"
#include "video/ndi/ndi_worker.h"

namespace spotwright::video::ndi {
namespace {

constexpr std::uint32_t BGRA = NDIlib_FourCC_video_type_BGRA;
constexpr std::uint32_t BGRX = NDIlib_FourCC_video_type_BGRX;
constexpr std::uint32_t RGBA = NDIlib_FourCC_video_type_RGBA;
constexpr std::uint32_t RGBX = NDIlib_FourCC_video_type_RGBX;
constexpr std::uint32_t UYVY = NDIlib_FourCC_video_type_UYVY;
constexpr std::uint32_t NV12 = NDIlib_FourCC_video_type_NV12;
constexpr std::uint32_t I420 = NDIlib_FourCC_video_type_I420;
constexpr std::uint32_t YV12 = NDIlib_FourCC_video_type_YV12;

// A payload of `length` bytes, each byte its offset modulo 251.
std::vector<std::uint8_t> payload(std::size_t length) {
    // 251 is below 256 and shares no factor with the strides used here, so a wrong row offset
    // shows up. Row 1 of a block with stride 7744 starts with 7744 % 251 = 214, whereas reading it
    // at the tight offset 7680 would give 150.
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

NdiFrameView view_of(const std::vector<std::uint8_t>& bytes, std::optional<std::uint32_t> fourcc, int xres,
                     int yres, int stride) {
    // An empty vector may return a non-null data(), so null is passed explicitly to make the
    // no-payload case unambiguous. Nothing is copied here: the view is valid as long as `bytes`
    // is.
    return {bytes.empty() ? nullptr : bytes.data(), bytes.size(), xres, yres, stride, fourcc};
}

TEST(NdiFrameConversion, SizesStridesAndMessages) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> fourcc;
        int xres, yres, stride;
        std::size_t length;
        const char* message;  // empty: converts
    };
    // A tight BGRA row is 1920 * 4 = 7680 bytes, and stride 0 stands for the tight row. The 7676
    // case carries enough bytes for 7744 per row, so it is the stride that gets refused, not the
    // length. The 4:2:0 formats need 1080 luma rows plus 540 rows of chroma, hence 1620 * 1920.
    // BGRX and RGBX failures are reported under the names BGRA and RGBA.
    const Case cases[] = {
        {"BGRA tight", BGRA, 1920, 1080, 7680, 1080 * 7680, ""},
        {"BGRA stride 0", BGRA, 1920, 1080, 0, 1080 * 7680, ""},
        {"BGRA padded rows", BGRA, 1920, 1080, 7744, 1080 * 7744, ""},
        {"BGRA longer payload", BGRA, 16, 8, 0, 16 * 8 * 4 + 100, ""},
        {"BGRA one byte short", BGRA, 1920, 1080, 7680, 1080 * 7680 - 1,
         "NDI BGRA frame is smaller than expected."},
        {"BGRA stride below the row", BGRA, 1920, 1080, 7676, 1080 * 7744,
         "NDI BGRA frame is smaller than expected."},
        {"BGRX short", BGRX, 16, 8, 0, 16 * 8 * 4 - 4, "NDI BGRA frame is smaller than expected."},
        {"RGBA short", RGBA, 16, 8, 0, 16 * 8 * 4 - 1, "NDI RGBA frame is smaller than expected."},
        {"RGBX stride below the row", RGBX, 16, 8, 60, 16 * 8 * 4,
         "NDI RGBA frame is smaller than expected."},
        {"UYVY stride 0", UYVY, 1920, 1080, 0, 1080 * 3840, ""},
        {"UYVY short", UYVY, 1920, 1080, 3840, 1080 * 3840 - 1, "NDI UYVY frame is smaller than expected."},
        {"NV12 stride 0", NV12, 1920, 1080, 0, 1620 * 1920, ""},
        {"NV12 short", NV12, 1920, 1080, 1920, 1620 * 1920 - 1, "NDI NV12 frame is smaller than expected."},
        {"I420", I420, 1920, 1080, 1920, 1620 * 1920, ""},
        {"I420 short", I420, 1920, 1080, 1920, 1080 * 1920, "NDI planar YUV frame is smaller than expected."},
        {"YV12 stride below the row", YV12, 1920, 1080, 1918, 1620 * 1920,
         "NDI planar YUV frame is smaller than expected."},
        {"no payload", BGRA, 1920, 1080, 7680, 0, "NDI frame payload is empty."},
        {"xres 0", BGRA, 0, 1080, 7680, 1080 * 7680,
         "NDI frame has invalid dimensions (xres=0, yres=1080, stride=7680, shape=(8294400,))."},
        {"yres negative", UYVY, 8, -2, 0, 64,
         "NDI frame has invalid dimensions (xres=8, yres=-2, stride=0, shape=(64,))."},
        {"unlisted FourCC", SW_NDI_FOURCC('P', '2', '1', '6'), 16, 8, 0, 1024,
         "Unsupported NDI pixel format P216."},
        {"no FourCC", std::nullopt, 16, 8, 0, 1024, "Unsupported NDI pixel format None."},
    };
    for (const Case& c : cases) {
        const auto bytes = payload(c.length);
        // `bytes` is a named local because the image may point into it; a temporary would be gone
        // before the checks below read the image.
        const BgraFrame out = bgra_frame_from_ndi(view_of(bytes, c.fourcc, c.xres, c.yres, c.stride));
        EXPECT_EQ(out.message, c.message) << c.name;
        if (std::string(c.message).empty()) {
            ASSERT_FALSE(out.image.empty()) << c.name;
            EXPECT_EQ(out.image.cols, c.xres) << c.name;
            EXPECT_EQ(out.image.rows, c.yres) << c.name;
            EXPECT_EQ(out.image.type(), CV_8UC4) << c.name;
        } else {
            EXPECT_TRUE(out.image.empty()) << c.name;
        }
    }
}

TEST(NdiFrameConversion, TightBgraIsAViewAndPaddedRowsAreCutInACopy) {
    const auto tight = payload(1080 * 7680);
    const BgraFrame view = bgra_frame_from_ndi(view_of(tight, BGRA, 1920, 1080, 7680));
    // Equal addresses prove that no pixel was copied, which also means the image dies with the
    // payload.
    EXPECT_EQ(view.image.data, tight.data());

    const auto padded = payload(1080 * 7744);
    const BgraFrame copy = bgra_frame_from_ndi(view_of(padded, BGRA, 1920, 1080, 7744));
    ASSERT_FALSE(copy.image.empty());
    EXPECT_NE(copy.image.data, padded.data());
    EXPECT_TRUE(copy.image.isContinuous());
    // Row 0 matches even if the stride is ignored; rows 1 and 1079 do not, since their source
    // offsets are 7744 and 1079 * 7744 while the copy is packed at 7680.
    for (int row : {0, 1, 1079}) {
        const std::uint8_t* got = copy.image.ptr<std::uint8_t>(row);
        const std::uint8_t* want = padded.data() + static_cast<std::size_t>(row) * 7744;
        EXPECT_TRUE(std::equal(got, got + 7680, want)) << "row " << row;
    }
}

TEST(NdiFrameConversion, ByteOrdersAndAlpha) {
    struct Case {
        std::uint32_t fourcc;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
    };
    // One pixel with stride 0 is four bytes. RGBA and RGBX swap the first and third byte, and the
    // X formats come in with a fourth byte of 0 that must become 255, or the pixel would be fully
    // transparent.
    const Case cases[] = {
        {BGRA, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {BGRX, {10, 20, 30, 0}, {10, 20, 30, 255}},
        {RGBA, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {RGBX, {10, 20, 30, 0}, {30, 20, 10, 255}},
    };
    for (const Case& c : cases) {
        // A separate copy goes to the conversion so that comparing it with c.in afterwards reveals
        // a write into the input, for instance when the alpha of BGRX is filled in.
        const std::vector<std::uint8_t> bytes = c.in;
        const BgraFrame out = bgra_frame_from_ndi(view_of(bytes, c.fourcc, 1, 1, 0));
        ASSERT_EQ(out.message, "") << fourcc_text(c.fourcc);
        const std::uint8_t* px = out.image.ptr<std::uint8_t>(0);
        EXPECT_EQ(std::vector<std::uint8_t>(px, px + 4), c.out) << fourcc_text(c.fourcc);
        EXPECT_EQ(bytes, c.in) << fourcc_text(c.fourcc) << ": the runtime's buffer was written";
    }
}

TEST(NdiFrameConversion, YuvFormatsGiveTheBt601Colour) {
    // A 4 × 2 frame of one colour: Y 100, U 90, V 160, laid out per format.
    const std::uint8_t Y = 100, U = 90, V = 160;
    // With these values luma is 1.164 * 84 = 97.8, which gives R 148.8, G 86.6 and B 21.1.
    const double luma = 1.164 * (Y - 16);
    const double want_r = luma + 1.596 * (V - 128);
    const double want_g = luma - 0.813 * (V - 128) - 0.391 * (U - 128);
    const double want_b = luma + 2.018 * (U - 128);
    struct Case {
        std::uint32_t fourcc;
        std::vector<std::uint8_t> bytes;
    };
    // UYVY shares one U and V between two pixels, so two rows of 8 bytes make 16. The 4:2:0
    // layouts have 8 luma bytes and 4 chroma bytes: interleaved in NV12, U plane first in I420, V
    // plane first in YV12.
    const Case cases[] = {
        {UYVY, {U, Y, V, Y, U, Y, V, Y, U, Y, V, Y, U, Y, V, Y}},
        {NV12, {Y, Y, Y, Y, Y, Y, Y, Y, U, V, U, V}},
        {I420, {Y, Y, Y, Y, Y, Y, Y, Y, U, U, V, V}},
        {YV12, {Y, Y, Y, Y, Y, Y, Y, Y, V, V, U, U}},
    };
    for (const Case& c : cases) {
        const BgraFrame out = bgra_frame_from_ndi(view_of(c.bytes, c.fourcc, 4, 2, 0));
        ASSERT_EQ(out.message, "") << fourcc_text(c.fourcc);
        ASSERT_EQ(out.image.cols, 4);
        ASSERT_EQ(out.image.rows, 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                const auto px = out.image.at<cv::Vec4b>(y, x);
                // Pixels are in B, G, R, A order. The tolerance absorbs rounding but not swapped
                // chroma, which would move blue from about 21 to about 162.
                EXPECT_NEAR(px[0], want_b, 2.5) << fourcc_text(c.fourcc);
                EXPECT_NEAR(px[1], want_g, 2.5) << fourcc_text(c.fourcc);
                EXPECT_NEAR(px[2], want_r, 2.5) << fourcc_text(c.fourcc);
                EXPECT_EQ(px[3], 255) << fourcc_text(c.fourcc);
            }
        }
    }
}

TEST(NdiFrameConversion, UnconvertibleBlocksRaise) {
    // A four-byte stride that is not a whole number of pixels.
    const auto bgra = payload(8 * 66);
    // The stride 66 is above the 64 bytes of a row and the payload holds all 8 rows, so the size
    // check passes and the failure comes as an exception instead of a message.
    EXPECT_THROW(bgra_frame_from_ndi(view_of(bgra, BGRA, 16, 8, 66)), std::runtime_error);
    // OpenCV refuses a 4:2:0 block of 1081 + 540 rows.
    const auto odd = payload(1621 * 1920);
    // The payload is long enough, but 1621 rows are not divisible by three as the 3/2 height of a
    // 4:2:0 block must be. Callers therefore have to expect cv::Exception as well as a message.
    EXPECT_THROW(bgra_frame_from_ndi(view_of(odd, I420, 1920, 1081, 1920)), cv::Exception);
}

TEST(NdiFrameConversion, PayloadLengthFollowsThePlanes) {
    EXPECT_EQ(ndi_payload_length(BGRA, 1920, 1080, 0), 1080u * 7680);
    EXPECT_EQ(ndi_payload_length(BGRX, 1920, 1080, 7744), 1080u * 7744);
    EXPECT_EQ(ndi_payload_length(UYVY, 1920, 1080, 0), 1080u * 3840);
    EXPECT_EQ(ndi_payload_length(NV12, 1920, 1080, 0), 1620u * 1920);
    // The padded stride counts for the chroma rows too: 1080 + 540 rows of 2048 bytes.
    EXPECT_EQ(ndi_payload_length(I420, 1920, 1080, 2048), 1620u * 2048);
    EXPECT_EQ(ndi_payload_length(BGRA, 0, 1080, 0), 0u);
}

TEST(NdiFrameReduction, StepsForTheBlockAndTheBandwidth) {
    struct Case {
        int w, h, max_side;
        int out_w, out_h;
    };
    // The step is a whole number, so 1920 under a limit of 1280 drops to 960 and not to 1280. The
    // longer side decides, also for portrait frames. 3840 x 2400 needs 36,864,000 bytes as BGRA,
    // more than the block holds, while 3840 x 2160 with 33,177,600 still fits.
    const Case cases[] = {
        {1920, 1080, 3840, 1920, 1080},
        {7680, 4320, 3840, 3840, 2160},
        {4096, 2160, 3840, 2048, 1080},
        {3841, 2160, 3840, 1921, 1080},
        {1920, 1080, 1280, 960, 540},
        {1280, 720, 1280, 1280, 720},
        {2160, 3840, 3840, 2160, 3840},
        // The sides fit but the bytes do not: the next step that fits the block.
        {3840, 2400, 3840, 1920, 1200},
    };
    for (const Case& c : cases) {
        const int step = decimation_step(c.w, c.h, c.max_side, SHM_SIZE);
        // Rounds up because the sample at 0 is kept: 3841 columns with step 2 leave (3841 + 1) / 2
        // = 1921.
        EXPECT_EQ((c.w + step - 1) / step, c.out_w) << c.w << "x" << c.h << " max " << c.max_side;
        EXPECT_EQ((c.h + step - 1) / step, c.out_h) << c.w << "x" << c.h << " max " << c.max_side;
    }
}

TEST(NdiFrameReduction, KeepsEveryStepthSampleFromTheFirst) {
    cv::Mat image(3, 5, CV_8UC4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) image.at<cv::Vec4b>(y, x) = cv::Vec4b(x, y, 0, 255);
    }
    const cv::Mat out = decimate(image, 2);
    ASSERT_EQ(out.cols, 3);
    ASSERT_EQ(out.rows, 2);
    // Pixels store their own x and y, so the result names its origin: row 1, column 2 at step 2
    // comes from y 2, x 4.
    EXPECT_EQ(out.at<cv::Vec4b>(1, 2), cv::Vec4b(4, 2, 0, 255));
    EXPECT_EQ(out.at<cv::Vec4b>(0, 1), cv::Vec4b(2, 0, 0, 255));
}

}  // namespace
}  // namespace spotwright::video::ndi
