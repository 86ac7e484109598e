// Fakes of the interfaces under the stream worker loop: a channel that records what the loop sends,
// a clock that moves only by the loop's sleeps and waits, and an opener whose opens follow a script.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video/stream/module/worker_loop_api.h"
#include "video/stream/worker_api.h"

namespace spotwright::video::stream::testing {

struct Sent {
    std::string kind;  // "text" for a plain status text
    std::string message;
    bool operator==(const Sent&) const = default;
};

struct Written {
    int w;
    int h;
    std::int64_t seq;
    std::int64_t capture_ns;
};

class FakeChannel : public WorkerChannel {
public:
    std::deque<ControlMessage> control;
    std::vector<Sent> sent;
    std::vector<Written> frames;
    std::size_t capacity = 1920 * 1080 * 4;
    // Set by the fake clock: a wait moves it. Without it a wait is a real one, which the wakers
    // handed out end at once, and `after_wait` runs after it (a real-time test's script).
    std::function<void(double)> on_wait;
    std::function<void()> after_wait;
    int wakers_made = 0;

    std::optional<ControlMessage> take_control() override {
        if (control.empty()) return std::nullopt;
        ControlMessage message = control.front();
        control.pop_front();
        return message;
    }
    void put_text(const std::string& text) override { sent.push_back({"text", text}); }
    void put_event(const std::string& kind, const std::string& message) override {
        sent.push_back({kind, message});
    }
    std::size_t frame_capacity() const override { return capacity; }
    void write_frame(const std::uint8_t*, int w, int h, std::int64_t& seq, std::int64_t capture_ns) override {
        seq += 1;
        frames.push_back({w, h, seq, capture_ns});
    }
    void wait(double seconds) override {
        if (on_wait) {
            on_wait(seconds);
            return;
        }
        {
            std::unique_lock lock(_bell->mutex);
            _bell->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _bell->rung; });
            _bell->rung = false;
        }
        if (after_wait) after_wait();
    }
    std::function<void()> waker() override {
        wakers_made += 1;
        return [bell = _bell] {
            {
                std::lock_guard lock(bell->mutex);
                bell->rung = true;
            }
            bell->cv.notify_all();
        };
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> kinds;
        for (const auto& s : sent) kinds.push_back(s.kind);
        return kinds;
    }
    int count(const std::string& kind) const {
        int n = 0;
        for (const auto& s : sent) n += s.kind == kind ? 1 : 0;
        return n;
    }

private:
    struct Bell {
        std::mutex mutex;  // guards rung
        std::condition_variable cv;
        bool rung = false;
    };
    std::shared_ptr<Bell> _bell = std::make_shared<Bell>();
};

inline ControlMessage config(const std::string& url, const std::string& transport = "udp",
                             bool low_latency = true, bool resume = false) {
    ControlMessage m;
    m.kind = ControlMessage::Kind::Config;
    m.url = url;
    m.transport = transport;
    m.low_latency = low_latency;
    m.resume_started_stream = resume;
    return m;
}

inline ControlMessage stop_message() {
    ControlMessage m;
    m.kind = ControlMessage::Kind::Stop;
    return m;
}

// Moves by the loop's sleeps and waits; `on_sleep` runs after each one (the test's script), and a
// stop message is queued once `limit` seconds have passed, so a loop never runs away. A wait on the
// channel ends after WAKE_AFTER_SECS, as if the next picture had rung: the loop must look again.
class FakeClock : public Clock {
public:
    static constexpr double WAKE_AFTER_SECS = 0.001;
    FakeChannel& channel;
    double t = 100.0;
    double limit = 1000.0;
    std::vector<double> sleeps;
    std::vector<double> waits;  // what each wait allowed at most
    std::function<void(FakeClock&)> on_sleep;
    bool stop_sent = false;

    explicit FakeClock(FakeChannel& ch) : channel(ch) {
        channel.on_wait = [this](double seconds) {
            waits.push_back(seconds);
            sleep(std::min(seconds, WAKE_AFTER_SECS));
        };
    }
    ~FakeClock() override { channel.on_wait = nullptr; }
    double now() override { return t; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        t += seconds;
        if (on_sleep) on_sleep(*this);
        if (t - 100.0 > limit && !stop_sent) {
            channel.control.push_back(stop_message());
            stop_sent = true;
        }
    }
    int count_sleeps(double seconds) const {
        int n = 0;
        for (double s : sleeps) n += s == seconds ? 1 : 0;
        return n;
    }
    int count_waits() const { return static_cast<int>(waits.size()); }
};

struct DrainerScript {
    std::deque<BgraFrame> frames;
    bool error = false;
    double seconds_since_packet = std::numeric_limits<double>::infinity();
    bool stops = true;
    int stop_calls = 0;
};

class FakeDrainer : public Drainer {
public:
    explicit FakeDrainer(std::shared_ptr<DrainerScript> script) : _s(std::move(script)) {}
    std::optional<BgraFrame> read() override {
        if (_s->frames.empty()) return std::nullopt;
        BgraFrame f = std::move(_s->frames.front());
        _s->frames.pop_front();
        return f;
    }
    bool has_error() const override { return _s->error; }
    double seconds_since_packet() const override { return _s->seconds_since_packet; }
    bool stop(double) override {
        _s->stop_calls += 1;
        return _s->stops;
    }

private:
    std::shared_ptr<DrainerScript> _s;
};

struct InputLog {
    int closes = 0;
};

class FakeInput : public Input {
public:
    explicit FakeInput(std::shared_ptr<InputLog> log) : _log(std::move(log)) {}
    void close() override { _log->closes += 1; }

private:
    std::shared_ptr<InputLog> _log;
};

// Each open takes the next outcome: an error text, or success with a drainer script.
struct OpenOutcome {
    std::optional<std::string> error;
    std::shared_ptr<DrainerScript> drainer = std::make_shared<DrainerScript>();
};

class FakeOpener : public Opener {
public:
    std::deque<OpenOutcome> outcomes;
    std::vector<std::string> urls;
    std::vector<OpenOptions> options;
    std::shared_ptr<InputLog> inputs = std::make_shared<InputLog>();
    std::shared_ptr<DrainerScript> current;

    std::unique_ptr<Input> open(const std::string& url, const OpenOptions& o) override {
        urls.push_back(url);
        options.push_back(o);
        OpenOutcome outcome = outcomes.empty() ? OpenOutcome{} : outcomes.front();
        if (!outcomes.empty()) outcomes.pop_front();
        if (outcome.error) throw OpenError(*outcome.error);
        current = outcome.drainer;
        return std::make_unique<FakeInput>(inputs);
    }
    std::unique_ptr<Drainer> start_drainer(Input&, std::function<void()>) override {
        return std::make_unique<FakeDrainer>(current);
    }
};

inline BgraFrame picture(int w, int h) {
    return BgraFrame{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 0), nullptr};
}

}  // namespace spotwright::video::stream::testing
