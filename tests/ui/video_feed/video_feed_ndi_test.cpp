// NDI on the video feed page with a scripted discovery and an injected clock: one discovery at a
// time, the automatic refresh of an empty or old list, the selection by list position, a stale
// finished racing a new worker, and a release during a slow discovery.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/models/ndi_sources_model.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using video::ndi::NDISourceInfo;

NDISourceInfo source(const std::string& client, const std::string& stream) {
    return {client + " (" + stream + ")", client, stream, ""};
}

// A discovery the test steers: it answers `result` at once, or, while held, waits until it is let
// go or cancelled (answering `late_result` after a cancel when that is set).
struct ScriptedDiscovery {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<NDISourceInfo> result;       // guarded by mutex
    std::vector<NDISourceInfo> late_result;  // guarded by mutex
    bool hold = false;                       // guarded by mutex
    std::atomic<int> calls{0};
    std::atomic<bool> saw_cancel{false};

    void set(std::vector<NDISourceInfo> r, bool held = false) {
        std::lock_guard lock(mutex);
        result = std::move(r);
        hold = held;
    }
    void let_go() {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        cv.notify_all();
    }
    std::vector<NDISourceInfo> run(const std::function<bool()>& cancel) {
        ++calls;
        std::unique_lock lock(mutex);
        // The real discovery also asks its cancel check every poll.
        while (hold && !cancel()) cv.wait_for(lock, std::chrono::milliseconds(5));
        if (cancel()) {
            saw_cancel = true;
            return late_result;
        }
        return result;
    }
};

struct Page {
    ScriptedDiscovery discovery;
    double now = 1000.0;
    bool ndi_present = true;
    test::RecordingPort port;
    VideoFeedBridge bridge{nullptr, services()};

