// Zone removal, pruning and the two shutdown steps, with receivers that end on stop and some that
// do not.
#include <QPointer>

#include "feed_manager_fixture.h"

namespace spotwright::video {
namespace {

using testing::camera;
using testing::FakeReceiver;
using testing::ndi;
using testing::rtsp;
using testing::StopMode;
using Events = std::vector<std::string>;
using Peer = FeedManagerTestPeer;

class FeedManagerShutdown : public testing::FeedManagerTest {};

TEST_F(FeedManagerShutdown, RemovingAZoneStopsItForEveryConsumer) {
    manager.begin_edit(u"idle"_qs, core::Json::object());
    manager.zone_removed(u"idle"_qs);
    EXPECT_TRUE(take_signals().empty());
    EXPECT_FALSE(Peer::has_session(manager, u"idle"_qs));
    EXPECT_TRUE(Peer::removed(manager, u"idle"_qs));

    manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"home_canvas"_qs);
    manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs);
    take_signals();
    log.clear();
    manager.zone_removed(u"z1"_qs);
    EXPECT_EQ(take_signals(), (Events{"state z1 stopping 1", "source z1 0", "state z1 idle 0"}));
    EXPECT_EQ(handle("z1"), nullptr);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("zone_removed"), std::string::npos) << line;
}

TEST_F(FeedManagerShutdown, PruningStopsEveryZoneNotListed) {
    manager.attach(u"keep"_qs, rtsp("rtsp://127.0.0.1/a"), u"home_canvas"_qs);
    manager.attach(u"gone"_qs, rtsp("rtsp://127.0.0.1/b"), u"home_canvas"_qs);
    manager.begin_edit(u"keep"_qs, rtsp("rtsp://127.0.0.1/a"));
    manager.begin_edit(u"gone"_qs, rtsp("rtsp://127.0.0.1/b"));
    manager.zone_removed(u"old"_qs);
    take_signals();

    manager.prune_zones({u"keep"_qs, u""_qs});
    EXPECT_EQ(take_signals(), (Events{"state gone stopping 2", "source gone 0", "state gone idle 0"}));
    EXPECT_TRUE(Peer::has_session(manager, u"keep"_qs));
    EXPECT_FALSE(Peer::has_session(manager, u"gone"_qs));
    EXPECT_TRUE(handle("keep")->keep_warm);

    manager.prune_zones({});
    EXPECT_EQ(take_signals(), (Events{"state keep stopping 1", "source keep 0", "state keep idle 0"}));
    EXPECT_FALSE(Peer::has_session(manager, u"keep"_qs));
    EXPECT_TRUE(Peer::removed(manager, u"old"_qs));
}

TEST_F(FeedManagerShutdown, PreparationLeavesADraftRunningUntilItsLastConsumerLeaves) {
    manager.begin_edit(u"z1"_qs, rtsp("rtsp://127.0.0.1/committed"));
    manager.preview_draft(u"z1"_qs, rtsp("rtsp://127.0.0.1/draft"));
    manager.attach(u"z1"_qs, core::Json::object(), u"dialog"_qs);
    manager.prepare_shutdown();
    take_signals();
    manager.cancel_edit(u"z1"_qs);
    EXPECT_TRUE(take_signals().empty());
    EXPECT_EQ(handle("z1")->active_cfg, rtsp("rtsp://127.0.0.1/draft"));
    manager.detach(u"z1"_qs, u"dialog"_qs);
    EXPECT_EQ(take_signals(), (Events{"state z1 stopping 2", "source z1 0", "state z1 idle 0"}));
}

TEST_F(FeedManagerShutdown, WithNothingRunningShutdownOnlySetsTheFlag) {
    manager.zone_removed(u"z1"_qs);
    log.clear();
    manager.shutdown_all();
    EXPECT_TRUE(manager.is_shutting_down());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(Peer::all_empty(manager));
}

