// The local camera list of the video feed page: the permission gate against a fake permission port,
// the two answers, and the list from a scripted capture backend (default first and marked, a pick
// stores the bare name, a vanished device keeps the draft).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <stdexcept>

#include "support/log_capture.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/local_device.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using Status = CameraPermissionStatus;

// The tests change its fields between calls. Page shares ownership of it with the bridge, so a
// test can still steer the port after the services were moved into the bridge.
class FakePermission : public CameraPermissionPort {
public:
    // Empty means there is no permission system: the gate then passes without a request.
    std::optional<Status> current;
    bool status_throws = false;
    bool request_throws = false;
    int requests = 0;
    // The callback carries no status, so a test sets `current` first and then calls this. It stays
    // stored after a call and can be invoked again as a later answer; before the first accepted
    // request it is empty and calling it would throw.
    std::function<void()> answer;

    std::optional<Status> status() const override {
        if (status_throws) throw std::runtime_error("no permission service");
        return current;
    }
    void request(QObject*, std::function<void()> answered) override {
        // Counted before the throw, so a refused request counts too, while `answer` keeps its
        // earlier value.
        ++requests;
        if (request_throws) throw std::runtime_error("request refused");
        answer = std::move(answered);
    }
};

// Both lists are read afresh on each call, so a test edits the fields and refreshes the page to
// simulate plugging and unplugging.
class ScriptedInputs : public video::LocalVideoBackend {
public:
    std::vector<video::VideoInput> inputs;
    std::optional<video::VideoInput> default_one;
    std::vector<video::VideoInput> video_inputs() const override { return inputs; }
    std::optional<video::VideoInput> default_input() const override { return default_one; }
    std::unique_ptr<video::CameraSession> make_session(video::CameraCallbacks) override { return nullptr; }
};

// Spelled out here, unlike the denied text, which comes from VideoFeedCameras; a change of wording
// there must be repeated here.
const QString REQUEST = "Allow camera access to list local video devices.";

// The service lambdas hold this Page's address, so it must stay where it was built. The bridge is
// declared last and therefore destroyed first, while the port, the backend and the flags it refers
// to still exist.
struct Page {
    std::shared_ptr<FakePermission> permission = std::make_shared<FakePermission>();
    ScriptedInputs backend;
    bool available = true;
    test::RecordingPort port;
    std::unique_ptr<VideoFeedBridge> bridge;

    explicit Page(std::optional<Status> status = std::nullopt, const char* protocol = "camera") {
        // Set before the bridge exists, because loading a zone may already read the device list.
        permission->current = status;
        // The first id is two raw bytes, which the draft shows as the hex text "01ab". The spaces
        // around "alpha cam" must be gone from the shown list, and "Zeta cam" coming first shows
        // that the list is not in alphabetical order.
        backend.inputs = {{"\x01\xab", "Zeta cam", {}}, {"\x02", " alpha cam ", {}}};
        // A copy: replacing `inputs` later leaves this default in place until it is reset too.
        backend.default_one = backend.inputs[0];
        VideoFeedBridgeServices services;
        services.camera_permission = permission;
        services.local_video_is_available = [this] { return available; };
        services.list_local_video_devices = [this] { return video::list_local_video_devices(backend); };
        services.ndi_is_available = [] { return false; };
        bridge = std::make_unique<VideoFeedBridge>(nullptr, std::move(services));
        bridge->set_manager(&port);
        bridge->load_zones(JsonArray{
            JsonObject{{"id", "Z"}, {"name", "Z"}, {"video_feed", JsonObject{{"protocol", protocol}}}}});
    }
    QStringList names() const { return bridge->deviceNames().toStringList(); }
};

