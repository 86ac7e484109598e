// Helpers of the RTSP receiver tests: what a receiver signalled, recorded on its own thread, and
// the checks that every case ends clean.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/loose_values.h"
#include "video/base.h"
#include "worker_fixture.h"

namespace spotwright::video::testing {

struct RecordedEvent {
    std::string kind;
    std::string message;
    bool has_message = false;
    double retry_in_s = -1.0;  // -1: the event names no wait
};

class StreamRecorder {
public:
    explicit StreamRecorder(VideoReceiver& receiver) {
        QObject::connect(
            &receiver, &VideoReceiver::status_changed, &receiver,
            [this](const QString& text) {
                std::lock_guard lock(_mutex);
                _statuses.push_back(text.toStdString());
            },
            Qt::DirectConnection);
        QObject::connect(
            &receiver, &VideoReceiver::runtime_event, &receiver,
            [this](const core::Json& event) {
                RecordedEvent e;
                if (const core::Json* kind = event.find("kind")) e.kind = core::display_text(*kind);
                if (const core::Json* message = event.find("message")) {
                    e.message = core::display_text(*message);
                    e.has_message = true;
                }
                if (const core::Json* wait = event.find("retry_in_s"); wait && wait->is_number())
                    e.retry_in_s = wait->as_double();
                std::lock_guard lock(_mutex);
                _events.push_back(e);
            },
            Qt::DirectConnection);
        QObject::connect(
            &receiver, &VideoReceiver::frame_ready, &receiver,
            [this](int seq, const QImage& image) {
                std::lock_guard lock(_mutex);
                _frames.push_back({seq, image});
            },
            Qt::DirectConnection);
    }
    std::vector<std::string> statuses() const {
        std::lock_guard lock(_mutex);
        return _statuses;
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> kinds;
        for (const auto& e : events()) kinds.push_back(e.kind);
        return kinds;
    }
    int count_status(const std::string& text) const {
        int n = 0;
        for (const auto& s : statuses()) n += s == text ? 1 : 0;
        return n;
    }
    bool has_status(const std::string& text) const { return count_status(text) > 0; }
    bool has_status_containing(const std::string& text) const {
        for (const auto& s : statuses()) {
            if (s.find(text) != std::string::npos) return true;
        }
        return false;
    }
    int count_kind(const std::string& kind) const {
        int n = 0;
        for (const auto& e : events()) n += e.kind == kind ? 1 : 0;
        return n;
    }
    std::vector<std::pair<int, QImage>> frames() const {
        std::lock_guard lock(_mutex);
        return _frames;
    }
    std::size_t frame_count() const {
        std::lock_guard lock(_mutex);
        return _frames.size();
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _statuses;
    std::vector<RecordedEvent> _events;
    std::vector<std::pair<int, QImage>> _frames;
};

inline bool libavformat_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libavformat") != std::string::npos) return true;
    }
    return false;
}

// No worker left, nothing in /dev/shm, and FFmpeg never mapped into the test process.
class StreamReceiverTest : public WorkerTest {
protected:
    void TearDown() override {
        WorkerTest::TearDown();
        EXPECT_FALSE(libavformat_mapped()) << "the test process mapped libavformat";
    }
};

inline core::Json rtsp_cfg(const std::string& url, std::int64_t generation = 0) {
    core::JsonObject rtsp{{"url", url}};
    if (generation != 0) rtsp.set("_connect_generation", core::Json(generation));
    return core::JsonObject{{"protocol", "rtsp"}, {"rtsp", core::Json(std::move(rtsp))}};
}

}  // namespace spotwright::video::testing
