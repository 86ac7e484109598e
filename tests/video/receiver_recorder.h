// What a video receiver signalled (its statuses, runtime events and frames), recorded on its own
// thread, for the receiver tests of every kind.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/loose_values.h"
#include "video/base.h"

namespace spotwright::video::testing {

// Collects a receiver's signals into three mutex-guarded lists that a test can read while the
// receiver is still running. The constructor connects to the signals directly, so each is stored
// on the emitting thread before the emit returns, and no event loop is needed. Readers get copies
// taken under the lock, and the counting and searching helpers work on such copies. Signals
// emitted before the recorder is built are not seen.
struct RecordedEvent {
    std::string kind;
    std::string message;
    bool has_message = false;
    double retry_in_s = -1.0;  // -1: the event names no wait
};

class ReceiverRecorder {
public:
    // The connections end with the receiver, not with the recorder, and their lambdas hold this:
    // the recorder must outlive the receiver's last signal.
    explicit ReceiverRecorder(VideoReceiver& receiver) {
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
                // The record is unpacked before the lock is taken, so readers are held up only for
                // the append. A record without a kind is still kept, with an empty one.
                RecordedEvent e;
                if (const core::Json* kind = event.find("kind")) e.kind = core::display_text(*kind);
                if (const core::Json* message = event.find("message")) {
                    e.message = core::display_text(*message);
                    e.has_message = true;
                }
                // Only a number replaces the default: 2.5 is stored as 2.5, while the text "2.5"
                // leaves -1.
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
    // Takes no lock itself because events() does; std::mutex is not recursive, so locking here as
    // well would deadlock.
    std::vector<std::string> kinds() const {
        std::vector<std::string> kinds;
        for (const auto& e : events()) kinds.push_back(e.kind);
        return kinds;
    }
    // Counts whole-text matches; has_status_containing() is the one that accepts a part of the
    // text.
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
    // Copying the list is cheap, as QImage shares its pixels until one side writes to them.
    std::vector<std::pair<int, QImage>> frames() const {
        std::lock_guard lock(_mutex);
        return _frames;
    }
    std::size_t frame_count() const {
        std::lock_guard lock(_mutex);
        return _frames.size();
    }

private:
    // Guards the three lists below; mutable so that the const readers can lock it.
    mutable std::mutex _mutex;
    std::vector<std::string> _statuses;
    std::vector<RecordedEvent> _events;
    std::vector<std::pair<int, QImage>> _frames;
};

}  // namespace spotwright::video::testing
