// The canvas bridge's video: frame delivery (the canvas aspect lock, the zones' source aspects,
// destroyed tiles) and the zones' receivers from the real feed manager with a fake RTSP kind whose
// frames come from the receiver's own thread.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "home_canvas_bridge_test_support.h"
#include "support/log_capture.h"
#include "support/wait_for.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::test::home {
namespace {

using ui::qml_shell::FeedHealth;
using ui::qml_shell::FrameForwarder;
using ui::qml_shell::HomeVideoTile;

// A positive size gives a non-null image, so isNull() on a tile tells "no picture yet" from
// "picture shown". Tests compare sizes and aspects, not pixels.
QImage solid(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// deleteLater() only posts an event, and a test body doesn't return to an event loop by itself.
// The null receiver covers objects of the calling thread, so children already given up are really
// gone before they are counted.
void run_deferred_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Publishes the images handed to it from its own thread; ends on stop.
class ThreadReceiver : public video::VideoReceiver {
public:
    // The stop belongs here and not in a base destructor: run() uses the mutex, the condition and
    // the queue, which are destroyed before the base destructor runs, and by then the _stop
    // override could no longer be reached.
    ~ThreadReceiver() override { stop(true); }
    void set_config(const core::Json&) override {}
    void send(const QImage& image) {
        {
            // The inner block frees the mutex before the notify, so the woken thread can take it
            // at once.
            std::lock_guard lock(_mutex);
            _pending.push_back(image);
        }
        _wake.notify_all();
    }

protected:
    // The notify is sent without the mutex and can fall between the loop's check and its wait; the
    // 50 ms timeout in run() covers that. The wait for the thread to end is bounded at 2 seconds.
    void _stop(bool wait_for_end) override {
        _wake.notify_all();
        if (wait_for_end && isRunning()) wait(2000);
    }
    void run() override {
        std::unique_lock lock(_mutex);
        while (!stop_requested()) {
            // The timeout makes a missed wake-up harmless. An image sent before the thread got
            // here stays in the queue and is taken at most about 50 ms later, and a stop request
            // is noticed within the same time.
            _wake.wait_for(lock, std::chrono::milliseconds(50));
            while (!_pending.empty()) {
                // Copied, not referenced, because pop_front() destroys the element; QImage shares
                // its pixels, so the copy is cheap.
                const QImage image = _pending.front();
                _pending.pop_front();
                // Publishing runs without the mutex, so send() is not held up by whatever receives
                // the frame. An image that arrives meanwhile is picked up when the inner loop
                // checks the queue again.
                lock.unlock();
                _publish_frame(image);
                lock.lock();
            }
        }
    }

private:
    std::mutex _mutex;  // guards _pending
    std::condition_variable _wake;
    std::deque<QImage> _pending;
};

// The bridge with the real feed manager, whose only kind is the fake RTSP receiver.
struct VideoRig : BridgeRig {
    VideoRig() {
        video::ReceiverKinds kinds;
        // The raw pointer is noted before ownership moves to the caller. The lambda holds the
        // rig's address, so the rig must stay in place while the manager can still create
        // receivers.
        kinds[QStringLiteral("rtsp")] = [this] {
            auto receiver = std::make_unique<ThreadReceiver>();
            made.push_back(receiver.get());
            return std::unique_ptr<video::VideoReceiver>(std::move(receiver));
        };
        manager = std::make_unique<video::VideoFeedManager>(nullptr, std::move(kinds));
    }
    // The manager is a member of this struct and would be destroyed before the base rig's bridge.
    // Shutting the bridge down first lets it detach while the manager and its receivers still
    // exist.
    ~VideoRig() {
        bridge->shutdown();
        manager->shutdown_all();
    }
    std::size_t forwarders() {
        run_deferred_deletes();
        return bridge->video_bridge()->findChildren<FrameForwarder*>().size();
    }

    // Not owning, and nothing is taken out: the size counts the receivers ever created, and a
    // replaced one keeps its index.
    std::vector<ThreadReceiver*> made;
    std::unique_ptr<video::VideoFeedManager> manager;
};

TEST(HomeCanvasVideo, FramesFromTheReceiverThreadReachTheTileQueued) {
    VideoRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    HomeVideoTile tile;
    rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile), "A");
    rig.bridge->set_video_manager(rig.manager.get());
    ASSERT_EQ(rig.made.size(), 1u);
    // The manager announced the new runtime inside attach; the nested attach's forwarder is gone.
    EXPECT_EQ(rig.forwarders(), 1u);
    EXPECT_EQ(rig.peer->zone_receiver("A"), rig.made[0]);

