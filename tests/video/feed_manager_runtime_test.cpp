// The feed manager's runtimes: creation, reuse, reconfiguration, replacement and stopping, as the
// signal sequences consumers see, with fake receivers running real threads.
#include <QPointer>
#include <stdexcept>

#include "feed_manager_fixture.h"

namespace spotwright::video {
namespace {

using testing::FakeReceiver;
using testing::ndi;
using testing::rtsp;
using testing::StopMode;
using testing::wait_for;
using testing::with;
using Events = std::vector<std::string>;
using Peer = FeedManagerTestPeer;

class FeedManagerRuntime : public testing::FeedManagerTest {};

TEST_F(FeedManagerRuntime, CreatesOnceAndSharesTheReceiverWithTheNextConsumer) {
    const auto cfg = rtsp("rtsp://127.0.0.1/a");
    VideoReceiver* first = manager.attach(u"z1"_qs, cfg, u"feed_setup"_qs);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, made(0));
    EXPECT_EQ(take_signals(), (Events{"state z1 running 1", "source z1 1"}));
    EXPECT_TRUE(logged("DEBUG", "attach runtime zone=z1 consumer=feed_setup generation=1"));

    EXPECT_EQ(manager.attach(u"z1"_qs, cfg, u"dialog"_qs), first);
    EXPECT_TRUE(take_signals().empty());
    EXPECT_EQ(fakes.made.size(), 1u);
    EXPECT_EQ(made(0)->configs(), std::vector<core::Json>{cfg});
    EXPECT_EQ(handle("z1")->consumers, (std::set<QString>{consumer_key(u"z1"_qs, u"feed_setup"_qs),
                                                          consumer_key(u"z1"_qs, u"dialog"_qs)}));
    EXPECT_FALSE(handle("z1")->keep_warm);
}

TEST_F(FeedManagerRuntime, ASettingOutsideTheSourceReconfiguresTheLiveReceiver) {
    const auto cfg = rtsp("rtsp://127.0.0.1/a");
    VideoReceiver* receiver = manager.attach(u"z1"_qs, cfg, u"dialog"_qs);
    take_signals();
    const auto flipped = with(cfg, "flip_horizontal", true);
    EXPECT_EQ(manager.attach(u"z1"_qs, flipped, u"dialog"_qs), receiver);
    EXPECT_EQ(take_signals(), (Events{"state z1 reconfiguring 1", "state z1 running 1"}));
    EXPECT_TRUE(logged("INFO", "Reconfiguring receiver for zone z1 generation 1"));
    EXPECT_EQ(made(0)->configs(), (std::vector<core::Json>{cfg, flipped}));
    EXPECT_EQ(handle("z1")->active_cfg, flipped);
    EXPECT_EQ(handle("z1")->cfg_signature, cfg_signature(flipped));
}

TEST_F(FeedManagerRuntime, ANewSourceReplacesTheReceiverWhichLivesUntilItsLateFinish) {
    fakes.mode = StopMode::Ignores;  // the first receiver finishes only when the test lets it
    manager.attach(u"A"_qs, rtsp("rtsp://127.0.0.1/a"), u"home_canvas"_qs);
    manager.attach(u"A"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs);
    fakes.mode = StopMode::Ends;
    manager.attach(u"B"_qs, ndi("CAM-B"), u"dialog"_qs);
    take_signals();

    QPointer<FakeReceiver> old(made(0));
    VideoReceiver* fresh = manager.attach(u"A"_qs, ndi("CAM-A"), u"dialog"_qs);
    EXPECT_EQ(fresh, made(2));
    EXPECT_EQ(made(2)->protocol(), u"ndi"_qs);
    EXPECT_EQ(take_signals(),
              (Events{"state A stopping 1", "state A running 3", "source A 3", "replaced A #2"}));
    EXPECT_TRUE(logged("INFO", "Replacing receiver for zone A: generation 1 -> new source"));
    EXPECT_EQ(old->stops(false), 1);
    EXPECT_EQ(old->stops(true), 0);
    EXPECT_EQ(handle("A")->consumers, (std::set<QString>{consumer_key(u"A"_qs, u"home_canvas"_qs),
                                                         consumer_key(u"A"_qs, u"dialog"_qs)}));
    EXPECT_TRUE(handle("A")->keep_warm);

    // Still running, so still held.
    QCoreApplication::processEvents();
    ASSERT_TRUE(old);
    EXPECT_TRUE(Peer::stopping(manager, old));
    old->release();
    ASSERT_TRUE(wait_for([&old] { return old.isNull(); }));
}

TEST_F(FeedManagerRuntime, TheLastConsumerStopsTheRuntimeUnlessKeptWarm) {
    const auto cfg = rtsp("rtsp://127.0.0.1/a");
    manager.attach(u"z1"_qs, cfg, u"dialog"_qs);
    manager.attach(u"z1"_qs, cfg, u"dialog"_qs);  // registered once
    take_signals();
    manager.detach(u"z1"_qs, u"nobody"_qs);
    EXPECT_TRUE(take_signals().empty());
    manager.detach(u"z1"_qs, u"dialog"_qs);
    EXPECT_EQ(take_signals(), (Events{"state z1 stopping 1", "source z1 0", "state z1 idle 0"}));
    EXPECT_EQ(handle("z1"), nullptr);
    EXPECT_EQ(made(0)->stops(false), 1);
    manager.detach(u"z1"_qs, u"dialog"_qs);  // no runtime: nothing

    manager.attach(u"z2"_qs, cfg, u"home_canvas"_qs);
    take_signals();
    manager.detach(u"z2"_qs, u"home_canvas"_qs);
    EXPECT_TRUE(take_signals().empty());
    ASSERT_NE(handle("z2"), nullptr);
    EXPECT_TRUE(handle("z2")->consumers.empty());
    EXPECT_FALSE(made(1)->stop_requested());
}

TEST_F(FeedManagerRuntime, OnlyTheCanvasConsumersKeepARuntimeWarm) {
    struct Case {
        const char* consumer;
        bool warm;
    };
    const auto cfg = rtsp("rtsp://127.0.0.1/a");
    int zone = 0;
    for (const Case c : {Case{"home_canvas", true}, Case{"canvas", true}, Case{"feed_setup", false},
                         Case{"dialog", false}}) {
        const QString creating = QStringLiteral("new%1").arg(zone);
        manager.attach(creating, cfg, QString::fromLatin1(c.consumer));
        EXPECT_EQ(Peer::handle(manager, creating)->keep_warm, c.warm) << c.consumer << " creating";
        const QString existing = QStringLiteral("old%1").arg(zone++);
        manager.attach(existing, cfg, u"dialog"_qs);
        manager.attach(existing, cfg, QString::fromLatin1(c.consumer));
        EXPECT_EQ(Peer::handle(manager, existing)->keep_warm, c.warm) << c.consumer << " existing";
    }
}

TEST_F(FeedManagerRuntime, ACanvasAttachingFromSourceChangedFindsTheNewRuntime) {
    const auto cfg = rtsp("rtsp://127.0.0.1/a");
    VideoReceiver* nested = nullptr;
    QObject canvas;
    QObject::connect(
        &manager, &VideoFeedManager::source_changed, &canvas,
        [&](const QString& zone, int generation) {
            if (generation != 0 && nested == nullptr) nested = manager.attach(zone, cfg, u"home_canvas"_qs);
        },
        Qt::DirectConnection);
    VideoReceiver* outer = manager.attach(u"z1"_qs, cfg, u"feed_setup"_qs);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(nested, outer);
    EXPECT_EQ(fakes.made.size(), 1u);
    EXPECT_TRUE(handle("z1")->keep_warm);
    EXPECT_EQ(handle("z1")->consumers, (std::set<QString>{consumer_key(u"z1"_qs, u"home_canvas"_qs),
                                                          consumer_key(u"z1"_qs, u"feed_setup"_qs)}));
    EXPECT_EQ(take_signals(), (Events{"state z1 running 1", "source z1 1"}));
}

TEST_F(FeedManagerRuntime, AnUnusableSourceStopsTheRuntimeForEveryConsumer) {
    manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"home_canvas"_qs);
    take_signals();
    for (const core::Json& unusable :
         {core::Json::object(), rtsp("  "), with(rtsp("x"), "protocol", "hdmi")}) {
        EXPECT_EQ(manager.attach(u"z1"_qs, unusable, u"dialog"_qs), nullptr);
    }
    EXPECT_EQ(take_signals(), (Events{"state z1 stopping 1", "source z1 0", "state z1 idle 0"}));
    EXPECT_EQ(log.count("DEBUG video.feed_manager: attach: no runnable source for zone z1"), 3);
    EXPECT_EQ(handle("z1"), nullptr);
}

