// The local camera receiver over a scripted backend: device binding and its status texts, change
// detection, the format choice, camera errors, frames converted in the delivering thread, stopping,
// and failures that escape a check. Every log line of the receiver is checked.
#include "video/local_camera.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "fake_receivers.h"
#include "fake_video_backend.h"
#include "support/log_capture.h"

namespace spotwright::video {
namespace {

using test::LogCapture;
using testing::FakeCamera;
using testing::FakeVideoBackend;
using testing::make_frame;
using testing::ReceiverRelay;
using testing::video_format;
using testing::video_input;
using testing::wait_for;

const QString WAITING = QStringLiteral("Waiting for local video device...");
const QString NOT_FOUND = QStringLiteral("Local video device not found.");

// The id's bytes appear as hex in records and log lines, here "0a01". The blanks around Cam B's
// description are deliberate input: matching by name ignores them, while statuses and log lines
// show them unchanged.
const VideoInput CAM_A = video_input("\x0a\x01", "Cam A");
const VideoInput CAM_B = video_input("\x0b", " Cam B ");

core::Json camera_cfg(const std::string& device_id, const std::string& name) {
    return core::Json(core::JsonObject{
        {"protocol", core::Json("camera")},
        {"camera",
         core::Json(core::JsonObject{
             {"device_id", core::Json(device_id)}, {"name", core::Json(name)}, {"index", core::Json(-1)}})}});
}

// The record is taken by value, so the caller's copy keeps its old content and can serve as the
// base for further variants.
core::Json with(core::Json cfg, const char* key, core::Json value) {
    cfg.as_object().set(key, std::move(value));
    return cfg;
}

// The receiver's own lines of a capture.
std::vector<std::string> camera_lines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines()) {
        // Keeping just this module's lines lets tests compare the whole list, so an extra or
        // repeated line fails as well as a missing one.
        if (line.find(" video.local_camera: ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// A receiver on the scripted backend (or on none), with its statuses and frames recorded where the
// test runs and the thread each frame was published from.
struct CameraRig {
    // Declared before the receiver, which holds a pointer to it: members are destroyed in reverse
    // order, so the backend outlives the receiver.
    FakeVideoBackend backend;
    LocalCameraReceiverThread receiver;
    ReceiverRelay relay{receiver};
    QSignalSpy statuses{&relay, &ReceiverRelay::status};
    QSignalSpy frames{&relay, &ReceiverRelay::frame};
    QObject context;
    std::mutex publisher_mutex;
    std::vector<std::thread::id> publishers;  // guarded by publisher_mutex

    // Without a backend the receiver gets a null pointer, the case of a machine with no capture
    // facility.
    explicit CameraRig(bool with_backend = true) : receiver(nullptr, with_backend ? &backend : nullptr) {
        // The second argument is the default input, the one used when a saved camera cannot be
        // found.
        backend.set_inputs({CAM_A, CAM_B}, CAM_B);
        // A direct connection runs this lambda in the thread that emits the signal, so the id it
        // records is the publisher's. A queued one would run in the thread of the context object
        // and record that instead.
        QObject::connect(
            &receiver, &VideoReceiver::frame_ready, &context,
            [this](int, const QImage&) {
                std::lock_guard lock(publisher_mutex);
                publishers.push_back(std::this_thread::get_id());
            },
            Qt::DirectConnection);
    }
    // The thread is ended before the members go, because the lambda above still uses the mutex and
    // the list, and the receiver still uses the backend.
    ~CameraRig() {
        receiver.stop(true);
        receiver.wait(5000);
    }

    std::string r() const { return receiver.describe().toStdString(); }
    std::string line(const char* level, const std::string& message) const {
        return std::string(level) + " video.local_camera: " + message;
    }
    std::string starting() const { return line("INFO", "Starting local camera receiver thread " + r()); }
    std::string binding(const std::string& device, const std::string& id) const {
        return line("INFO",
                    "Local camera receiver " + r() + " binding device='" + device + "' id='" + id + "'");
    }

    QStringList status_list() const {
        QStringList list;
        for (const QList<QVariant>& args : statuses) list << args.at(0).toString();
        return list;
    }
    // Until `text` has been shown `times` times.
    bool wait_status(const QString& text, int times = 1) {
        return wait_for([&] { return status_list().count(text) >= times; });
    }
    // The name is the input's description as shown in the status, not the one in the record. Once
    // this returns true the camera has been started, so a test may post events or deliver frames
    // to it.
    bool connect_to(const core::Json& cfg, const QString& name) {
        receiver.set_config(cfg);
        receiver.start();
        return wait_status(QStringLiteral("Connected: ") + name);
    }
    std::shared_ptr<FakeCamera> camera() const { return backend.camera(); }
    // Lets a few checks pass without anything to wait for.
    static void let_ticks_pass() {
        // A test that expects nothing to happen needs this: after three check intervals and 50 ms,
        // an unwanted restart or message would have shown itself.
        QElapsedTimer timer;
        timer.start();
        wait_for(
            [&timer] { return timer.elapsed() > 3 * LocalCameraReceiverThread::CHECK_INTERVAL_MS + 50; });
    }
};

TEST(LocalCameraReceiver, BindsTheDeviceAboutOneCheckAfterStart) {
    LogCapture log;
    CameraRig rig;
    rig.receiver.set_config(camera_cfg("0a01", "Cam A"));
    QElapsedTimer since_start;
    since_start.start();
    rig.receiver.start();
    ASSERT_TRUE(rig.wait_status("Connecting to Cam A..."));
    // The lower bound shows that start() does not bind at once; the device is looked up by the
    // first check, an interval later.
    EXPECT_GE(since_start.elapsed(), 80);
    ASSERT_TRUE(rig.wait_status("Connected: Cam A"));
    EXPECT_EQ(rig.status_list(), (QStringList{WAITING, "Connecting to Cam A...", "Connected: Cam A"}));
    // The camera is stopped before a device is set, even the first time. Every bind therefore
    // leaves the same three entries.
    EXPECT_EQ(rig.camera()->journal(), (std::vector<std::string>{"stop", "set_device 0a01", "start"}));
    EXPECT_EQ(camera_lines(log), (std::vector<std::string>{rig.starting(), rig.binding("Cam A", "0a01")}));
}

// The id is tried first, then the name without regard to case or outer blanks, then the default
// input. With both id and name blank nothing is looked up and the receiver goes on waiting, even
// though an input is present.
TEST(LocalCameraReceiver, ResolvesTheRecordOrSaysWhyNot) {
    // With no description, the connecting status and the log fall back to the configured name,
    // trimmed to "Side cam", while the connected status shows the empty description as it is.
    static const VideoInput nameless = video_input("\x0d", "");
    struct Case {
        const char* what;
        core::Json cfg;
        bool backend = true;
        std::vector<VideoInput> inputs;
        QStringList statuses;
        // Lines after the start line, with the receiver's text for R.
        std::vector<std::pair<const char*, std::string>> lines;
    };
    const std::string waiting = "Local camera receiver R waiting for device selection";
    const Case cases[] = {
        {"null record", core::Json(), true, {CAM_A}, {WAITING}, {{"DEBUG", waiting}}},
        {"record without camera",
         core::Json(core::JsonObject{{"protocol", core::Json("camera")}}),
         true,
         {CAM_A},
         {WAITING},
         {{"DEBUG", waiting}}},
        {"blank id and name", camera_cfg("  ", " "), true, {CAM_A}, {WAITING}, {{"DEBUG", waiting}}},
        {"stale id falls back to the default",
         camera_cfg("dead", "Nobody"),
         true,
         {CAM_A, CAM_B},
         {WAITING, "Connecting to  Cam B ...", "Connected:  Cam B "},
         {{"INFO", "Local camera receiver R binding device=' Cam B ' id='0b'"}}},
        {"id beats name",
         camera_cfg("0a01", "Cam B"),
         true,
         {CAM_A, CAM_B},
         {WAITING, "Connecting to Cam A...", "Connected: Cam A"},
         {{"INFO", "Local camera receiver R binding device='Cam A' id='0a01'"}}},
        {"name ignoring case and blanks",
         camera_cfg("", "  cAM b "),
         true,
         {CAM_A, CAM_B},
         {WAITING, "Connecting to  Cam B ...", "Connected:  Cam B "},
         {{"INFO", "Local camera receiver R binding device=' Cam B ' id='0b'"}}},
        {"no description: the configured name",
         camera_cfg("0d", " Side cam "),
         true,
         {CAM_A, nameless},
         {WAITING, "Connecting to Side cam...", "Connected: "},
         {{"INFO", "Local camera receiver R binding device='Side cam' id='0d'"}}},
        {"no inputs",
         camera_cfg(" 0a01 ", "Cam A"),
         true,
         {},
         {WAITING, NOT_FOUND},
         {{"WARNING", "Local camera receiver R could not resolve device id='0a01' name='Cam A'"}}},
        {"no capture facility",
         camera_cfg("0a01", "Cam A"),
         false,
         {CAM_A},
         {WAITING, NOT_FOUND},
         {{"WARNING", "Local camera receiver R could not resolve device id='0a01' name='Cam A'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created before the rig and so destroyed after it, and new for each row, so lines from
        // one receiver do not reach the next row's list.
        LogCapture log;
        CameraRig rig(c.backend);
        // The last input serves as the default, which is why the stale id ends at Cam B. back() on
        // an empty list is undefined, so that row gets no default.
        rig.backend.set_inputs(c.inputs, c.inputs.empty() ? std::nullopt : std::optional(c.inputs.back()));
        rig.receiver.set_config(c.cfg);
        rig.receiver.start();
        std::vector<std::string> expected = {rig.starting()};
        for (const auto& [level, message] : c.lines) {
            std::string text = message;
            // The receiver's text is known only once the rig exists, so the table holds R in its
            // place. The search includes the blanks on both sides and the replacement puts them
            // back.
            text.replace(text.find(" R "), 3, " " + rig.r() + " ");
            expected.push_back(rig.line(level, text));
        }
        ASSERT_TRUE(rig.wait_status(c.statuses.constLast()));
        // Statuses and log lines arrive separately, so each list is waited for until it is long
        // enough. The exact comparisons below then catch wrong or surplus entries.
        ASSERT_TRUE(wait_for([&] { return camera_lines(log).size() >= expected.size(); }));
        ASSERT_TRUE(wait_for([&] { return rig.status_list().size() >= c.statuses.size(); }));
        EXPECT_EQ(rig.status_list(), c.statuses);
        EXPECT_EQ(camera_lines(log), expected);
    }
}

// A saved camera that is gone is replaced by the default input, and that picture must never pass
// for the saved camera's: the receiver says which one is missing and which one is shown. A missing
// one with nothing to show instead stands as the feed's failure.
TEST(LocalCameraReceiver, ASubstitutedOrMissingCameraSaysWhatIsMissing) {
    struct Case {
        const char* what;
        core::Json cfg;
        std::vector<VideoInput> inputs;
        // The message names the saved camera by its configured name and the one shown by its
        // description, blanks included.
        const char* told;  // the substitution's message; empty: none
        const char* failure;
    };
    const Case cases[] = {
        {"gone, default shown",
         camera_cfg("dead", "Stage cam"),
         {CAM_A, CAM_B},
         "Saved camera \"Stage cam\" is not connected: showing \" Cam B \".",
         ""},
        {"found by id", camera_cfg("0a01", "Old name"), {CAM_A, CAM_B}, "", ""},
        {"found by name", camera_cfg("", "cam a"), {CAM_A, CAM_B}, "", ""},
        {"gone, nothing to show", camera_cfg("dead", "Stage cam"), {}, "", "Local video device not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraRig rig;
        QSignalSpy events(&rig.relay, &ReceiverRelay::runtime_event);
        rig.backend.set_inputs(c.inputs, c.inputs.empty() ? std::nullopt : std::optional(c.inputs.back()));
        rig.receiver.set_config(c.cfg);
        rig.receiver.start();
        // The second status comes from the lookup: either a connection begins or the device is
        // reported missing. Later checks are then given time, so that a repeated event would be
        // counted.
        ASSERT_TRUE(wait_for([&] { return rig.status_list().size() >= 2; }));
        rig.let_ticks_pass();
        // A substituted camera still delivers a picture, so it is announced as an event and leaves
        // no standing failure. Only the row without any input has one.
        EXPECT_EQ(rig.receiver.standing_failure(), QString::fromUtf8(c.failure));
        if (*c.told == 0) {
            EXPECT_EQ(events.size(), 0);
            continue;
        }
        // One event, although several checks have passed since the substitution. This is an
        // assertion because the event is read next.
        ASSERT_EQ(events.size(), 1);
        const core::Json event = events.at(0).at(0).value<core::Json>();
        EXPECT_EQ(event.at("kind"), core::Json("device_substituted"));
        EXPECT_EQ(event.at("message"), core::Json(c.told));
    }
}

TEST(LocalCameraReceiver, AppliesARecordOnceAndLeavesAnActiveDeviceRunning) {
    CameraRig rig;
    const core::Json cfg = camera_cfg("0a01", "Cam A");
    ASSERT_TRUE(rig.connect_to(cfg, "Cam A"));
    // Begins after the connection, so the start and binding lines are not in it and an empty list
    // means the second record logged nothing.
    LogCapture log;
    const std::vector<std::string> bound = {"stop", "set_device 0a01", "start"};

    // A copy with equal content: records are compared by value, and the number of input queries
    // stays at 1 because an unchanged record causes no new lookup.
    rig.receiver.set_config(core::Json(cfg));
    CameraRig::let_ticks_pass();
    EXPECT_EQ(rig.backend.input_queries(), 1);

    // Another record naming the active device: applied, but nothing restarts and nothing is logged.
    rig.receiver.set_config(with(cfg, "flip_horizontal", core::Json(true)));
    // The second query is the sign that the record was taken up. Without waiting for it, the
    // unchanged journal below could just mean that no check had run yet.
    ASSERT_TRUE(wait_for([&] { return rig.backend.input_queries() == 2; }));
    EXPECT_EQ(rig.camera()->journal(), bound);
    EXPECT_TRUE(camera_lines(log).empty());

    // The same device gone inactive is started again by the next changed record.
    rig.camera()->post_active(false);
    // Waiting for this status makes sure the receiver knows the device is inactive before the next
    // record arrives; otherwise that record could be taken as one for a running camera.
    ASSERT_TRUE(rig.wait_status("Local device stopped."));
    rig.receiver.set_config(with(cfg, "flip_horizontal", core::Json(false)));
    // The first connection already showed this text once, so the second showing is the one to wait
    // for.
    ASSERT_TRUE(rig.wait_status("Connected: Cam A", 2));
    EXPECT_EQ(rig.status_list(),
              (QStringList{WAITING, "Connecting to Cam A...", "Connected: Cam A", "Local device stopped.",
                           "Connecting to Cam A...", "Connected: Cam A"}));
    EXPECT_EQ(rig.camera()->journal(), (std::vector<std::string>{"stop", "set_device 0a01", "start", "stop",
                                                                 "set_device 0a01", "start"}));
}

// The format with the largest area wins among those no wider than 1920 and no higher than 1080,
// and the first one wins a tie. When none fits, set_format is not called and the camera keeps its
// own choice.
TEST(LocalCameraReceiver, PicksTheLargestFormatWithin1080p) {
    struct Case {
        const char* what;
        std::vector<VideoFormat> formats;
        std::vector<std::string> journal;
    };
    // In the first row 1920x1080 at 30 and at 60 have the same area, so the earlier one at 30 is
    // taken. In the last row 1920x1200 and 1080x1920 are too high and 0x0 has no area, which
    // leaves 640x480.
    const Case cases[] = {
        {"first 1920x1080 of two",
         {video_format(1280, 720), video_format(1920, 1080, 30), video_format(1920, 1080, 60),
          video_format(3840, 2160)},
         {"stop", "set_device 0a01", "set_format 1920x1080@30", "start"}},
        {"nothing within the limits",
         {video_format(2560, 1440), video_format(3840, 2160)},
         {"stop", "set_device 0a01", "start"}},
        {"one side too long, or no area",
         {video_format(0, 0), video_format(1920, 1200), video_format(1080, 1920), video_format(640, 480)},
         {"stop", "set_device 0a01", "set_format 640x480@30", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraRig rig;
        const VideoInput cam = video_input("\x0a\x01", "Cam A", c.formats);
        rig.backend.set_inputs({cam}, cam);
        ASSERT_TRUE(rig.connect_to(camera_cfg("0a01", ""), "Cam A"));
        EXPECT_EQ(rig.camera()->journal(), c.journal);
    }
}

TEST(LocalCameraReceiver, ShowsACameraErrorAndDoesNotRetry) {
    CameraRig rig;
    ASSERT_TRUE(rig.connect_to(camera_cfg("0a01", "Cam A"), "Cam A"));
    rig.camera()->post_error("Device unplugged");
    ASSERT_TRUE(rig.wait_status("Local device error: Device unplugged"));
    // The record has not changed, so the checks that pass here must neither start the camera again
    // nor replace the error text with another status.
    CameraRig::let_ticks_pass();
    EXPECT_EQ(rig.status_list().constLast(), "Local device error: Device unplugged");
    EXPECT_EQ(rig.camera()->count("start"), 1);
}

TEST(LocalCameraReceiver, PublishesEveryFormatAsArgb32FromTheDeliveringThread) {
    CameraRig rig;
    ASSERT_TRUE(rig.connect_to(camera_cfg("0a01", "Cam A"), "Cam A"));
    // Y 150 with U and V 60 is the colour (47, 237, 19).
    const auto yuv = [](int plane, int) -> uchar { return plane == 0 ? 150 : 60; };
    // YUYV is packed in one plane: even offsets hold luma, odd ones U or V. The NV12 pattern above
    // goes by plane instead.
    const auto yuyv = [](int, int offset) -> uchar { return offset % 2 == 0 ? 150 : 60; };
    // Bytes lie in the order blue, green, red, alpha, so 19, 237, 47 is the same colour as the two
    // YUV frames give, and one expected pixel serves all three.
    const auto bgra = [](int, int offset) -> uchar {
        return std::array<uchar, 4>{19, 237, 47, 255}[offset % 4];
    };
    const std::vector<QVideoFrame> frames = {
        make_frame(QVideoFrameFormat::Format_NV12, QSize(64, 36), yuv),
        make_frame(QVideoFrameFormat::Format_YUYV, QSize(64, 36), yuyv),
        make_frame(QVideoFrameFormat::Format_BGRA8888, QSize(64, 36), bgra),
    };
    // Returns the id of the thread that handed the frames over, to be compared with the publishers
    // recorded by the rig.
    const std::thread::id delivering = rig.camera()->deliver(frames);
    ASSERT_TRUE(wait_for([&] { return rig.frames.size() == 3; }));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Frame numbers begin at 1 and rise by one with each published frame.
        EXPECT_EQ(rig.frames.at(i).at(0).toInt(), i + 1);
        const QImage image = rig.frames.at(i).at(1).value<QImage>();
        EXPECT_EQ(image.format(), QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(64, 36));
        // The last pixel of the last row would show a conversion that ends early or mistakes the
        // row length.
        EXPECT_EQ(image.pixel(63, 35), qRgb(47, 237, 19));
    }
    std::lock_guard lock(rig.publisher_mutex);
    // Conversion and publishing take place in the thread that delivers the frame, so a slow
    // conversion holds up that thread and not the receiver's checks.
    EXPECT_EQ(rig.publishers, (std::vector<std::thread::id>(3, delivering)));
}

TEST(LocalCameraReceiver, StopReturnsAtOnceDropsFramesAndTearsDownOnTheNextCheck) {
    LogCapture log;
    CameraRig rig;
    ASSERT_TRUE(rig.connect_to(camera_cfg("0a01", "Cam A"), "Cam A"));
    const auto grey = [](int plane, int) -> uchar { return plane == 0 ? 126 : 128; };
    const QVideoFrame frame = make_frame(QVideoFrameFormat::Format_NV12, QSize(16, 16), grey);
    rig.camera()->deliver({frame});
    ASSERT_TRUE(wait_for([&] { return rig.frames.size() == 1; }));

    QElapsedTimer since_stop;
    since_stop.start();
    // Without waiting, stop only asks for the end. The thread notices at its next check and takes
    // the camera down there.
    rig.receiver.stop(false);
    EXPECT_LT(since_stop.elapsed(), 1000);
    // These two arrive after the stop request and must be dropped, whether or not the camera has
    // been taken down yet.
    rig.camera()->deliver({frame, frame});
    const std::string shutting_down =
        rig.line("INFO", "Shutting down local camera receiver thread " + rig.r());
    ASSERT_TRUE(wait_for([&] { return log.contains(shutting_down); }));
    EXPECT_LT(since_stop.elapsed(), 1500);
    ASSERT_TRUE(rig.receiver.wait(5000));
    // Frames reach the spy through the test thread's event queue. Emptying it first means a late
    // frame would be counted here.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.frames.size(), 1);
    // The stored frame number is still 1, so the late frames were neither published nor kept for
    // peeking.
    EXPECT_EQ(rig.receiver.peek_frame(0).first, 1);
    EXPECT_FALSE(rig.camera()->alive());
    EXPECT_EQ(rig.status_list().constLast(), "Local device stopped.");

    // Stopping again after the thread has ended returns promptly even when asked to wait, so the
    // rig's destructor can call stop once more.
    since_stop.restart();
    rig.receiver.stop(true);
    EXPECT_LT(since_stop.elapsed(), 1000);
    // The second stop adds just its own DEBUG line; shutting down and exiting are each logged
    // once.
    EXPECT_EQ(camera_lines(log),
              (std::vector<std::string>{
                  rig.starting(), rig.binding("Cam A", "0a01"),
                  rig.line("DEBUG", "Stopping local camera receiver " + rig.r() + " wait=False"),
                  shutting_down, rig.line("INFO", "Local camera receiver thread exited " + rig.r()),
                  rig.line("DEBUG", "Stopping local camera receiver " + rig.r() + " wait=True")}));
}

// The stop arrives before the first check, so the camera object is created but never started. A
// stop request made this early must not be lost when the thread begins to run.
TEST(LocalCameraReceiver, AStopRightAfterStartEndsTheThread) {
    CameraRig rig;
    rig.receiver.set_config(camera_cfg("0a01", "Cam A"));
    rig.receiver.start();
    rig.receiver.stop(false);
    EXPECT_TRUE(rig.receiver.wait(5000));
    ASSERT_TRUE(rig.camera());
    EXPECT_EQ(rig.camera()->count("start"), 0);
}

TEST(LocalCameraReceiver, LogsAFailedCheckOncePerTextAndGoesOn) {
    LogCapture log;
    CameraRig rig;
    rig.backend.fail_inputs("inputs exploded");
    rig.receiver.set_config(camera_cfg("0a01", "Cam A"));
    rig.receiver.start();
    ASSERT_TRUE(wait_for([&] { return rig.backend.input_queries() == 1; }));
    // A different record makes the receiver query the inputs again. It fails with the same text,
    // which is what the single ERROR line below depends on.
    rig.receiver.set_config(camera_cfg("0b", "Cam B"));
    ASSERT_TRUE(wait_for([&] { return rig.backend.input_queries() == 2; }));
    // Clears the scripted failure, so the next record can be resolved.
    rig.backend.fail_inputs(std::nullopt);
    rig.receiver.set_config(camera_cfg("0a01", ""));
    ASSERT_TRUE(rig.wait_status("Connected: Cam A"));
    EXPECT_EQ(rig.status_list(), (QStringList{WAITING, "Connecting to Cam A...", "Connected: Cam A"}));
    // Two checks failed, yet one ERROR line appears, followed directly by the binding. A failed
    // check does not end the thread, and the status stays at waiting until a lookup succeeds.
    EXPECT_EQ(camera_lines(log),
              (std::vector<std::string>{
                  rig.starting(),
                  rig.line("ERROR", "Local camera receiver " + rig.r() + " check failed: inputs exploded"),
                  rig.binding("Cam A", "0a01")}));
}

}  // namespace
}  // namespace spotwright::video