    // The image crosses two threads: queued here, published by the receiver's thread, then
    // delivered to the tile in this one. Hence the wait before the tile is read.
    rig.made[0]->send(solid(64, 48));
    ASSERT_TRUE(wait_for([&] { return !tile.frame().isNull(); }));
    EXPECT_EQ(tile.frame().size(), QSize(64, 48));
    EXPECT_EQ(rig.bridge->video_bridge()->canvasAspectRatio(), 64.0 / 48.0);
    const auto frames = rig.bridge->latest_video_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, "A");

    // The same manager again changes nothing.
    rig.bridge->set_video_manager(rig.manager.get());
    EXPECT_EQ(rig.made.size(), 1u);
    EXPECT_EQ(rig.forwarders(), 1u);
}

TEST(HomeCanvasVideo, AReplacedReceiverIsTakenOnALaterPassWithItsNewestFrame) {
    VideoRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    HomeVideoTile tile;
    rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile), "A");
    rig.bridge->set_video_manager(rig.manager.get());
    ASSERT_EQ(rig.made.size(), 1u);
    rig.manager->update_config(
        "A", JsonObject{{"protocol", "rtsp"}, {"rtsp", JsonObject{{"url", "rtsp://127.0.0.1/other"}}}});
    ASSERT_EQ(rig.made.size(), 2u);
    EXPECT_EQ(rig.peer->zone_receiver("A"), rig.made[0]) << "queued: not yet";
    // Sent while the bridge is still on made[0], so the tile's picture shows that a later pass has
    // moved the zone over to made[1].
    rig.made[1]->send(solid(40, 30));
    ASSERT_TRUE(wait_for([&] { return !tile.frame().isNull(); }));
    EXPECT_EQ(rig.peer->zone_receiver("A"), rig.made[1]);
    EXPECT_EQ(rig.forwarders(), 1u);
}

TEST(HomeCanvasVideo, TheFirstFrameLocksTheCanvasAspect) {
    struct Case {
        const char* name;
        std::vector<QSize> frames;
        double ratio;
        int notified;
    };
    // 640.0 / 360.0 as a double, the ratio a fresh bridge starts with. A case that stays must
    // return exactly this value, not a close one.
    const double wide = 1.7777777777777777;
    // 640 x 512 is 1.25, far from 16:9, so it notifies once and the later sizes find the canvas
    // locked. 639 x 360 is 1.775, about 0.003 off: the ratio stays, yet the frame still locks, and
    // the 1.25 frame after it changes nothing.
    const Case cases[] = {
        {"16:9 stays", {{640, 360}, {640, 512}}, wide, 0},
        {"5:4 once", {{640, 512}, {640, 360}, {100, 100}}, 1.25, 1},
        {"within 0.01 stays", {{639, 360}, {640, 512}}, wide, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeRig rig;
        QSignalSpy spy(rig.bridge->video_bridge(), &HomeCanvasVideoBridge::_canvasAspectRatioChanged);
        // Were this frame counted, it would lock the canvas at 1.25 and the 16:9 cases would fail.
        rig.bridge->video_bridge()->_on_frame_ready("A", solid(640, 512));  // no state: nothing at all
        EXPECT_FALSE(rig.peer->canvas_ar_locked());
        HomeVideoTile tile;
        rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile), "A");
        for (const QSize& s : c.frames)
            rig.bridge->video_bridge()->_on_frame_ready("A", solid(s.width(), s.height()));
        EXPECT_EQ(rig.bridge->video_bridge()->canvasAspectRatio(), c.ratio);
        EXPECT_EQ(spy.count(), c.notified);
        EXPECT_TRUE(rig.peer->canvas_ar_locked());
    }

    // Removing the last zone unlocks; the next first frame is compared with the ratio kept.
    VideoRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.bridge->set_video_manager(rig.manager.get());
    rig.bridge->video_bridge()->_on_frame_ready("A", solid(640, 512));
    rig.set_zones({});
    EXPECT_FALSE(rig.peer->canvas_ar_locked());
    rig.set_zones({zone("B", 0.0, 0.0, 1.0, 1.0)});
    QSignalSpy spy(rig.bridge->video_bridge(), &HomeCanvasVideoBridge::_canvasAspectRatioChanged);
    // 640 x 480 is about 1.333 against the kept 1.25, a difference of 0.083 and so beyond the 0.01
    // tolerance: one notification.
    rig.bridge->video_bridge()->_on_frame_ready("B", solid(640, 480));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(rig.bridge->video_bridge()->canvasAspectRatio(), 640.0 / 480.0);
}