    VideoFeedBridgeServices services() {
        VideoFeedBridgeServices out;
        out.ndi_is_available = [this] { return ndi_present; };
        out.discover_ndi_sources = [this](int, const std::function<bool()>& cancel) {
            return discovery.run(cancel);
        };
        out.local_video_is_available = [] { return false; };
        out.monotonic_clock = [this] { return now; };
        return out;
    }
    Page() {
        bridge.set_manager(&port);
        bridge.load_zones(JsonArray{JsonObject{{"id", "Z"}, {"name", "Z"}, {"video_feed", Json::object()}}});
    }
    ~Page() { finish(); }
    // Lets the worker end and handles what it sent.
    void finish() {
        discovery.let_go();
        // A worker still running at the bound is left to the tests' own checks.
        static_cast<void>(QTest::qWaitFor([&] { return !bridge.ndi().discovery_running(); }, 10000));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One whole discovery with this answer.
    void discover(std::vector<NDISourceInfo> sources) {
        discovery.set(std::move(sources));
        bridge.refreshNdi();
        finish();
    }
    int rows() const { return bridge.ndi().model()->rowCount(); }
};

TEST(VideoFeedNdi, OneDiscoveryAtATimeAndTheListAgesFromItsStart) {
    Page page;
    QSignalSpy searching(&page.bridge, &VideoFeedBridge::ndiSearchingChanged);
    page.discovery.set({source("PC1", "Cam")}, true);
    page.bridge.refreshNdi();
    EXPECT_TRUE(page.bridge.ndiSearching());
    page.now = 1005.0;
    page.bridge.refreshNdi();  // still running: changes nothing, the age stays the first one's
    page.finish();
    EXPECT_EQ(page.discovery.calls.load(), 1);
    EXPECT_EQ(page.rows(), 1);
    EXPECT_FALSE(page.bridge.ndiSearching());
    EXPECT_EQ(searching.count(), 2);

    page.now = 1007.9;
    page.bridge.auto_refresh_ndi();
    page.finish();
    EXPECT_EQ(page.discovery.calls.load(), 1);
    page.now = 1008.0;
    page.bridge.auto_refresh_ndi();
    page.finish();
    EXPECT_EQ(page.discovery.calls.load(), 2);

    // An empty list refreshes whatever its age, but never under another protocol.
    page.discover({});
    EXPECT_EQ(page.discovery.calls.load(), 3);
    page.bridge.auto_refresh_ndi();
    page.finish();
    EXPECT_EQ(page.discovery.calls.load(), 4);
    page.bridge.setProtocol("rtsp");
    page.bridge.auto_refresh_ndi();
    page.finish();
    EXPECT_EQ(page.discovery.calls.load(), 4);
    page.bridge.setProtocol("ndi");  // no zone is loading: an empty list is searched
    page.finish();
    EXPECT_EQ(page.discovery.calls.load(), 5);
}

TEST(VideoFeedNdi, WithoutARuntimeTheListEmptiesWithOneChange) {
    Page page;
    page.discover({source("PC1", "Cam")});
    page.ndi_present = false;
    QSignalSpy changed(&page.bridge, &VideoFeedBridge::_ndiChanged);
    page.discover({source("PC1", "Cam")});
    EXPECT_EQ(page.rows(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page.discovery.calls.load(), 1) << "the runtime is not asked";
}

TEST(VideoFeedNdi, TheSelectionGoesByPositionAndOutlivesAListWithoutIt) {
    Page page;
    page.discover({source("PC1", "Cam"), source("PC1", "Alt"), source("PC2", "Main")});
    QSignalSpy changed(&page.bridge, &VideoFeedBridge::_ndiChanged);
    struct Step {
        const char* what;
        std::function<void(VideoFeedBridge&)> act;
        const char* client;
        const char* stream;
        int emits;
    };
    const Step steps[] = {
        {"client 0", [](auto& b) { b.setNdiClientIndex(0); }, "PC1", "", 1},
        {"client 0 again", [](auto& b) { b.setNdiClientIndex(0); }, "PC1", "", 0},
        {"stream 2 = count", [](auto& b) { b.setNdiStreamIndex(2); }, "PC1", "", 0},
        {"stream 0 (Alt sorts first)", [](auto& b) { b.setNdiStreamIndex(0); }, "PC1", "Alt", 1},
        {"stream 0 again", [](auto& b) { b.setNdiStreamIndex(0); }, "PC1", "Alt", 1},
        {"client 1", [](auto& b) { b.setNdiClientIndex(1); }, "PC2", "", 1},
        {"client -1", [](auto& b) { b.setNdiClientIndex(-1); }, "", "", 1},
        {"client -1 with none", [](auto& b) { b.setNdiClientIndex(-1); }, "", "", 0},
    };
    for (const Step& s : steps) {
        page.bridge._set_source_error("shown");
        changed.clear();
        s.act(page.bridge);
        EXPECT_EQ(page.bridge.drafts().ndi_client, s.client) << s.what;
        EXPECT_EQ(page.bridge.drafts().ndi_stream_name, s.stream) << s.what;
        EXPECT_EQ(changed.count(), s.emits) << s.what;
        EXPECT_EQ(page.bridge.sourceErrorText(), QString(s.emits ? "" : "shown")) << s.what;
    }
    for (auto [index, bandwidth] : {std::pair{1, "low"}, {7, "low"}, {-1, "low"}, {0, "high"}}) {
        changed.clear();
        page.bridge.setNdiBandwidthIndex(index);
        EXPECT_EQ(page.bridge.drafts().ndi_bandwidth, bandwidth) << index;
        EXPECT_EQ(changed.count(), 1) << index;
    }

    page.bridge.setNdiClientIndex(1);
    page.bridge.setNdiStreamIndex(0);
    EXPECT_EQ(page.bridge.drafts().ndi_source_name, "PC2 (Main)");
    EXPECT_EQ(page.bridge.ndiStreams().toStringList(), QStringList({"Main"}));
    page.discover({source("PC1", "Cam")});
    EXPECT_EQ(page.bridge.drafts().ndi_source_name, "PC2 (Main)");
    EXPECT_EQ(page.bridge.currentNdiClientIndex(), -1);
    EXPECT_EQ(page.bridge.currentNdiStreamIndex(), -1);
}

// The finished of a worker that refreshNdi already let go arrives while the next one runs: it must
// neither release nor delete the running one (deleting a running QThread aborts the program).
TEST(VideoFeedNdiFaults, AStaleFinishedNeverTouchesTheRunningWorker) {
    Page page;
    for (int round = 0; round < 200; ++round) {
        page.discovery.set({source("PC1", "Cam")});
        page.bridge.refreshNdi();
        // Its done and finished stay queued: no events are handled while it ends.
        while (page.bridge.ndi().discovery_running())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        page.discovery.set({source("PC2", "Main")}, true);
        page.bridge.refreshNdi();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(page.bridge.ndi().discovery_running()) << "round " << round;
        page.finish();
        ASSERT_EQ(page.bridge.ndi().model()->client_names(), QStringList({"PC2"})) << "round " << round;
    }
    EXPECT_EQ(page.discovery.calls.load(), 400);
}

TEST(VideoFeedNdiFaults, AReleaseDuringASlowDiscoveryReturnsAndDropsTheLateResult) {
    Page page;
    page.discover({source("PC1", "Cam")});
    {
        std::lock_guard lock(page.discovery.mutex);
        page.discovery.late_result = {source("LATE", "x"), source("LATE", "y")};
    }
    page.discovery.set({}, true);
    page.bridge.refreshNdi();
    QElapsedTimer timer;
    timer.start();
    page.bridge.release_all();
    EXPECT_TRUE(page.discovery.saw_cancel.load()) << "the release asks the discovery to stop";
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(page.bridge.ndi().discovery_running());
    QCoreApplication::processEvents();
    EXPECT_EQ(page.bridge.ndi().model()->client_names(), QStringList({"PC1"}));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