TEST_F(FeedManagerRuntime, UpdateConfigRunsTheCommittedRecordWithoutAConsumer) {
    manager.update_config(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"));
    EXPECT_EQ(take_signals(), (Events{"state z1 running 1", "source z1 1"}));
    ASSERT_NE(handle("z1"), nullptr);
    EXPECT_TRUE(handle("z1")->consumers.empty());
    EXPECT_EQ(handle("z1")->committed_cfg, rtsp("rtsp://127.0.0.1/a"));
    manager.update_config(u"z1"_qs, core::Json::object());
    EXPECT_EQ(take_signals(), (Events{"state z1 stopping 1", "source z1 0", "state z1 idle 0"}));
}

TEST_F(FeedManagerRuntime, RemovedZonesAreRefusedUntilReset) {
    manager.zone_removed(u"z1"_qs);
    EXPECT_EQ(manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs), nullptr);
    EXPECT_TRUE(logged("WARNING", "attach rejected for removed zone z1"));
    manager.update_config(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"));  // not checked against removals
    EXPECT_NE(handle("z1"), nullptr);
    manager.reset_removed_zones();
    EXPECT_NE(manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs), nullptr);
}

TEST_F(FeedManagerRuntime, AfterShutdownPreparationOnlyDetachWorks) {
    manager.attach(u"z1"_qs, rtsp("rtsp://127.0.0.1/a"), u"dialog"_qs);
    take_signals();
    manager.prepare_shutdown();
    EXPECT_TRUE(manager.is_shutting_down());
    EXPECT_EQ(manager.attach(u"z2"_qs, rtsp("rtsp://127.0.0.1/b"), u"dialog"_qs), nullptr);
    EXPECT_TRUE(logged("DEBUG", "attach rejected during shutdown for zone z2 consumer dialog"));
    manager.update_config(u"z1"_qs, rtsp("rtsp://127.0.0.1/b"));
    EXPECT_TRUE(logged("DEBUG", "update_config ignored during shutdown for zone z1"));
    EXPECT_TRUE(take_signals().empty());
    manager.detach(u"z1"_qs, u"dialog"_qs);
    EXPECT_EQ(take_signals(), (Events{"state z1 stopping 1", "source z1 0", "state z1 idle 0"}));
}

