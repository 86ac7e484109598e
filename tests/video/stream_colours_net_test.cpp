// A network camera's pictures in their own colours: a still pattern of flat patches (greys from
// black to white, red, green, blue), coded as H.264 by the ffmpeg tool, reaches the feed through
// RTSP (the own client and FFmpeg's demuxer) and SRT with the levels that ffmpeg's own decode of
// the same clip gives, within 2 levels: limited range when the clip says nothing (as cameras'
// streams), and as they are when it is tagged full range; with BT.601's matrix when it names none,
// else with the one it names.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtsp_support.h"
#include "rtsp_test_server.h"
#include "srt_peer.h"
#include "support/ffmpeg_matrix.h"
#include "video/rtsp/rtsp_receiver.h"
#include "video/srt/srt_receiver.h"

namespace spotwright::video::testing {
namespace {

constexpr int W = 320;
constexpr int H = 240;
// 80 × 120 patches, four to a row: the background's grey 20, then grey 240, red (253, 0, 0),
// white; black, grey 128, green (0, 200, 0), blue (0, 0, 230).
const std::string PATTERN =
    "color=c=0x141414:size=320x240:rate=30,"
    "drawbox=x=80:y=0:w=80:h=120:color=0xf0f0f0:t=fill,drawbox=x=160:y=0:w=80:h=120:color=0xfd0000:t=fill,"
    "drawbox=x=240:y=0:w=80:h=120:color=0xffffff:t=fill,drawbox=x=0:y=120:w=80:h=120:color=0x000000:t=fill,"
    "drawbox=x=80:y=120:w=80:h=120:color=0x808080:t=fill,drawbox=x=160:y=120:w=80:h=120:color=0x00c800:t="
    "fill,"
    "drawbox=x=240:y=120:w=80:h=120:color=0x0000e6:t=fill";

// ffmpeg's own decode of the pattern coded as the feeders code it: W × H pixels, blue, green, red,
// alpha.
std::vector<std::uint8_t> reference_decode(const std::string& pixel_format, const std::string& matrix) {
    QTemporaryDir dir;
    const std::string clip = dir.filePath("clip.h264").toStdString();
    const std::string raw = dir.filePath("clip.bgra").toStdString();
    std::string coded;
    for (const std::string& argument : test::matrix_arguments(matrix)) coded += " '" + argument + "'";
    const std::string encode = "ffmpeg -v error -y -f lavfi -i '" + PATTERN + "'" + coded +
                               " -frames:v 1 -c:v libx264 -preset ultrafast -tune zerolatency -pix_fmt " +
                               pixel_format + " '" + clip + "'";
    const std::string decode =
        "ffmpeg -v error -y -i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt bgra '" + raw + "'";
    EXPECT_EQ(std::system(encode.c_str()), 0) << encode;
    EXPECT_EQ(std::system(decode.c_str()), 0) << decode;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(W) * H * 4);
    std::FILE* file = std::fopen(raw.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
        EXPECT_EQ(std::fread(pixels.data(), 1, pixels.size(), file), pixels.size());
        std::fclose(file);
    }
    return pixels;
}

// The centre of each patch of the feed's last picture against the reference.
void expect_patches_as(const QImage& shown, const std::vector<std::uint8_t>& reference,
                       const std::string& name) {
    ASSERT_EQ(shown.size(), QSize(W, H)) << name;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            const int x = 40 + 80 * column, y = 60 + 120 * row;
            const QRgb got = shown.pixel(x, y);
            const std::uint8_t* want = &reference[(static_cast<std::size_t>(y) * W + x) * 4];
            const int diffs[] = {qRed(got) - want[2], qGreen(got) - want[1], qBlue(got) - want[0]};
            for (const int diff : diffs) {
                EXPECT_LE(std::abs(diff), 2)
                    << name << ": patch " << column << "," << row << " shows (" << qRed(got) << ", "
                    << qGreen(got) << ", " << qBlue(got) << "), ffmpeg decodes (" << int(want[2]) << ", "
                    << int(want[1]) << ", " << int(want[0]) << ")";
            }
        }
    }
}

// The last of a receiver's pictures once it has shown `count`.
QImage picture_after(VideoReceiver& receiver, std::size_t count) {
    ReceiverRecorder rec(receiver);
    receiver.start();
    const bool shown = poll_until([&] { return rec.frame_count() >= count; }, 40.0);
    EXPECT_TRUE(shown);
    receiver.stop(true);
    EXPECT_TRUE(receiver.wait(10000));
    return shown ? rec.frames().back().second : QImage();
}

using StreamColours = StreamReceiverTest;

// Untagged clips in limited and full range, and clips tagged with the matrix they were coded with
// (BT.709, as most HD cameras, and BT.2020): a BT.709 red converted as BT.601 shows (232, 0, 1).
TEST_F(StreamColours, TheFeedShowsALimitedOrFullRangeClipAsFfmpegDecodesIt) {
    struct Clip {
        std::string pixel_format;
        std::string matrix;
    };
    for (const Clip& clip : {Clip{"yuv420p", ""}, Clip{"yuvj420p", ""}, Clip{"yuv420p", "bt709"},
                             Clip{"yuvj420p", "bt709"}, Clip{"yuv420p", "bt2020"}}) {
        const std::string& pixel_format = clip.pixel_format;
        const std::string clip_name = pixel_format + (clip.matrix.empty() ? "" : " " + clip.matrix);
        const std::vector<std::uint8_t> reference = reference_decode(pixel_format, clip.matrix);
        test::RtspTestServer camera({.source = PATTERN, .pixel_format = pixel_format, .matrix = clip.matrix});
        for (const bool own_client : {true, false}) {
            const std::string name = clip_name + (own_client ? ", own RTSP client" : ", FFmpeg's RTSP");
            core::Json cfg = rtsp_cfg(camera.url("admin", "secret"));
            cfg["rtsp"]["transport"] = core::Json("udp");
            // The own client reads low-latency streams; FFmpeg's demuxer the others.
            cfg["rtsp"]["low_latency"] = core::Json(own_client);
            rtsp::RTSPReceiverThread receiver;
            receiver.set_config(cfg);
            expect_patches_as(picture_after(receiver, 20), reference, name);
        }
        const int port = free_udp_port();
        SrtPeer peer("listener", port, "", PATTERN, pixel_format, clip.matrix);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        srt::SRTReceiverThread receiver;
        receiver.set_config(core::JsonObject{
            {"protocol", "srt"},
            {"srt",
             core::JsonObject{{"host", "127.0.0.1"}, {"port", std::to_string(port)}, {"mode", "caller"}}}});
        expect_patches_as(picture_after(receiver, 20), reference, clip_name + ", SRT");
        peer.kill();
    }
}

}  // namespace
}  // namespace spotwright::video::testing
