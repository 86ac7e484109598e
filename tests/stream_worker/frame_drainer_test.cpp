/*
 * Runs FFmpeg decode threads over small clips generated with the ffmpeg command-line tool and
 * checks the pictures, wake-up calls, errors and stop results they produce. A typical test makes a
 * clip in a temporary directory, opens it, starts a drainer on the input, polls for pictures and
 * converts them to BGRA. Two wrapper inputs sit between a real clip and the drainer to mix in data
 * the decoder refuses. The drainer reads the input from its own thread, so tests stop it before
 * they close the input, and what wrappers and callbacks share with the test is atomic.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "video/stream/module/ffmpeg_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace spotwright::video::stream::testing {
namespace {

// A short FFV1 clip of w × h pixels made by the ffmpeg tool (`extra` goes before the output).
std::string make_clip(const QTemporaryDir& dir, const std::string& name, const std::string& source, int w,
                      int h, int frames, const std::string& extra = "") {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // The clip's pixel format, yuv444p, has no chroma subsampling, so odd sizes such as 2148x1081
    // can be encoded as they are. The source and path stand in single quotes for the shell, so
    // neither may contain one.
    const std::string command = "ffmpeg -v error -y -f lavfi -i '" + source + ",scale=" + std::to_string(w) +
                                ":" + std::to_string(h) + ",format=yuv444p' -frames:v " +
                                std::to_string(frames) + " -c:v ffv1 " + extra + " '" + path + "'";
    // EXPECT rather than ASSERT, because googletest's fatal assertions only work in functions
    // returning void. After a failed command the path is still returned, and the test goes on to
    // fail where it opens it.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// Each call builds a fresh object, so a test can append format options of its own without
// affecting the others.
OpenOptions file_options() {
    OpenOptions options;
    options.format = {{"protocol_whitelist", "file,pipe"}};
    options.low_latency = false;
    return options;
}

// Polls read() every 2 ms until it yields a picture. An empty result only means that none came
// within the bound; callers that loop until then treat that much silence as the end of the
// pictures.
std::optional<BgraFrame> next_frame(Drainer& drainer, double seconds = 20.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto frame = drainer.read()) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

// The picture's bytes as the worker writes them into the frame block.
std::vector<std::uint8_t> bgra_of(const BgraFrame& frame) {
    // Rows are packed at four bytes a pixel. The filler 7 is neither 0 nor 255, so a byte the
    // conversion leaves unwritten shows up when a test expects an opaque alpha.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frame.w) * static_cast<std::size_t>(frame.h) * 4,
                                  7);
    EXPECT_TRUE(frame.pending) << "a decoded picture is converted where it is written";
    if (frame.pending) {
        EXPECT_TRUE(frame.pending->write_bgra(out.data()));
    }
    return out;
}

TEST(FrameDrainerFit, LargePicturesShrinkToFitInDoublePrecisionAndTruncate) {
    struct Case {
        int w, h, out_w, out_h;
    };
    // The limit is 1920x1080, with one scale for both sides and fractions cut off. 4096x2160
    // scales by 1920/4096 = 0.46875, and 2160 * 0.46875 = 1012.5 gives 1012. For 2148x1081 exact
    // arithmetic would give a width of 1920; the expected 1919 is what truncation leaves when the
    // floating-point product falls just below it. Sizes already within the limit are not enlarged.
    const Case cases[] = {{3840, 2160, 1920, 1080}, {4096, 2160, 1920, 1012}, {2048, 1080, 1920, 1012},
                          {1920, 1200, 1728, 1080}, {1920, 1088, 1905, 1080}, {1080, 1920, 607, 1080},
                          {2592, 1944, 1440, 1080}, {1921, 1080, 1920, 1079}, {2148, 1081, 1919, 966},
                          {1920, 1080, 1920, 1080}, {1280, 720, 1280, 720},   {7, 5, 7, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(fit_size(c.w, c.h), std::make_pair(c.out_w, c.out_h)) << c.w << "x" << c.h;
    }
}

TEST(FrameDrainer, DeliversPicturesOfFfmpegClipsAtTheirFittedSize) {
    QTemporaryDir dir;
    struct Case {
        int w, h, out_w, out_h;
    };
    // Every round writes the same clip.mkv, which works because ffmpeg runs with -y and the
    // previous round has closed its input by then.
    for (const Case& c : {Case{2148, 1081, 1919, 966}, Case{1921, 1080, 1920, 1079},
                          Case{1080, 1920, 607, 1080}, Case{1280, 720, 1280, 720}}) {
        const std::string clip = make_clip(dir, "clip.mkv", "testsrc2=size=320x240:rate=5", c.w, c.h, 2);
        FfmpegOpener opener;
        auto input = opener.open(clip, file_options());
        EXPECT_TRUE(opener.unused_format_options().empty());
        auto drainer = opener.start_drainer(*input, {});
        const auto frame = next_frame(*drainer);
        ASSERT_TRUE(frame) << c.w << "x" << c.h;
        EXPECT_EQ(frame->w, c.out_w);
        EXPECT_EQ(frame->h, c.out_h);
        const std::vector<std::uint8_t> pixels = bgra_of(*frame);
        // In BGRA the fourth byte is the first pixel's alpha, and the buffer's last byte is the
        // last pixel's alpha. Together they show that writing reached both ends.
        EXPECT_EQ(pixels[3], 255) << "opaque alpha";
        EXPECT_EQ(pixels[pixels.size() - 1], 255) << "the whole picture is written";
        EXPECT_TRUE(drainer->stop(5.0));
        EXPECT_FALSE(drainer->has_error()) << "the end of a file is no error";
        input->close();
    }
}

// Untagged pictures are limited range, as H.264's and H.265's are without their full-range flag:
// only a picture tagged full range keeps its levels.
TEST(FrameDrainer, PicturesHaveTheirLevelsExpandedUnlessTaggedFullRange) {
    QTemporaryDir dir;
    struct Case {
        const char* range;
        int blue;  // of a black (Y = 16) picture
    };
    // Limited range maps luma 16..235 onto 0..255, so 16 becomes (16 - 16) * 255 / 219 = 0. Full
    // range leaves 16 as it is. The empty range passes no -color_range option at all and must come
    // out like "tv".
    for (const Case& c : {Case{"tv", 0}, Case{"pc", 16}, Case{"", 0}}) {
        const std::string extra = *c.range ? std::string("-color_range ") + c.range : std::string();
        const std::string clip =
            make_clip(dir, "black.mkv", "color=c=black:size=64x48:rate=5", 64, 48, 1, extra);
        FfmpegOpener opener;
        auto input = opener.open(clip, file_options());
        auto drainer = opener.start_drainer(*input, {});
        const auto frame = next_frame(*drainer);
        ASSERT_TRUE(frame) << c.range;
        // Byte 0 is the first pixel's blue. Black has no colour, so blue follows the luma alone;
        // the tolerance of 1 allows for rounding in the conversion.
        EXPECT_NEAR(bgra_of(*frame)[0], c.blue, 1) << "range " << c.range;
        EXPECT_TRUE(drainer->stop(5.0));
    }
}

TEST(FrameDrainer, HandsEachPictureOutOnceWithItsArrivalAndWakesTheLoopForIt) {
    QTemporaryDir dir;
    const std::string clip = make_clip(dir, "many.mkv", "testsrc2=size=320x240:rate=30", 320, 240, 60);
    FfmpegOpener opener;
    auto input = opener.open(clip, file_options());
    const auto now_ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // Taken before the drainer exists, so it is a lower bound for every arrival time. The
    // comparison relies on capture_ns counting nanoseconds of the same steady clock.
    const std::int64_t opened_ns = now_ns();
    // The callback holds its own reference to the counter, so the counter lives as long as either
    // the test or the callback does.
    auto wakes = std::make_shared<std::atomic<int>>(0);
    auto drainer = opener.start_drainer(*input, [wakes] { wakes->fetch_add(1); });
    int taken = 0;
    std::optional<BgraFrame> last;
    // Ends after 2 s without a new picture. The test does not require all 60 to be taken, only at
    // least one.
    while (auto frame = next_frame(*drainer, 2.0)) {
        taken += 1;
        EXPECT_GE(frame->capture_ns, opened_ns);
        EXPECT_LE(frame->capture_ns, now_ns());
        last = std::move(frame);
    }
    EXPECT_GE(taken, 1);
    // One wake for every picture kept (at least every one taken) and one for the end.
    EXPECT_GE(wakes->load(), taken + 1);
    EXPECT_FALSE(drainer->read()) << "nothing new after the last picture";
    EXPECT_TRUE(drainer->stop(-1.0)) << "an ended thread answers at once";
    input->close();
    ASSERT_TRUE(last);
    // The conversion runs only here, after the input was closed, so a pending picture must not
    // depend on the open input.
    EXPECT_EQ(bgra_of(*last)[3], 255) << "a picture taken stays convertible after the input is gone";
}

// An input that hands the decoder a unit it refuses (an IDR slice header FFmpeg's H.264 decoder
// rejects outright) in front of every `every`-th packet of a real clip.
class RefusedUnits final : public DecoderInput {
public:
    // `every` must not be 0, since it is a divisor. With 1 each call yields the refused unit and
    // the clip is never read. The clip is held by reference and must outlive this object.
    RefusedUnits(DecoderInput& clip, int every) : _clip(clip), _every(every) {}
    // Does nothing because the test owns the wrapped clip and closes it itself.
    void close() override {}
    AVCodecContext* decoder() const override { return _clip.decoder(); }
    int read_packet(AVPacket* packet) override {
        // Refused units are added between the clip's packets and replace none of them. With
        // `every` at 5, calls 0, 5, 10 and so on yield the refused unit and the four calls after
        // each read the clip, so a clip of 50 packets meets about 13 of them.
        if (_count++ % _every != 0) return _clip.read_packet(packet);
        static constexpr std::uint8_t REFUSED[] = {0, 0, 0, 1, 0x65, 0x98, 0x12, 0x34, 0x56, 0x78};
        // The packet gets a buffer of its own from FFmpeg, with the padding decoders need, and the
        // bytes are copied in. Pointing it at the static array would give it neither padding nor a
        // buffer it can release.
        if (av_new_packet(packet, sizeof REFUSED) < 0) return AVERROR(ENOMEM);
        std::memcpy(packet->data, REFUSED, sizeof REFUSED);
        refused += 1;
        return 0;
    }
    // Atomic because the decode thread counts while the test thread reads. _count needs no such
    // care, being touched only in read_packet().
    std::atomic<int> refused{0};

private:
    DecoderInput& _clip;
    int _every;
    int _count = 0;
};

// An H.264 clip of the test picture made by the ffmpeg tool, `encoding` its x264 options.
std::string make_h264_clip(const QTemporaryDir& dir, const std::string& size, int frames,
                           const std::string& encoding) {
    // The .h264 extension makes ffmpeg write a raw stream without a container. The name is fixed,
    // so a second clip in the same directory replaces the first.
    const std::string clip = dir.filePath("clip.h264").toStdString();
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=25 -frames:v " + std::to_string(frames) + " -c:v libx264 " + encoding +
                                " '" + clip + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return clip;
}

TEST(FrameDrainer, AUnitTheDecoderRefusesCostsOnlyItself) {
    QTemporaryDir dir;
    FfmpegOpener opener;
    // A keyframe at least every 10 frames gives the decoder regular points from which it can
    // decode afresh after a refused unit.
    auto input = opener.open(make_h264_clip(dir, "320x240", 50, "-g 10"), file_options());
    auto* decodable = dynamic_cast<DecoderInput*>(input.get());
    ASSERT_TRUE(decodable);
    RefusedUnits refusing(*decodable, 5);
    // Built directly instead of through the opener, so that it reads from the wrapper. Being
    // declared last, it is destroyed before the wrapper and the input its thread uses, even when
    // an assertion leaves the test early.
    FrameDrainer drainer(refusing, {});
    int pictures = 0;
    while (next_frame(drainer, 2.0)) pictures += 1;
    EXPECT_GE(refusing.refused.load(), 10);
    EXPECT_GE(pictures, 1);
    EXPECT_FALSE(drainer.has_error()) << "decoding went on to the end of the clip";
    EXPECT_LT(drainer.seconds_since_packet(), 10.0) << "the packets were seen";
    EXPECT_TRUE(drainer.stop(5.0));
    input->close();
}

// Data the decoder mostly refuses, with now and then a picture it finds no fault in (junk that
// happened to decode): the stream is still told undecodable once the wait is over, each such picture
// being too alone to count as the stream whole again. Paced at 50 units a second, one in 20 a
// picture of an intra-only clip.
class JunkWithStrayPictures final : public DecoderInput {
public:
    explicit JunkWithStrayPictures(DecoderInput& clip) : _clip(clip), _refused(clip, 1) {}
    void close() override {}
    AVCodecContext* decoder() const override { return _clip.decoder(); }
    int read_packet(AVPacket* packet) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Calls 19, 39, 59 and so on read the clip. At 20 ms a call that is one real picture every
        // 0.4 s.
        if (_count++ % 20 == 19) {
            const int code = _clip.read_packet(packet);
            // Counts only packets really handed in, not the read that meets the end of the clip.
            if (code == 0) pictures += 1;
            return code;
        }
        return _refused.read_packet(packet);
    }
    std::atomic<int> pictures{0};

private:
    DecoderInput& _clip;
    RefusedUnits _refused;
    int _count = 0;
};

TEST(FrameDrainer, AStrayFaultlessPictureAmidRefusedDataDoesNotKeepTheStreamFromBeingUndecodable) {
    QTemporaryDir dir;
    FfmpegOpener opener;
    // With -g 1 every frame is a keyframe and decodes without its neighbours, and without B-frames
    // none is held back for reordering. The 40 frames last 40 * 0.4 = 16 s at the wrapper's pace;
    // a longer wait for the undecodable state would need more frames.
    auto input = opener.open(make_h264_clip(dir, "160x120", 40, "-g 1 -bf 0 -tune zerolatency"), file_options());
    auto* decodable = dynamic_cast<DecoderInput*>(input.get());
    ASSERT_TRUE(decodable);
    JunkWithStrayPictures junk(*decodable);
    // Taken before the drainer starts, so the time measured below cannot come out shorter than the
    // drainer's own wait.
    const auto from = std::chrono::steady_clock::now();
    FrameDrainer drainer(junk, {});
    const auto deadline = from + std::chrono::duration<double>(FrameDrainer::UNDECODABLE_AFTER_SECS + 6.0);
    int shown = 0;
    while (!drainer.undecodable() && std::chrono::steady_clock::now() < deadline) {
        if (drainer.read()) shown += 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(drainer.undecodable()) << junk.pictures.load() << " faultless pictures handed in, " << shown
                                       << " shown";
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(),
              FrameDrainer::UNDECODABLE_AFTER_SECS);
    EXPECT_GE(junk.pictures.load(), 8) << "the stray pictures came throughout the wait";
    EXPECT_FALSE(drainer.has_error());
    EXPECT_TRUE(drainer.stop(5.0));
    input->close();
}

TEST(FrameDrainer, StopReportsADecodeThreadStillBlockedInTheInput) {
    QTemporaryDir dir;
    const std::string clip = make_clip(dir, "few.nut", "testsrc2=size=64x48:rate=25", 64, 48, 30);
    const std::string fifo = dir.filePath("feed").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = -1;
    // Opening a FIFO for writing blocks until a reader opens it, and a write blocks while the pipe
    // is full, so feeding has to run beside the opening and decoding in the main thread.
    std::thread feeder([&] {
        writer = ::open(fifo.c_str(), O_WRONLY);
        std::ifstream in(clip, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
    FfmpegOpener opener;
    OpenOptions options = file_options();
    options.format.push_back({"analyzeduration", "0"});
    auto input = opener.open(fifo, options);
    auto drainer = opener.start_drainer(*input, {});
    // Joined only once the drainer is reading, since the feeder may need the pipe emptied to
    // finish its write. The join also makes `writer` valid to use in this thread.
    feeder.join();
    ASSERT_TRUE(next_frame(*drainer));
    while (next_frame(*drainer, 0.5)) {
    }
    // Everything written is decoded and the writer keeps the pipe open: the thread waits inside the
    // demuxer.
    EXPECT_FALSE(drainer->stop(-1.0));
    // A stop that timed out leaves the drainer usable: the next call can ask again. Closing the
    // writer then gives the reader its end of file, which lets the blocked read return and the
    // thread finish.
    EXPECT_FALSE(drainer->stop(0.2));
    ::close(writer);
    EXPECT_TRUE(drainer->stop(10.0));
    EXPECT_FALSE(drainer->has_error());
    input->close();
}

// The decode thread's last wake-up call comes after it has told stop() it ended, and the loop frees
// what that call uses (its channel) right after the drainer: a drainer that stopped is gone only
// with its thread, the last call over and none to come.
TEST(FrameDrainer, ADrainerThatStoppedIsGoneOnlyWithItsThread) {
    QTemporaryDir dir;
    const std::string clip = make_clip(dir, "two.nut", "testsrc2=size=64x48:rate=25", 64, 48, 2);
    FfmpegOpener opener;
    auto input = opener.open(clip, file_options());
    // These are captured by reference, so they are declared before the drainer and outlive it and
    // its callback.
    std::atomic<int> inside{0};
    std::atomic<bool> gone{false};
    std::atomic<bool> called_after{false};
    auto drainer = opener.start_drainer(*input, [&] {
        if (gone.load()) called_after.store(true);
        inside.fetch_add(1);
        // Stretches each wake-up call so that the last one is probably still running when stop()
        // returns. Destroying the drainer must then wait for it, or `inside` would still be 1
        // below.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        inside.fetch_sub(1);
    });
    ASSERT_TRUE(drainer->stop(20.0)) << "the clip ends";
    drainer.reset();
    // Set only after reset() has returned; set earlier, it would count the legitimate last call as
    // a late one.
    gone.store(true);
    EXPECT_EQ(inside.load(), 0) << "a wake-up call outlived the drainer";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(called_after.load()) << "a wake-up call came after the drainer was gone";
    input->close();
}

TEST(FrameDrainer, OpenFailuresCarryFfmpegsDescription) {
    QTemporaryDir dir;
    FfmpegOpener opener;
    try {
        opener.open(dir.filePath("missing.mkv").toStdString(), file_options());
        FAIL() << "opened a missing file";
    } catch (const OpenError& error) {
        EXPECT_STREQ(error.what(), "No such file or directory");
    }
    const std::string audio = dir.filePath("tone.wav").toStdString();
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 '" + audio + "'").c_str()), 0);
    try {
        // The file itself is valid, so this failure comes from finding no video stream, not from a
        // file that cannot be opened as in the first case.
        opener.open(audio, file_options());
        FAIL() << "opened a source without video";
    } catch (const OpenError& error) {
        EXPECT_STREQ(error.what(), "No video stream found in source");
    }
}

}  // namespace
}  // namespace spotwright::video::stream::testing
