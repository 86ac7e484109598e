// The Qt Multimedia backend on a machine without a capture device: nothing is listed or found, and a
// camera receiver built by the factory reports the device missing and stops within its wait.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "core/json.h"
#include "fake_receivers.h"
#include "fake_video_backend.h"
#include "support/log_capture.h"
#include "video/feeds/feed_manager.h"
#include "video/local_camera.h"
#include "video/local_device.h"

namespace spotwright::video {
namespace {

using testing::ReceiverRelay;
using testing::wait_for;

TEST(QtVideoBackend, WithoutACameraNothingIsFoundAndTheReceiverSaysSo) {
    if (!qt_video_backend().video_inputs().empty()) GTEST_SKIP() << "this machine has a capture device";
    EXPECT_TRUE(list_local_video_devices().empty());
    EXPECT_FALSE(find_local_video_device("0aff", "Cam"));
    EXPECT_TRUE(local_camera_is_available());

    test::LogCapture log;
    const core::Json cfg =
        core::parse_json(R"({"protocol": "camera", "camera": {"device_id": "0aff", "name": "Cam"}})");
    std::unique_ptr<VideoReceiver> receiver = make_receiver(default_receiver_kinds(), "camera", cfg);
    ASSERT_TRUE(dynamic_cast<LocalCameraReceiverThread*>(receiver.get()));
    ReceiverRelay relay(*receiver);
    QSignalSpy statuses(&relay, &ReceiverRelay::status);
    ASSERT_TRUE(wait_for([&] {
        return !statuses.isEmpty() && statuses.constLast().at(0) == "Local video device not found.";
    }));
    const std::string warning = "WARNING video.local_camera: Local camera receiver " +
                                receiver->describe().toStdString() +
                                " could not resolve device id='0aff' name='Cam'";
    EXPECT_EQ(log.count(warning), 1);

    QElapsedTimer timer;
    timer.start();
    receiver->stop(true);
    EXPECT_TRUE(receiver->isFinished());
    EXPECT_LT(timer.elapsed(), static_cast<qint64>(LocalCameraReceiverThread::STOP_WAIT_MS));
}

}  // namespace
}  // namespace spotwright::video
