// The feed manager under test with fake receiver kinds, a record of its signals, a log capture, and
// a look at its tables.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "fake_receivers.h"
#include "support/log_capture.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::video {

// Reads the manager's tables.
struct FeedManagerTestPeer {
    static std::shared_ptr<ReceiverHandle> handle(const VideoFeedManager& m, const QString& zone_id) {
        return m._handle(zone_id);
    }
    static bool stopping(const VideoFeedManager& m, VideoReceiver* receiver) {
        return m._stopping.count(receiver) != 0;
    }
    static bool has_session(const VideoFeedManager& m, const QString& zone_id) {
        return m._edit_sessions.count(zone_id) != 0;
    }
    static std::size_t runtimes(const VideoFeedManager& m) { return m._shared_camera_runtimes.size(); }
    // Every table of the manager, for "all empty".
    static bool all_empty(const VideoFeedManager& m) {
        return m._handles.empty() && m._shared_camera_runtimes.empty() && m._edit_sessions.empty() &&
               m._stopping.empty() && m._removed_zones.empty() && m._owned.empty();
    }
    static bool removed(const VideoFeedManager& m, const QString& zone_id) {
        return m._removed_zones.count(zone_id) != 0;
    }
};

namespace testing {

inline core::Json rtsp(const char* url) {
    return core::Json(core::JsonObject{{"protocol", "rtsp"}, {"rtsp", core::JsonObject{{"url", url}}}});
}
inline core::Json ndi(const char* source) {
    return core::Json(
        core::JsonObject{{"protocol", "ndi"}, {"ndi", core::JsonObject{{"source_name", source}}}});
}
inline core::Json camera(const char* device_id, const char* name) {
    return core::Json(core::JsonObject{
        {"protocol", "camera"}, {"camera", core::JsonObject{{"device_id", device_id}, {"name", name}}}});
}
inline core::Json with(core::Json cfg, const char* key, core::Json value) {
    cfg[key] = std::move(value);
    return cfg;
}

class FeedManagerTest : public ::testing::Test {
protected:
    FeedManagerTest() {
        QObject::connect(&manager, &VideoFeedManager::runtime_state_changed, &context,
                         [this](const QString& zone, const QString& state, int generation) {
                             events.push_back("state " + zone.toStdString() + " " + state.toStdString() +
                                              " " + std::to_string(generation));
                         });
        QObject::connect(
            &manager, &VideoFeedManager::source_changed, &context,
            [this](const QString& zone, int generation) {
                events.push_back("source " + zone.toStdString() + " " + std::to_string(generation));
            });
        QObject::connect(&manager, &VideoFeedManager::receiver_replaced, &context,
                         [this](const QString& zone, VideoReceiver* receiver) {
                             events.push_back("replaced " + zone.toStdString() + " #" +
                                              std::to_string(index_of(receiver)));
                         });
    }
    ~FeedManagerTest() override {
        manager.shutdown_all();
        fakes.finish_all();
    }

    // The position of a receiver among those built, -1 for another object.
    int index_of(const VideoReceiver* receiver) const {
        for (std::size_t i = 0; i < fakes.made.size(); ++i) {
            if (fakes.made[i].data() == receiver) return static_cast<int>(i);
        }
        return -1;
    }
    FakeReceiver* made(std::size_t index) const { return fakes.made.at(index).data(); }
    std::shared_ptr<ReceiverHandle> handle(const char* zone) const {
        return FeedManagerTestPeer::handle(manager, QString::fromLatin1(zone));
    }
    std::vector<std::string> take_signals() { return std::exchange(events, {}); }
    // The captured lines at a level, without the logger name: "DEBUG attach runtime zone=...".
    bool logged(const std::string& level, const std::string& message) const {
        const std::string line = level + " video.feed_manager: " + message;
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    test::LogCapture log;
    FakeKinds fakes;
    VideoFeedManager manager{nullptr, fakes.table()};
    QObject context;
    std::vector<std::string> events;
};

}  // namespace testing
}  // namespace spotwright::video