// Zone "A" shows a 4:3 camera, whose frame has locked the canvas aspect; then another project's zone
// "A" replaces it, on `camera_url`, and the feed manager runs its camera.
struct ReplacedProjectRig : VideoRig {
    explicit ReplacedProjectRig(const char* camera_url) {
        set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
        bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile), "A");
        bridge->set_video_manager(manager.get());
        made[0]->send(solid(320, 240));
        EXPECT_TRUE(wait_for([&] { return !tile.frame().isNull(); }));
        // Taken before the switch, so a test can later push a frame through the old camera's path.
        // QPointer turns null if the forwarder is deleted.
        first_forwarder = qobject_cast<FrameForwarder*>(peer->zone_forwarder("A"));

        Json other = zone("A", 0.0, 0.0, 1.0, 1.0);
        other.as_object().set("video_feed",
                              JsonObject{{"protocol", "rtsp"}, {"rtsp", JsonObject{{"url", camera_url}}}});
        zones = Json(JsonArray{other});
        // The model and the manager are told directly and the bridge is left to catch up, which
        // the tests trigger with restart_video().
        model.replace_zones(zones);
        manager->update_running_zones(zones);
    }
    HomeVideoTile tile;
    QPointer<FrameForwarder> first_forwarder;
};

TEST(HomeCanvasVideo, AnotherProjectsZoneOfTheSameIdShowsOnlyItsOwnCamera) {
    ReplacedProjectRig rig("rtsp://127.0.0.1/other");
    ASSERT_EQ(rig.made.size(), 2u);
    HomeCanvasVideoBridge& video = *rig.bridge->video_bridge();
    // Created after the rig, so the change to 4:3 made by the first camera is not counted, just
    // the return to the default.
    QSignalSpy aspect(&video, &HomeCanvasVideoBridge::_canvasAspectRatioChanged);
    rig.bridge->restart_video();
    EXPECT_EQ(rig.peer->zone_receiver("A"), rig.made[1]);
    EXPECT_EQ(video.canvasAspectRatio(), HomeCanvasVideoBridge::DEFAULT_CANVAS_AR);
    EXPECT_EQ(aspect.count(), 1);
    EXPECT_FALSE(rig.peer->canvas_ar_locked());
    EXPECT_TRUE(rig.tile.frame().isNull());
    EXPECT_TRUE(video.latest_video_frames().empty());

    // A frame of the old camera still on its way is dropped.
    ASSERT_TRUE(rig.first_forwarder);
    // Called directly to stand for a late delivery. If it were accepted, it would lock the canvas
    // at 4:3 again and the new camera's 2.0 could not take effect.
    rig.first_forwarder->on_frame(9, solid(320, 240));
    EXPECT_FALSE(rig.peer->canvas_ar_locked());
    EXPECT_TRUE(video.latest_video_frames().empty());

    // The new camera's first frame sets the canvas as a first start with it does.
    rig.made[1]->send(solid(640, 320));
    ASSERT_TRUE(wait_for([&] { return !rig.tile.frame().isNull(); }));
    EXPECT_EQ(video.canvasAspectRatio(), 2.0);
    EXPECT_EQ(rig.model.get_feed_item("A")->source_aspect(), 2.0);
    EXPECT_EQ(rig.tile.frame().size(), QSize(640, 320));
}

