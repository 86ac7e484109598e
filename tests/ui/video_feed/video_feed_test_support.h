// Fixtures of the video feed page tests: a receiver that never runs (the test emits its signals),
// and a feed manager port that records every call in order and hands out the receivers it is given.
#pragma once

#include <QCoreApplication>
#include <QSet>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/qml_shell/bridge/canvas/feed_health.h"
#include "video/base.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::test {

// A zone tile's health fed from a receiver as the canvas bridge feeds it (queued), from the start.
struct TileHealth {
    ui::qml_shell::FeedHealth health;
    QObject context;
    QString zone;
    TileHealth(video::VideoReceiver& receiver, const QString& zone_id, const QString& protocol)
        : zone(zone_id) {
        health.set_zones({{zone_id, zone_id}});
        health.set_attached(zone_id, true);
        health.set_protocol(zone_id, protocol);
        QObject::connect(
            &receiver, &video::VideoReceiver::status_changed, &context,
            [this](const QString& text) { health.on_status(zone, text); }, Qt::QueuedConnection);
        QObject::connect(
            &receiver, &video::VideoReceiver::runtime_event, &context,
            [this](const core::Json& event) { health.on_event(zone, event); }, Qt::QueuedConnection);
    }
    ui::qml_shell::FeedHealth::Zone shown() {
        health.update();
        return *health.zone(zone);
    }
};

class IdleReceiver : public video::VideoReceiver {
public:
    using VideoReceiver::VideoReceiver;
    void set_config(const core::Json&) override {}

protected:
    void _stop(bool) override {}
    void run() override {}
};

class RecordingPort : public video::FeedManagerPort {
public:
    std::vector<std::string> calls;
    // The receiver each zone's attach and preview_draft hand out (none: null).
    std::map<QString, video::VideoReceiver*> receivers;
    // Makes that operation throw once it is called.
    std::string fail_on;

    video::VideoReceiver* attach(const QString& zone, const core::Json&, const QString& consumer) override {
        note("attach " + zone + " " + consumer);
        return receiver_of(zone);
    }
    void detach(const QString& zone, const QString& consumer) override {
        note("detach " + zone + " " + consumer);
    }
    void begin_edit(const QString& zone, const core::Json&, const QString& owner) override {
        note("begin_edit " + zone + " " + owner);
    }
    video::VideoReceiver* preview_draft(const QString& zone, const core::Json& cfg,
                                        const QString& owner) override {
        note("preview_draft " + zone + " " + owner);
        last_preview = cfg;
        return receiver_of(zone);
    }
    video::VideoReceiver* commit_edit(const QString& zone, const core::Json& cfg,
                                      const QString& owner) override {
        note("commit_edit " + zone + " " + owner);
        last_commit = cfg;
        return receiver_of(zone);
    }
    void cancel_edit(const QString& zone, const QString& owner) override {
        note("cancel_edit " + zone + " " + owner);
    }
    void zone_removed(const QString& zone) override { note("zone_removed " + zone); }
    void reset_removed_zones() override { note("reset_removed_zones"); }
    void prune_zones(const QSet<QString>& ids) override {
        QStringList sorted(ids.begin(), ids.end());
        sorted.sort();
        note("prune_zones [" + sorted.join(',') + "]");
    }

    std::vector<std::string> take() { return std::exchange(calls, {}); }
    core::Json last_commit;
    core::Json last_preview;

private:
    void note(const QString& call) {
        calls.push_back(call.toStdString());
        if (!fail_on.empty() && call.toStdString().rfind(fail_on, 0) == 0)
            throw std::runtime_error("port failed");
    }
    video::VideoReceiver* receiver_of(const QString& zone) {
        auto it = receivers.find(zone);
        return it == receivers.end() ? nullptr : it->second;
    }
};

inline void deliver_queued() {
    QCoreApplication::processEvents();
}

}  // namespace spotwright::test