// No status or Granted passes, Denied fails, and Undetermined fails but sends a request if the
// call is interactive and none is pending. Granted and Denied end a pending request; a missing
// status leaves it pending.
TEST(VideoFeedCameras, TheGateAsksOnlyOnAnOperatorActionAndOnlyOnce) {
    struct Row {
        std::optional<Status> status;
        bool interactive;
        bool pending;
        bool result;
        bool pending_after;
        const char* message;  // under protocol "camera": "", "denied" or "request"
        int requests;         // issued by this call
    };
    const auto U = Status::Undetermined;
    const Row rows[] = {
        {std::nullopt, true, false, true, false, "", 0},
        {std::nullopt, false, true, true, true, "", 0},
        {Status::Granted, false, true, true, false, "", 0},
        {Status::Granted, true, false, true, false, "", 0},
        {Status::Denied, false, true, false, false, "", 0},
        {Status::Denied, true, true, false, false, "denied", 0},
        {U, false, false, false, false, "", 0},
        {U, false, true, false, true, "", 0},
        {U, true, true, false, true, "", 0},
        {U, true, false, false, true, "request", 1},
    };
    for (const Row& r : rows) {
        // Starts Undetermined whatever the row says, since only that status lets the next line
        // create a pending request. The row's own status is put in afterwards.
        Page page(U);
        if (r.pending) page.bridge->cameras().ensure_permission(true);
        ASSERT_EQ(page.bridge->cameras().request_pending(), r.pending);
        page.permission->current = r.status;
        // Drops the request made while setting up, so that only the call under test is counted.
        page.permission->requests = 0;
        // The set-up request also left its message, which would hide whether the tested call shows
        // one.
        page.bridge->_clear_source_error();
        const std::string label = camera_permission_status_text(r.status).toStdString() +
                                  (r.interactive ? " interactive" : "") + (r.pending ? " pending" : "");
        EXPECT_EQ(page.bridge->cameras().ensure_permission(r.interactive), r.result) << label;
        EXPECT_EQ(page.bridge->cameras().request_pending(), r.pending_after) << label;
        const QString message = QString(r.message) == "denied" ? VideoFeedCameras::permission_denied_message()
                                : QString(r.message) == "request" ? REQUEST
                                                                  : QString();
        EXPECT_EQ(page.bridge->sourceErrorText(), message) << label;
        EXPECT_EQ(page.permission->requests, r.requests) << label;
        EXPECT_EQ(page.names().isEmpty(), true) << "the gate itself lists nothing: " << label;
    }
}

TEST(VideoFeedCameras, WithoutLocalVideoOrUnderAnotherProtocolNothingIsShown) {
    Page off(Status::Undetermined);
    off.available = false;
    // Availability wins over permission: even an interactive call with an undetermined status
    // sends no request.
    EXPECT_FALSE(off.bridge->cameras().ensure_permission(true));
    EXPECT_EQ(off.permission->requests, 0);

    Page rtsp(Status::Undetermined, "rtsp");
    rtsp.bridge->_set_source_error("old");
    rtsp.bridge->refreshDevices();
    EXPECT_EQ(rtsp.permission->requests, 1) << "a refresh asks under any protocol";
    EXPECT_EQ(rtsp.bridge->sourceErrorText(), "") << "but shows the request only for a camera source";

    // The status check and the request may fail: the first reads as no status, the second is only logged.
    test::LogCapture log;
    Page broken(Status::Undetermined);
    broken.permission->status_throws = true;
    // A failed check counts as no status, and no status passes the gate.
    EXPECT_TRUE(broken.bridge->cameras().ensure_permission(true));
    // The status must be readable again, or the gate would pass before reaching the request.
    broken.permission->status_throws = false;
    broken.permission->request_throws = true;
    EXPECT_FALSE(broken.bridge->cameras().ensure_permission(true));
    // A failed request is not left pending, so the next interactive call can ask again; the
    // message is shown all the same.
    EXPECT_FALSE(broken.bridge->cameras().request_pending());
    EXPECT_EQ(broken.bridge->sourceErrorText(), REQUEST);
    EXPECT_TRUE(log.contains("Camera permission status check failed"));
    EXPECT_TRUE(log.contains("Camera permission request failed"));
}

