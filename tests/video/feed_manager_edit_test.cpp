// Edit sessions: a draft runs on the zone's live runtime and ends committed or cancelled.
#include "feed_manager_fixture.h"

namespace spotwright::video {
namespace {

using testing::ndi;
using testing::rtsp;
using testing::with;
using Events = std::vector<std::string>;
using Peer = FeedManagerTestPeer;

class FeedManagerEdit : public testing::FeedManagerTest {
protected:
    const core::Json committed = rtsp("rtsp://127.0.0.1/committed");
    const core::Json draft = rtsp("rtsp://127.0.0.1/draft");
};

TEST_F(FeedManagerEdit, ADraftRunsOnTheLiveRuntimeAndCancelGoesBack) {
    VideoReceiver* canvas = manager.attach(u"z1"_qs, committed, u"home_canvas"_qs);
    manager.begin_edit(u"z1"_qs, committed);
    EXPECT_TRUE(logged("DEBUG", "begin_edit zone=z1 owner=dialog session=1"));
    VideoReceiver* preview = manager.preview_draft(u"z1"_qs, draft);
    EXPECT_TRUE(logged("DEBUG", "preview_draft zone=z1 owner=dialog session=1"));
    EXPECT_NE(preview, canvas);
    EXPECT_EQ(handle("z1")->active_cfg, draft);
    EXPECT_EQ(handle("z1")->committed_cfg, committed);
    // While the session is open a consumer gets the draft's runtime whatever it asks for.
    EXPECT_EQ(manager.attach(u"z1"_qs, committed, u"dialog"_qs), preview);
    EXPECT_TRUE(logged("DEBUG", "attach edit runtime zone=z1 consumer=dialog generation=2"));
    take_signals();

    manager.cancel_edit(u"z1"_qs);
    EXPECT_TRUE(logged("DEBUG", "cancel_edit zone=z1 owner=dialog session=1 shutdown=False"));
    EXPECT_EQ(take_signals(),
              (Events{"state z1 stopping 2", "state z1 running 3", "source z1 3", "replaced z1 #2"}));
    EXPECT_EQ(handle("z1")->active_cfg, committed);
    EXPECT_FALSE(Peer::has_session(manager, u"z1"_qs));
}

TEST_F(FeedManagerEdit, CancelAfterADraftOfAnotherProtocolReplacesTheDraftsReceiver) {
    manager.begin_edit(u"z1"_qs, ndi("CAM"));
    manager.preview_draft(u"z1"_qs, draft);
    EXPECT_EQ(made(1)->protocol(), u"rtsp"_qs);
    take_signals();
    manager.cancel_edit(u"z1"_qs);
    EXPECT_EQ(take_signals(),
              (Events{"state z1 stopping 2", "state z1 running 3", "source z1 3", "replaced z1 #2"}));
    EXPECT_EQ(made(2)->protocol(), u"ndi"_qs);
}

TEST_F(FeedManagerEdit, ASecondBeginReplacesTheFirstAndSessionIdsCountAcrossZones) {
    manager.begin_edit(u"z1"_qs, committed);
    manager.begin_edit(u"z2"_qs, core::Json::object());
    EXPECT_TRUE(logged("DEBUG", "begin_edit zone=z2 owner=dialog session=2"));
    const auto second = with(committed, "flip_vertical", true);
    manager.begin_edit(u"z1"_qs, second);
    EXPECT_TRUE(logged("DEBUG", "begin_edit zone=z1 owner=dialog session=3"));
    manager.preview_draft(u"z1"_qs, draft);
    manager.cancel_edit(u"z1"_qs);
    EXPECT_EQ(handle("z1")->active_cfg, second);
}

TEST_F(FeedManagerEdit, BeginWithAnUnusableCommittedRecordLeavesTheRuntimeAlone) {
    VideoReceiver* running = manager.attach(u"z1"_qs, committed, u"home_canvas"_qs);
    take_signals();
    manager.begin_edit(u"z1"_qs, core::Json::object());
    EXPECT_TRUE(take_signals().empty());
    EXPECT_EQ(handle("z1")->receiver, running);
    EXPECT_EQ(handle("z1")->committed_cfg, core::Json::object());
    EXPECT_EQ(handle("z1")->active_cfg, committed);

    manager.begin_edit(u"z2"_qs, core::Json::object());
    EXPECT_EQ(handle("z2"), nullptr);
    EXPECT_EQ(manager.attach(u"z2"_qs, committed, u"dialog"_qs), nullptr);  // the session has no runtime
    EXPECT_EQ(fakes.made.size(), 1u);
}

TEST_F(FeedManagerEdit, AnUnusableDraftKeepsWhatRuns) {
    manager.begin_edit(u"z1"_qs, core::Json::object());
    EXPECT_EQ(manager.preview_draft(u"z1"_qs, rtsp(" ")), nullptr);
    VideoReceiver* shown = manager.preview_draft(u"z1"_qs, draft);
    take_signals();
    EXPECT_EQ(manager.preview_draft(u"z1"_qs, core::Json::object()), shown);
    EXPECT_TRUE(take_signals().empty());
}

TEST_F(FeedManagerEdit, AnotherOwnerChangesNothing) {
    manager.begin_edit(u"z1"_qs, committed);
    take_signals();
    EXPECT_EQ(manager.preview_draft(u"z1"_qs, draft, u"other"_qs), nullptr);
    EXPECT_EQ(manager.commit_edit(u"z1"_qs, draft, u"other"_qs), nullptr);
    manager.cancel_edit(u"z1"_qs, u"other"_qs);
    EXPECT_TRUE(take_signals().empty());
    EXPECT_TRUE(Peer::has_session(manager, u"z1"_qs));
    EXPECT_EQ(handle("z1")->active_cfg, committed);
}

TEST_F(FeedManagerEdit, CommitKeepsTheRuntimeWarmWithOrWithoutASession) {
    manager.begin_edit(u"z1"_qs, committed);
    manager.attach(u"z1"_qs, committed, u"dialog"_qs);
    VideoReceiver* final_receiver = manager.commit_edit(u"z1"_qs, draft);
    EXPECT_TRUE(logged("DEBUG", "commit_edit zone=z1 owner=dialog session=1"));
    ASSERT_NE(final_receiver, nullptr);
    EXPECT_EQ(handle("z1")->committed_cfg, draft);
    manager.detach(u"z1"_qs, u"dialog"_qs);
    ASSERT_NE(handle("z1"), nullptr);
    EXPECT_EQ(handle("z1")->receiver, final_receiver);

    VideoReceiver* direct = manager.commit_edit(u"z2"_qs, committed);
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(handle("z2")->keep_warm);
}

TEST_F(FeedManagerEdit, EndingOnAnUnusableRecordLeavesTheZoneIdle) {
    manager.begin_edit(u"z1"_qs, committed);
    take_signals();
    EXPECT_EQ(manager.commit_edit(u"z1"_qs, core::Json::object()), nullptr);
    EXPECT_EQ(take_signals(), (Events{"state z1 stopping 1", "source z1 0", "state z1 idle 0"}));

    manager.begin_edit(u"z2"_qs, core::Json::object());
    manager.preview_draft(u"z2"_qs, draft);
    take_signals();
    manager.cancel_edit(u"z2"_qs);
    EXPECT_EQ(take_signals(), (Events{"state z2 stopping 2", "source z2 0", "state z2 idle 0"}));
    EXPECT_EQ(handle("z2"), nullptr);
}

TEST_F(FeedManagerEdit, RemovedZonesOpenNoSession) {
    manager.zone_removed(u"z1"_qs);
    log.clear();
    manager.begin_edit(u"z1"_qs, committed);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(manager.preview_draft(u"z1"_qs, draft), nullptr);
    EXPECT_TRUE(fakes.made.empty());
}

TEST_F(FeedManagerEdit, DuringShutdownSessionsOnlyLog) {
    manager.begin_edit(u"z1"_qs, committed);
    manager.preview_draft(u"z1"_qs, draft);
    manager.prepare_shutdown();
    take_signals();
    log.clear();
    manager.cancel_edit(u"z1"_qs);  // the session is gone: nothing at all
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(handle("z1")->active_cfg, draft);

    manager.begin_edit(u"z2"_qs, committed);
    EXPECT_TRUE(logged("DEBUG", "begin_edit rejected during shutdown for zone z2 owner dialog"));
    EXPECT_EQ(manager.preview_draft(u"z1"_qs, committed), nullptr);
    EXPECT_TRUE(logged("DEBUG", "preview_draft rejected during shutdown for zone z1 owner dialog"));
    EXPECT_EQ(manager.commit_edit(u"z1"_qs, committed), nullptr);
    EXPECT_TRUE(logged("DEBUG", "commit_edit ignored during shutdown for zone z1 owner dialog"));
    EXPECT_TRUE(take_signals().empty());
    EXPECT_EQ(fakes.made.size(), 2u);
}

}  // namespace
}  // namespace spotwright::video