TEST(HomeCanvasVideo, ACameraBothProjectsShowKeepsRunningAndIsShownAtOnce) {
    ReplacedProjectRig rig("rtsp://127.0.0.1/cam");
    rig.bridge->restart_video();
    EXPECT_EQ(rig.made.size(), 1u);
    EXPECT_EQ(rig.peer->zone_receiver("A"), rig.made[0]);
    // Checked with no wait and no new frame: the picture has to be there as soon as
    // restart_video() returns.
    EXPECT_EQ(rig.tile.frame().size(), QSize(320, 240));
    EXPECT_TRUE(rig.peer->canvas_ar_locked());
    EXPECT_EQ(rig.bridge->video_bridge()->canvasAspectRatio(), 320.0 / 240.0);
    EXPECT_EQ(rig.model.get_feed_item("A")->source_aspect(), 320.0 / 240.0);
}

TEST(HomeCanvasVideo, SourceAspectsReachTheModelOnlyWhenTheyChange) {
    struct Case {
        const char* name;
        std::vector<int> heights;
        int reports;
    };
    // Height 360 gives 1.7778 and 361 gives 1.7729. That step of 0.005 is below the canvas
    // tolerance of 0.01 but still counts as a change here, so the alternating case reports four
    // times.
    const Case cases[] = {{"constant", {360, 360, 360, 360}, 1}, {"alternating", {360, 361, 360, 361}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeRig rig;
        rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
        HomeVideoTile tile;
        rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile), "A");
        canvas::HomeFeedItem* feed = rig.model.get_feed_item("A");
        int reports = 0;
        for (int h : c.heights) {
            // 1.0 matches neither frame aspect, so it serves as a marker: if it survives the
            // frame, the bridge did not report.
            feed->set_source_aspect(1.0);  // a report puts the frame's aspect back
            rig.bridge->video_bridge()->_on_frame_ready("A", solid(640, h));
            if (*feed->source_aspect() != 1.0) ++reports;
        }
        EXPECT_EQ(reports, c.reports);
    }
}

TEST(HomeCanvasVideo, AZonesKeptAspectFixesTheCanvasAndAPictureThatNoLongerFitsIsTold) {
    BridgeRig rig;
    Json kept = zone("A", 0.0, 0.0, 1.0, 1.0);
    kept.as_object().set("source_aspect", 4.0 / 3.0);
    rig.set_zones({kept});
    HomeCanvasVideoBridge& video = *rig.bridge->video_bridge();
    // Before any picture: the canvas, and the model's layout until the pane reports, are 4:3.
    EXPECT_EQ(video.canvasAspectRatio(), 4.0 / 3.0);
    EXPECT_TRUE(rig.peer->canvas_ar_locked());
    EXPECT_EQ(rig.model.canvas_aspect(), 4.0 / 3.0);

    // Another camera's 16:9 pictures over the zone's mesh: the canvas and the frame stay, the tile
    // says why, on every picture until the mesh is emptied.
    rig.mesh("A").set_points(QList<QPointF>{{0.5, 0.5}});
    HomeVideoTile tile;
    video.registerVideoTile(QVariant::fromValue<QObject*>(&tile), "A");
    // Health is published first because the text is read from the published state. A zone without
    // an entry reads as an empty text, the same as one with nothing to tell.
    const auto note = [&] {
        video._publish_feed_health();
        return video.feed_health().zone("A").value_or(FeedHealth::Zone{}).text;
    };
    // The second, identical picture shows that the message does not depend on the aspect having
    // changed since the previous frame.
    for (int i = 0; i < 2; ++i) video._on_frame_ready("A", solid(640, 360));
    EXPECT_EQ(video.canvasAspectRatio(), 4.0 / 3.0);
    EXPECT_EQ(rig.model.get_feed_item("A")->source_aspect(), 4.0 / 3.0);
    EXPECT_EQ(note(), canvas::picture_mismatch_text(4.0 / 3.0, 16.0 / 9.0));
    rig.mesh("A").clear_points();
    video._on_frame_ready("A", solid(640, 360));
    // With the mesh empty, the same size is now accepted. 640 / 360 and 16 / 9 round to the same
    // double, so the exact comparison holds.
    EXPECT_EQ(rig.model.get_feed_item("A")->source_aspect(), 16.0 / 9.0);
    EXPECT_EQ(note(), QString());
}