TEST_F(FeedManagerShutdown, EveryReceiverIsAskedOnceAndWaitedForOnce) {
    const auto cfg = camera("0a1b", "Webcam");
    manager.attach(u"A"_qs, cfg, u"dialog"_qs);
    manager.attach(u"B"_qs, cfg, u"dialog"_qs);
    manager.attach(u"C"_qs, ndi("CAM"), u"dialog"_qs);
    manager.attach(u"C"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs);  // the NDI one is stopping
    take_signals();
    std::vector<QPointer<FakeReceiver>> receivers = fakes.made;
    ASSERT_EQ(receivers.size(), 3u);
    fakes.stops->clear();
    manager.shutdown_all();
    // The camera of A and B once; all asked before any is waited for; the stopping one waited for last.
    EXPECT_EQ(*fakes.stops, (std::vector<std::string>{"0:false", "2:false", "0:true", "2:true", "1:true"}));
    EXPECT_TRUE(take_signals().empty());
    EXPECT_TRUE(Peer::all_empty(manager));
    // Their threads have ended, so they are gone.
    for (const auto& receiver : receivers) EXPECT_TRUE(receiver.isNull());
    EXPECT_EQ(manager.attach(u"A"_qs, cfg, u"dialog"_qs), nullptr);
    manager.begin_edit(u"A"_qs, cfg);
    EXPECT_EQ(manager.preview_draft(u"A"_qs, cfg), nullptr);
    EXPECT_EQ(fakes.made.size(), 3u);
}

TEST_F(FeedManagerShutdown, AReceiverIgnoringStopIsTerminated) {
    fakes.mode = StopMode::Ignores;
    manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs);
    QPointer<FakeReceiver> stubborn(fakes.last());
    const std::string name = stubborn->describe().toStdString();
    take_signals();
    manager.shutdown_all();
    EXPECT_TRUE(logged("WARNING", "Receiver still running after wait during shutdown: " + name));
    EXPECT_FALSE(log.contains("forced terminate"));
    EXPECT_TRUE(stubborn.isNull());
    EXPECT_TRUE(take_signals().empty());
    EXPECT_TRUE(Peer::all_empty(manager));
}

TEST_F(FeedManagerShutdown, AReceiverThatSurvivesTerminateIsReportedAndNotDestroyed) {
    fakes.mode = StopMode::IgnoresAndCannotBeKilled;
    manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs);
    QPointer<FakeReceiver> survivor(fakes.last());
    const std::string name = survivor->describe().toStdString();
    const int destroyed_before = FakeReceiver::destroyed();
    take_signals();
    manager.shutdown_all();
    EXPECT_TRUE(logged("WARNING", "Receiver still running after wait during shutdown: " + name));
    EXPECT_TRUE(logged("ERROR", "Receiver still running after forced terminate during shutdown: " + name));
    EXPECT_TRUE(take_signals().empty());
    EXPECT_TRUE(Peer::all_empty(manager));
    ASSERT_FALSE(survivor.isNull());
    EXPECT_EQ(FakeReceiver::destroyed(), destroyed_before);
    EXPECT_TRUE(survivor->isRunning());

    // Released to nobody: the test ends the thread and disposes of the object.
    survivor->release();
    ASSERT_TRUE(survivor->wait(5000));
    delete survivor.data();
}

// Records hold credentials (a password in an RTSP url, an SRT passphrase); no log line names them.
TEST_F(FeedManagerShutdown, NoLogLineNamesACredential) {
    const auto secret_rtsp = rtsp("rtsp://admin:s3cr3t-pw@127.0.0.1:554/stream");
    const auto secret_srt = core::parse_json(
        R"({"protocol": "srt", "srt": {"host": "127.0.0.1", "port": "9000", "passphrase": "long-srt-passphrase"}})");
    manager.attach(u"z1"_qs, secret_rtsp, u"home_canvas"_qs);
    manager.attach(u"z1"_qs, testing::with(secret_rtsp, "flip_horizontal", true), u"dialog"_qs);
    manager.begin_edit(u"z1"_qs, secret_rtsp);
    manager.preview_draft(u"z1"_qs, secret_srt);
    manager.commit_edit(u"z1"_qs, secret_srt);
    manager.update_config(u"z2"_qs, secret_srt);
    manager.attach(u"z1"_qs, core::Json::object(), u"dialog"_qs);
    manager.detach(u"z2"_qs, u"dialog"_qs);
    manager.prepare_shutdown();
    manager.attach(u"z1"_qs, secret_rtsp, u"dialog"_qs);
    manager.shutdown_all();
    const auto lines = log.lines();
    EXPECT_GT(lines.size(), 5u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
        EXPECT_EQ(line.find("long-srt-passphrase"), std::string::npos) << line;
        EXPECT_EQ(line.find("rtsp://"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace spotwright::video
