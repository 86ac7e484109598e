// Receiver kinds for the feed manager tests: real threads that do what the test posts to them, one
// kind ending on stop and others ignoring it, plus a table of kinds that keeps every receiver built.
#pragma once

#include <pthread.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/wait_for.h"
#include "video/base.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::video::testing {

using spotwright::test::wait_for;

enum class StopMode {
    Ends,                      // run returns once stop is asked
    Ignores,                   // run goes on until released; terminate ends it
    IgnoresAndCannotBeKilled,  // as Ignores, with thread cancellation disabled
};

class FakeReceiver : public VideoReceiver {
    Q_OBJECT
public:
    static constexpr unsigned long STOP_WAIT_MS = 300;

    // Stop calls of GUI-thread code, as "<index>:<wait>", kept where a test can read them after the
    // receivers are gone.
    using StopJournal = std::shared_ptr<std::vector<std::string>>;

    FakeReceiver(QString protocol, StopMode mode, StopJournal journal = nullptr, int index = 0)
        : _protocol(std::move(protocol)), _mode(mode), _journal(std::move(journal)), _index(index) {}
    ~FakeReceiver() override { ++destroyed(); }

    // Receivers destroyed so far, over the whole test program.
    static std::atomic<int>& destroyed() {
        static std::atomic<int> count{0};
        return count;
    }

    const QString& protocol() const { return _protocol; }

    void set_config(const core::Json& cfg) override {
        std::lock_guard lock(_mutex);
        _configs.push_back(cfg);
    }
    std::vector<core::Json> configs() const {
        std::lock_guard lock(_mutex);
        return _configs;
    }
    // How many configurations run had been given when it began (-1 before it began).
    int configs_at_run() const { return _configs_at_run.load(); }
    int stops(bool wait) const { return wait ? _waited_stops.load() : _plain_stops.load(); }

    // Runs `action` on the receiver's own thread.
    void post(std::function<void(FakeReceiver&)> action) {
        {
            std::lock_guard lock(_mutex);
            _actions.push_back(std::move(action));
        }
        _wake.notify_all();
    }
    // Posts and waits until the receiver's thread has run everything posted so far.
    bool sync() {
        std::atomic<bool> done{false};
        post([&done](FakeReceiver&) { done = true; });
        return wait_for([&done] { return done.load(); });
    }
    // Lets a receiver that ignores stop end its run.
    void release() {
        _released = true;
        _wake.notify_all();
    }

    // For posted actions.
    void publish(const QImage& image) { _publish_frame(image); }
    void status(const QString& text) { _set_status(text); }
    void event(const core::Json& record) { _emit_runtime_event(record); }
    using VideoReceiver::event;  // QObject's, which the one above would hide

protected:
    void _stop(bool wait) override {
        ++(wait ? _waited_stops : _plain_stops);
        if (_journal) _journal->push_back(std::to_string(_index) + (wait ? ":true" : ":false"));
        _wake.notify_all();
        if (wait && isRunning()) this->wait(STOP_WAIT_MS);
    }

    void run() override {
        {
            std::lock_guard lock(_mutex);
            _configs_at_run = static_cast<int>(_configs.size());
        }
        if (_mode == StopMode::IgnoresAndCannotBeKilled)
            pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        while (!_released && !(_mode == StopMode::Ends && stop_requested())) {
            _run_actions();
            if (_mode == StopMode::Ends) {
                std::unique_lock lock(_mutex);
                _wake.wait_for(lock, std::chrono::milliseconds(50),
                               [this] { return stop_requested() || _released || !_actions.empty(); });
            } else {
                QThread::msleep(5);  // a cancellation point, so terminate can end the thread here
            }
        }
        _run_actions();
    }

private:
    void _run_actions() {
        for (;;) {
            std::function<void(FakeReceiver&)> action;
            {
                std::lock_guard lock(_mutex);
                if (_actions.empty()) return;
                action = std::move(_actions.front());
                _actions.pop_front();
            }
            action(*this);
        }
    }

    const QString _protocol;
    const StopMode _mode;
    const StopJournal _journal;
    const int _index;
    mutable std::mutex _mutex;  // guards _configs and _actions
    std::condition_variable _wake;
    std::vector<core::Json> _configs;
    std::deque<std::function<void(FakeReceiver&)>> _actions;
    std::atomic<int> _configs_at_run{-1};
    std::atomic<int> _plain_stops{0};
    std::atomic<int> _waited_stops{0};
    std::atomic<bool> _released{false};
};

// The four kinds as fakes; keeps a guard of every receiver it built, in order.
struct FakeKinds {
    StopMode mode = StopMode::Ends;
    std::vector<QPointer<FakeReceiver>> made;
    FakeReceiver::StopJournal stops = std::make_shared<std::vector<std::string>>();

    ReceiverKinds table() {
        ReceiverKinds kinds;
        for (const char* protocol : {"ndi", "rtsp", "srt", "camera"}) {
            kinds[QString::fromLatin1(protocol)] = [this, name = QString::fromLatin1(protocol)] {
                auto receiver =
                    std::make_unique<FakeReceiver>(name, mode, stops, static_cast<int>(made.size()));
                made.emplace_back(receiver.get());
                return std::unique_ptr<VideoReceiver>(std::move(receiver));
            };
        }
        return kinds;
    }
    FakeReceiver* last() const { return made.empty() ? nullptr : made.back().data(); }
    // Releases every receiver still there and waits for its thread, so none outlives the test.
    void finish_all() {
        for (const auto& receiver : made) {
            if (!receiver) continue;
            receiver->release();
            receiver->wait(5000);
        }
    }
};

}  // namespace spotwright::video::testing