TEST(VideoFeedCameras, TheAnswersFillOrEmptyTheList) {
    test::LogCapture log;
    Page page(Status::Undetermined, "rtsp");
    EXPECT_TRUE(page.names().isEmpty()) << "start-up never asks";
    EXPECT_EQ(page.permission->requests, 0);
    EXPECT_TRUE(log.contains("Local video devices discovered: 0"));
    // Choosing the camera protocol counts as an operator action, so it asks where loading did not.
    page.bridge->setProtocol("camera");
    EXPECT_EQ(page.permission->requests, 1);
    EXPECT_EQ(page.bridge->sourceErrorText(), REQUEST);
    page.bridge->refreshDevices();  // before the answer: no second request, the message goes
    EXPECT_EQ(page.permission->requests, 1);
    EXPECT_EQ(page.bridge->sourceErrorText(), "");

    page.permission->current = Status::Granted;
    QSignalSpy state(page.bridge.get(), &VideoFeedBridge::_stateChanged);
    page.permission->answer();
    EXPECT_EQ(page.names(), QStringList({"Zeta cam (default)", "alpha cam"}));
    EXPECT_GE(state.count(), 1);
    EXPECT_TRUE(log.contains("Camera permission result: granted"));

    // Gives the draft a name, so that the denial below has something to keep.
    page.bridge->setCurrentDeviceIndex(1);
    page.permission->current = Status::Denied;
    // The same stored callback serves as a second answer, now read as Denied.
    page.permission->answer();
    EXPECT_TRUE(page.names().isEmpty());
    EXPECT_EQ(page.bridge->sourceErrorText(), VideoFeedCameras::permission_denied_message());
    EXPECT_EQ(page.bridge->currentDeviceIndex(), -1);
    EXPECT_EQ(page.bridge->drafts().camera_device_name, "alpha cam") << "the draft stays";

    page.bridge->setProtocol("ndi");
    page.permission->answer();
    EXPECT_EQ(page.bridge->sourceErrorText(), "") << "no message under another protocol";
}

TEST(VideoFeedCameras, TheListMarksTheDefaultAndAPickStoresTheBareName) {
    Page page;  // no permission system: read at once
    EXPECT_EQ(page.names(), QStringList({"Zeta cam (default)", "alpha cam"}));
    EXPECT_EQ(page.permission->requests, 0);
    EXPECT_EQ(page.bridge->sourceErrorText(), "");
    QSignalSpy state(page.bridge.get(), &VideoFeedBridge::_stateChanged);
    // Just outside both ends of the two-entry list: ignored, without a signal.
    for (int index : {-1, 2}) page.bridge->setCurrentDeviceIndex(index);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(page.bridge->currentDeviceIndex(), -1);

    page.bridge->setCurrentDeviceIndex(0);
    EXPECT_EQ(page.bridge->drafts().camera_device_name, "Zeta cam");
    EXPECT_EQ(page.bridge->drafts().camera_device_id, "01ab");
    EXPECT_EQ(page.bridge->currentDeviceIndex(), 0);
    const Json camera = page.bridge->flush_zones().at(0).at("video_feed").at("camera");
    EXPECT_EQ(camera.at("name"), Json("Zeta cam"));
    // The saved index stays -1 although the pick was list position 0; the name identifies the
    // camera.
    EXPECT_EQ(camera.at("index"), Json(-1));

    // Gone from the list: the draft stays, nothing is selected; back under its name: selected again.
    page.backend.inputs = {{"\x02", "alpha cam", {}}};
    // Without this the old copy of "Zeta cam" would still be reported as the default.
    page.backend.default_one.reset();
    page.bridge->refreshDevices();
    EXPECT_EQ(page.names(), QStringList({"alpha cam"}));
    EXPECT_EQ(page.bridge->currentDeviceIndex(), -1);
    EXPECT_EQ(page.bridge->drafts().camera_device_id, "01ab");
    // The id differs from the drafted "01ab", so only the name can match. With no default the
    // backend's order holds, which puts the device at index 1.
    page.backend.inputs.push_back({"\x09", "Zeta cam", {}});
    page.bridge->refreshDevices();
    EXPECT_EQ(page.bridge->currentDeviceIndex(), 1);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