TEST(HomeCanvasVideo, ADestroyedTileIsDroppedAndNullFramesClearTheLastFrame) {
    BridgeRig rig;
    auto* tile = new HomeVideoTile;
    rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(tile), "A");
    rig.bridge->video_bridge()->_on_frame_ready("A", solid(32, 18));
    EXPECT_EQ(tile->frame().size(), QSize(32, 18));
    delete tile;
    // The frame and the flip change both arrive after the delete, so neither may reach the old
    // tile; the frame itself is still kept as the zone's latest.
    rig.bridge->video_bridge()->_on_frame_ready("A", solid(16, 9));
    emit rig.model.feed_flip_changed("A", true, true);
    EXPECT_EQ(rig.peer->zone_tile("A"), nullptr);
    ASSERT_EQ(rig.bridge->latest_video_frames().size(), 1u);
    EXPECT_EQ(rig.bridge->latest_video_frames()[0].second.size(), QSize(16, 9));

    // A new tile shows the last frame at once and takes flip changes; a null frame clears it.
    HomeVideoTile next;
    rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&next), "A");
    EXPECT_EQ(next.frame().size(), QSize(16, 9));
    emit rig.model.feed_flip_changed("A", false, true);
    EXPECT_TRUE(next.flipV());
    rig.bridge->video_bridge()->_on_frame_ready("A", QImage());
    EXPECT_TRUE(rig.bridge->latest_video_frames().empty());
    EXPECT_FALSE(next.frame().isNull()) << "the tile keeps its picture";
}

TEST(HomeCanvasVideo, ZonesFollowTheirSourcesAndShutdownDetachesInCreationOrder) {
    VideoRig rig;
    LogCapture logs;
    Json empty_feed = zone("A", 0.0, 0.0, 1.0, 1.0);
    empty_feed.as_object().set("video_feed", JsonObject{});
    HomeVideoTile tile_a;
    HomeVideoTile tile_c;
    // C gets its state first, from its tile.
    rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile_c), "C");
    rig.set_zones(
        {zone("A", 0.0, 0.0, 0.5, 1.0), zone("B", 0.5, 0.0, 0.5, 1.0), zone("C", 0.0, 0.0, 0.2, 0.2)});
    rig.bridge->set_video_manager(rig.manager.get());
    EXPECT_EQ(rig.peer->video_zone_ids(), (std::vector<QString>{"C", "A", "B"}));
    EXPECT_EQ(rig.forwarders(), 3u);
    rig.bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile_a), "A");
    rig.bridge->video_bridge()->_on_frame_ready("A", solid(32, 18));

    // A's source empties: detached, its picture cleared; the next sync attaches nothing for it.
    rig.set_zones({empty_feed, zone("B", 0.5, 0.0, 0.5, 1.0), zone("C", 0.0, 0.0, 0.2, 0.2)});
    EXPECT_TRUE(tile_a.frame().isNull());
    rig.peer->sync_video();
    EXPECT_EQ(rig.peer->zone_receiver("A"), nullptr);
    EXPECT_EQ(rig.forwarders(), 2u);

    // A's detach was logged earlier; clearing leaves just the lines written by the shutdown.
    logs.clear();
    rig.bridge->shutdown();
    std::vector<std::string> detached;
    for (const std::string& line : logs.lines()) {
        const auto at = line.find("detach runtime zone=");
        // The searched text is 20 characters long, so this takes the one-letter zone id right
        // after it.
        if (at != std::string::npos) detached.push_back(line.substr(at + 20, 1));
    }
    // C comes before B because its state was created first, although the zone list has B first.
    EXPECT_EQ(detached, (std::vector<std::string>{"C", "B"}));
    EXPECT_TRUE(rig.peer->video_zone_ids().empty());
    EXPECT_EQ(rig.forwarders(), 0u);
    EXPECT_EQ(rig.bridge->video_bridge()->video_manager(), nullptr);
}

}  // namespace
}  // namespace spotwright::test::home
