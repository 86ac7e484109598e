// Local cameras shared by zones, and zones moving between a camera and other sources.
#include "feed_manager_fixture.h"

namespace spotwright::video {
namespace {

using testing::camera;
using testing::ndi;
using testing::rtsp;
using testing::wait_for;
using testing::with;
using Events = std::vector<std::string>;
using Peer = FeedManagerTestPeer;

class FeedManagerCamera : public testing::FeedManagerTest {
protected:
    std::string source_of(const core::Json& cfg) { return source_signature_for_cfg(cfg).toStdString(); }
};

TEST_F(FeedManagerCamera, ZonesOnOneDeviceShareOneReceiverThatSeesOnlyTheDevice) {
    const auto a = with(camera(" 0a1b ", "Webcam "), "flip_horizontal", true);
    const auto b = with(camera("0a1b", "Webcam"), "ptz", core::JsonObject{{"enabled", true}});
    VideoReceiver* first = manager.attach(u"A"_qs, a, u"home_canvas"_qs);
    VideoReceiver* second = manager.attach(u"B"_qs, b, u"home_canvas"_qs);
    EXPECT_EQ(first, second);
    EXPECT_EQ(fakes.made.size(), 1u);
    EXPECT_EQ(take_signals(), (Events{"state A running 1", "source A 1", "state B running 1", "source B 1"}));
    const std::string source = source_of(b);
    EXPECT_TRUE(logged("INFO", "Created shared local camera runtime zone=A generation=1 source=" + source));
    EXPECT_TRUE(logged("DEBUG", "Reusing shared local camera runtime zone=B generation=1 source=" + source));
    EXPECT_EQ(made(0)->configs(),
              std::vector<core::Json>{core::parse_json(
                  R"({"protocol": "camera", "camera": {"device_id": "0a1b", "name": "Webcam"}})")});
    EXPECT_EQ(handle("A")->active_cfg, a);
    EXPECT_EQ(handle("A")->shared_runtime_key, QString::fromStdString(source));
}

TEST_F(FeedManagerCamera, ANameThatDiffersInLetterCaseIsAnotherRuntime) {
    manager.attach(u"A"_qs, camera("0a1b", "Webcam"), u"dialog"_qs);
    manager.attach(u"B"_qs, camera("0a1b", "webcam"), u"dialog"_qs);
    EXPECT_EQ(fakes.made.size(), 2u);
    EXPECT_EQ(Peer::runtimes(manager), 2u);
    EXPECT_EQ(handle("B")->generation, 2);
}

TEST_F(FeedManagerCamera, ChangingAnotherSettingOnTheSameDeviceOnlyUpdatesTheHandle) {
    const auto cfg = camera("0a1b", "Webcam");
    manager.attach(u"A"_qs, cfg, u"dialog"_qs);
    take_signals();
    const auto flipped = with(cfg, "flip_vertical", true);
    manager.attach(u"A"_qs, flipped, u"dialog"_qs);
    EXPECT_TRUE(take_signals().empty());
    EXPECT_EQ(handle("A")->cfg_signature, cfg_signature(flipped));
    EXPECT_EQ(handle("A")->active_cfg, flipped);
    EXPECT_EQ(made(0)->configs().size(), 1u);
}

TEST_F(FeedManagerCamera, TheRuntimeEndsWithItsLastZone) {
    const auto cfg = camera("0a1b", "Webcam");
    manager.attach(u"A"_qs, cfg, u"dialog"_qs);
    manager.attach(u"B"_qs, cfg, u"dialog"_qs);
    manager.detach(u"A"_qs, u"dialog"_qs);
    EXPECT_TRUE(
        logged("DEBUG", "Released shared local camera runtime zone=A generation=1 remaining_zones=1"));
    EXPECT_FALSE(made(0)->stop_requested());
    manager.zone_removed(u"B"_qs);
    EXPECT_TRUE(logged("INFO", "Stopping shared local camera runtime generation=1 source=" + source_of(cfg)));
    EXPECT_TRUE(made(0)->stop_requested());
    EXPECT_EQ(Peer::runtimes(manager), 0u);
    manager.attach(u"A"_qs, cfg, u"dialog"_qs);
    EXPECT_EQ(handle("A")->generation, 2);
    EXPECT_EQ(fakes.made.size(), 2u);
}

// A zone whose receiver object changes without a replacement keeps its consumers and keep_warm, and
// its consumers hear receiver_replaced after source_changed.
TEST_F(FeedManagerCamera, SwitchingBetweenCamerasAndOtherSourcesCarriesTheConsumersOver) {
    struct Case {
        const char* name;
        core::Json from;
        core::Json to;
        Events events;  // after the zone's first receiver, #0
    };
    const auto other_camera = camera("ffff", "Other");
    const Case cases[] = {
        {"ndi to camera",
         ndi("CAM"),
         camera("0a1b", "Webcam"),
         {"state Z running 2", "source Z 2", "replaced Z #1"}},
        {"camera to ndi",
         camera("0a1b", "Webcam"),
         ndi("CAM"),
         {"state Z running 2", "source Z 2", "replaced Z #1"}},
        {"camera to camera",
         camera("0a1b", "Webcam"),
         other_camera,
         {"state Z running 2", "source Z 2", "replaced Z #1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFeedManager fresh(nullptr, fakes.table());
        fakes.made.clear();
        QObject::connect(&fresh, &VideoFeedManager::runtime_state_changed, &context,
                         [this](const QString& zone, const QString& state, int generation) {
                             events.push_back("state " + zone.toStdString() + " " + state.toStdString() +
                                              " " + std::to_string(generation));
                         });
        QObject::connect(&fresh, &VideoFeedManager::source_changed, &context,
                         [this](const QString& zone, int g) {
                             events.push_back("source " + zone.toStdString() + " " + std::to_string(g));
                         });
        QObject::connect(&fresh, &VideoFeedManager::receiver_replaced, &context,
                         [this](const QString& zone, VideoReceiver* receiver) {
                             events.push_back("replaced " + zone.toStdString() + " #" +
                                              std::to_string(index_of(receiver)));
                         });
        fresh.attach(u"Z"_qs, c.from, u"home_canvas"_qs);
        fresh.attach(u"Z"_qs, c.from, u"dialog"_qs);
        fresh.attach(u"Other"_qs, camera("0a1b", "Webcam"), u"dialog"_qs);
        take_signals();
        VideoReceiver* before = Peer::handle(fresh, u"Z"_qs)->receiver;

        VideoReceiver* after = fresh.attach(u"Z"_qs, c.to, u"feed_setup"_qs);
        EXPECT_NE(after, before);
        EXPECT_EQ(take_signals(), c.events);
        const auto zone = Peer::handle(fresh, u"Z"_qs);
        EXPECT_TRUE(zone->keep_warm);
        EXPECT_EQ(zone->consumers, (std::set<QString>{consumer_key(u"Z"_qs, u"home_canvas"_qs),
                                                      consumer_key(u"Z"_qs, u"dialog"_qs),
                                                      consumer_key(u"Z"_qs, u"feed_setup"_qs)}));
        // The consumers still registered keep it running when one of them leaves.
        fresh.detach(u"Z"_qs, u"feed_setup"_qs);
        EXPECT_NE(Peer::handle(fresh, u"Z"_qs), nullptr);
        EXPECT_FALSE(after->stop_requested());
        fresh.shutdown_all();
    }
}

TEST_F(FeedManagerCamera, LeavingACameraStillUsedByAnotherZoneKeepsItRunning) {
    const auto cfg = camera("0a1b", "Webcam");
    manager.attach(u"A"_qs, cfg, u"dialog"_qs);
    manager.attach(u"B"_qs, cfg, u"dialog"_qs);
    manager.attach(u"A"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs);
    EXPECT_FALSE(made(0)->stop_requested());
    EXPECT_EQ(handle("B")->receiver, made(0));
    manager.zone_removed(u"A"_qs);
    EXPECT_FALSE(made(0)->stop_requested());
    EXPECT_TRUE(made(1)->stop_requested());
    EXPECT_TRUE(wait_for([this] { return fakes.made[1].isNull(); }));
}

}  // namespace
}  // namespace spotwright::video