TEST_F(FeedManagerRuntime, AProtocolWithoutAKindReachesTheCallerAndStoresNothing) {
    VideoFeedManager bare(nullptr, ReceiverKinds{});
    try {
        bare.attach(u"z1"_qs, ndi("CAM"), u"home_canvas"_qs);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unsupported video protocol: 'ndi'");
    }
    EXPECT_EQ(Peer::handle(bare, u"z1"_qs), nullptr);
}

TEST_F(FeedManagerRuntime, AReplacementThatFailsNeverRevivesTheStoppedReceiver) {
    ReceiverKinds only_rtsp = fakes.table();
    only_rtsp.erase(u"ndi"_qs);
    VideoFeedManager partial(nullptr, only_rtsp);
    const auto cfg = rtsp("rtsp://127.0.0.1/a");
    partial.attach(u"z1"_qs, cfg, u"dialog"_qs);
    QPointer<FakeReceiver> old(made(0));
    EXPECT_THROW(partial.attach(u"z1"_qs, ndi("CAM"), u"dialog"_qs), std::invalid_argument);
    EXPECT_EQ(Peer::handle(partial, u"z1"_qs)->state, u"stopping"_qs);

    // Its thread ends, yet the handle left behind still names it: it is kept.
    ASSERT_TRUE(old->wait(5000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(old);
    VideoReceiver* again = partial.attach(u"z1"_qs, cfg, u"dialog"_qs);
    EXPECT_NE(again, old.data());
    EXPECT_EQ(again, made(1));
    ASSERT_TRUE(wait_for([&old] { return old.isNull(); }));
    partial.shutdown_all();
}

}  // namespace
}  // namespace spotwright::video
