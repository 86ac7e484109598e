// The PTZ worker's status texts and signal orders with a scripted backend, the controller's thread
// and close, and one run end to end against the fake camera.
#include "video/ptz/ptz_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <mutex>
#include <thread>

#include "fake_onvif_server.h"
#include "support/log_capture.h"
#include "support/sanitizers.h"

namespace {

using namespace spotwright::video::ptz;
using spotwright::test::FakeCamera;
using spotwright::test::FakeOnvifServer;
using spotwright::test::HttpRequest;
using spotwright::test::HttpResponse;
using spotwright::test::LogCapture;
using spotwright::test::serve_camera;
using Events = std::vector<std::string>;

// What a scripted backend does and what it was asked; shared with the test across threads.
struct Script {
    // Guards calls alone. The other fields are read on the worker's thread without a lock, so the
    // controller tests set them before they create the controller. It is mutable so that the const
    // snapshot() can lock it.
    mutable std::mutex mutex;
    Events calls;  // guarded by mutex
    std::string connect_error;
    bool connect_error_is_backend = true;
    int connect_busy_ms = 0;   // waits in a local event loop, as a network call does
    int connect_sleep_ms = 0;  // blocks the thread outright
    std::vector<PtzPreset> presets{{"1", "Stage left"}, {"2", "Stage right"}};
    std::string presets_error;
    // What set_preset returns as the camera's token. When it is empty the worker's status shows
    // "(ok)" in place of a token.
    QString stored_token = "7";
    bool disconnect_throws = false;
    // A move or stop fails: the connection refused (the network) or a fault of the camera.
    std::optional<OnvifError::Kind> move_error;
    std::optional<OnvifError::Kind> stop_error;

    void log(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy, so a test can compare the list while the worker's thread goes on appending
    // to it.
    Events snapshot() const {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class ScriptedBackend : public PtzBackend {
public:
    explicit ScriptedBackend(std::shared_ptr<Script> s) : _s(std::move(s)) {}
    // The call is logged before any wait or failure, so a test can see that the connect has begun
    // while it is still running. The waits come before the error, and an empty error text means
    // success.
    void connect() override {
        _s->log("connect");
        if (_s->connect_busy_ms > 0) {
            QEventLoop loop;
            // While this loop runs, requests queued to the same thread can be delivered in the
            // middle of the connect. RequestsRunInOrderOneAtATime uses that to show that they are
            // held back until the connect has returned.
            QTimer::singleShot(_s->connect_busy_ms, &loop, &QEventLoop::quit);
            loop.exec();
            _s->log("connect done");
        }
        if (_s->connect_sleep_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(_s->connect_sleep_ms));
        if (_s->connect_error.empty()) return;
        // The worker treats the two types differently: the text of a PtzBackendError becomes the
        // status as it stands, while another exception's text gets "PTZ connect failed: " in
        // front.
        if (_s->connect_error_is_backend) throw PtzBackendError(_s->connect_error);
        throw std::runtime_error(_s->connect_error);
    }
    void disconnect() override {
        // Logged before the throw, so a failing disconnect still shows up among the calls.
        _s->log("disconnect");
        if (_s->disconnect_throws) throw std::runtime_error("socket gone");
    }
    void continuous_move(double p, double t, double z) override {
        // QString::arg writes the shortest form of a double, so 0.5, -0.25 and 2 give "move 0.5
        // -0.25 2", which the expected lists rely on.
        _s->log(QString("move %1 %2 %3").arg(p).arg(t).arg(z).toStdString());
        fail_as("ONVIF move failed: ", _s->move_error);
    }
    void stop() override {
        _s->log("stop");
        fail_as("ONVIF stop failed: ", _s->stop_error);
    }
    std::vector<PtzPreset> get_presets() override {
        _s->log("get_presets");
        if (!_s->presets_error.empty()) throw PtzBackendError(_s->presets_error);
        return _s->presets;
    }
    void goto_preset(const QString& token) override { _s->log("goto " + token.toStdString()); }
    QString set_preset(const QString& name, const std::optional<QString>& token) override {
        // A token is written in quotes and a missing one as null, so an empty token and no token
        // cannot be mistaken for each other in the log.
        _s->log("set " + name.toStdString() + " " + (token ? "'" + token->toStdString() + "'" : "null"));
        return _s->stored_token;
    }

private:
    // Builds the two-layer error of a failed request: an OnvifError with the kind, nested in a
    // PtzBackendError with the text. std::throw_with_nested attaches the exception being handled
    // at that moment, which is why the inner one is really thrown and caught first. No kind means
    // the request succeeds.
    static void fail_as(const std::string& prefix, std::optional<OnvifError::Kind> kind) {
        if (!kind) return;
        try {
            throw OnvifError(*kind,
                             *kind == OnvifError::Kind::Refused ? "connection refused" : "not supported");
        } catch (const std::exception& e) {
            std::throw_with_nested(PtzBackendError(prefix + e.what()));
        }
    }

    std::shared_ptr<Script> _s;
};

// Each backend the factory makes shares the one Script, so the calls of successive backends land
// in a single list in order. The factory logs its own "create host:port" line, which is how tests
// see the port the worker settled on; user and password are ignored.
PtzWorker::BackendFactory scripted(std::shared_ptr<Script> s) {
    return [s](const QString& host, int port, const QString&, const QString&) -> std::unique_ptr<PtzBackend> {
        s->log("create " + host.toStdString() + ":" + std::to_string(port));
        return std::make_unique<ScriptedBackend>(s);
    };
}

std::string presets_text(const QVariantList& list) {
    std::string out = "[";
    for (const auto& v : list) {
        const auto m = v.toMap();
        // The string already holds "[", so a size above 1 means that an entry came before and a
        // comma is due. The result looks like "[1:Stage left,2:Stage right]", or "[]" for an empty
        // list.
        if (out.size() > 1) out += ",";
        out += m["token"].toString().toStdString() + ":" + m["name"].toString().toStdString();
        // The text shows token and name only; without this check an additional key in the map
        // would go unnoticed.
        EXPECT_EQ(m.size(), 2);
    }
    return out + "]";
}

// Every signal of a worker or controller, in order, as text.
template <typename Source, typename Status, typename Connected, typename Presets>
void record(Source* source, Status status, Connected connected, Presets presets, Events& events) {
    // No context object is given, so each lambda runs directly on the thread that emits. Events is
    // a plain vector without a lock, and this works because the worker is called on the test's own
    // thread and the controller emits there too.
    QObject::connect(source, status,
                     [&events](const QString& s) { events.push_back("status:" + s.toStdString()); });
    QObject::connect(source, connected, [&events](bool c) {
        events.push_back(std::string("connected:") + (c ? "true" : "false"));
    });
    QObject::connect(source, presets,
                     [&events](const QVariantList& l) { events.push_back("presets:" + presets_text(l)); });
}

// An argument replaces the whole inner record and is not merged with the default, so passing just
// a host gives a configuration without a port.
QVariantMap onvif_cfg(QVariantMap onvif = {{"host", "cam"}, {"port", 8080}}) {
    return {{"backend", "onvif"}, {"onvif", onvif}, {"speed", 0.5}};
}

// The worker is called directly here, without a controller or a second thread. Its signals have
// therefore all arrived when a call returns, and take() right after it gets exactly that call's
// events.
class PtzWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        record(&worker, &PtzWorker::status, &PtzWorker::connected, &PtzWorker::presets, events);
    }
    // Empties the list as it returns it, so the next take() starts from nothing.
    Events take() { return std::exchange(events, {}); }
    // Leaves the worker connected and discards the events of getting there, so a test compares
    // only what it triggers itself. The script's calls are kept; tests that compare those clear
    // them on their own.
    void connect_worker() {
        worker.configure(onvif_cfg());
        worker.connect_backend();
        take();
    }

    // Declared before the worker, because members are initialised in order and the worker's
    // factory is built from this pointer.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    PtzWorker worker{scripted(script)};
    Events events;
};

// The pair sent when the worker drops its connection. It is also sent by a connect or a disconnect
// that finds no connection, so it does not prove that there was one.
const Events DROPPED = {"connected:false", "presets:[]"};
// Takes the left side by value, so the shared DROPPED constant stays unchanged when expectations
// are built from it.
Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(PtzWorkerTest, Configure) {
    struct Case {
        QVariantMap cfg;
        bool connected_first;
        Events expected;
    };
    // The backend name is matched without regard to case or surrounding spaces. Configuring onvif
    // drops something only if a connection is up, while an unknown or absent backend sends the
    // dropped pair either way.
    const Case cases[] = {
        {{{"backend", " ONVIF "}}, false, {"status:ONVIF configured. Click Connect."}},
        {{{"backend", " ONVIF "}}, true, DROPPED + Events{"status:ONVIF configured. Click Connect."}},
        {{{"backend", "visca"}}, false, DROPPED + Events{"status:PTZ disabled."}},
        {{}, true, DROPPED + Events{"status:PTZ disabled."}},
    };
    for (const auto& c : cases) {
        if (c.connected_first) connect_worker();
        worker.configure(c.cfg);
        EXPECT_EQ(take(), c.expected) << c.cfg.value("backend").toString().toStdString();
        // Brings the worker back to unconnected for the next case and discards the events of doing
        // so.
        worker.disconnect_backend();
        take();
    }
}

TEST_F(PtzWorkerTest, ConnectOutcomes) {
    struct Case {
        const char* what;
        QVariantMap cfg;
        std::string error;
        bool backend_error;
        Events expected;
    };
    // Every outcome starts with the dropped pair, since a connect first lets go of what was there.
    // A backend that fails to connect then reports connected:false a second time, before its error
    // text. A disabled backend or a missing host ends with its status alone.
    const Case cases[] = {
        {"good", onvif_cfg(), "", true,
         DROPPED + Events{"connected:true", "status:Connected to ONVIF camera cam:8080.",
                          "presets:[1:Stage left,2:Stage right]", "status:Loaded 2 camera preset(s)."}},
        {"backend error", onvif_cfg(), "ONVIF connection failed: refused", true,
         DROPPED + Events{"connected:false", "status:ONVIF connection failed: refused"}},
        {"other error", onvif_cfg(), "boom", false,
         DROPPED + Events{"connected:false", "status:PTZ connect failed: boom"}},
        {"kind none", {{"backend", "none"}}, "", true, DROPPED + Events{"status:PTZ disabled."}},
        {"blank host", onvif_cfg({{"host", "  "}}), "", true,
         DROPPED + Events{"status:ONVIF host/IP is required."}},
        {"onvif not a record",
         {{"backend", "onvif"}, {"onvif", "cam"}},
         "",
         true,
         DROPPED + Events{"status:ONVIF host/IP is required."}},
    };
    for (const auto& c : cases) {
        script->connect_error = c.error;
        script->connect_error_is_backend = c.backend_error;
        worker.configure(c.cfg);
        // Discards the events of configure, which differ with the state the previous case left, so
        // only those of the connect are compared.
        take();
        worker.connect_backend();
        EXPECT_EQ(take(), c.expected) << c.what;
    }
    // A second connect while connected is a reconnect, without "PTZ disconnected.".
    script->connect_error.clear();
    worker.configure(onvif_cfg());
    worker.connect_backend();
    script->calls.clear();
    take();
    worker.connect_backend();
    // Places 0 and 1 hold the dropped pair; connected:true right behind them shows that no status
    // was sent in between.
    EXPECT_EQ(take().at(2), "connected:true");
    // The old backend is disconnected before the new one is created, so the two connections do not
    // overlap.
    EXPECT_EQ(script->snapshot(), (Events{"disconnect", "create cam:8080", "connect", "get_presets"}));
}

TEST_F(PtzWorkerTest, PortValues) {
    struct Case {
        QVariant port;
        int used;
        bool logged;
    };
    // A fraction is cut off (81.9 gives 81) and spaces around a number are accepted. Text that is
    // no number and a null value fall back to 80 with a debug line, while 0 becomes 80 without
    // one.
    const Case cases[] = {{8080, 8080, false}, {81.9, 81, false},      {" 82 ", 82, false},
                          {"abc", 80, true},   {QVariant(), 80, true}, {0, 0, false}};
    for (const auto& c : cases) {
        LogCapture logs;
        worker.configure(onvif_cfg({{"host", "cam"}, {"port", c.port}}));
        // Cleared after configure, which disconnects the previous case's backend; otherwise that
        // "disconnect" would stand at place 0 instead of "create".
        script->calls.clear();
        worker.connect_backend();
        EXPECT_EQ(script->snapshot().at(0), "create cam:" + std::to_string(c.used))
            << c.port.toString().toStdString();
        EXPECT_EQ(logs.contains("DEBUG video.ptz_controller: invalid ONVIF port value, defaulting to 80"),
                  c.logged);
    }
    // A record with no port at all also ends up at 80.
    worker.configure(onvif_cfg({{"host", "cam"}}));
    script->calls.clear();
    worker.connect_backend();
    EXPECT_EQ(script->snapshot().at(0), "create cam:80");
}

TEST_F(PtzWorkerTest, NothingHappensWithoutAConnection) {
    worker.configure(onvif_cfg());
    take();
    worker.continuous_move(0.5, 0, 0);
    worker.stop();
    // Without a connection even an empty token brings no "Select a preset first.": the connection
    // is checked before the argument.
    worker.goto_preset("");
    worker.store_preset("", "", false);
    EXPECT_TRUE(take().empty());
    // A refresh still answers, with an empty list, and a disconnect still reports its full
    // sequence; the calls before them stay silent.
    worker.refresh_presets();
    EXPECT_EQ(take(), (Events{"presets:[]"}));
    worker.disconnect_backend();
    EXPECT_EQ(take(), DROPPED + Events{"status:PTZ disconnected."});
    // Not even a "create" was logged: configuring makes no backend, only a connect does.
    EXPECT_TRUE(script->snapshot().empty());
}

TEST_F(PtzWorkerTest, MovesAndPresets) {
    connect_worker();
    script->calls.clear();
    // The values go through as given; the 2 is not limited to 1, as the logged call below shows.
    worker.continuous_move(0.5, -0.25, 2);
    worker.stop();
    EXPECT_TRUE(take().empty());
    // A blank token is turned away before the backend is asked, so the log holds a single "goto
    // 2", with the spaces trimmed.
    worker.goto_preset("  ");
    worker.goto_preset(" 2 ");
    EXPECT_EQ(take(), (Events{"status:Select a preset first.", "status:Recalled preset 2."}));
    worker.store_preset("  ", "", false);
    EXPECT_EQ(take(), (Events{"status:Preset name is required."}));

    // With false as the last argument the token "4" is ignored and the backend gets null. With
    // true the trimmed token is passed on, and a blank one becomes null again. The status names
    // the token the camera returned, here 7, not the one asked for, and a successful store loads
    // the list again.
    worker.store_preset(" Home ", "4", false);
    EXPECT_EQ(take(), (Events{"status:Stored preset 'Home' (7).", "presets:[1:Stage left,2:Stage right]",
                              "status:Loaded 2 camera preset(s)."}));
    script->stored_token = "";
    worker.store_preset("Home", " 4 ", true);
    EXPECT_EQ(take().at(0), "status:Stored preset 'Home' (ok).");
    worker.store_preset("Home", "", true);
    take();
    EXPECT_EQ(script->snapshot(),
              (Events{"move 0.5 -0.25 2", "stop", "goto 2", "set Home null", "get_presets", "set Home '4'",
                      "get_presets", "set Home null", "get_presets"}));

    // A failing refresh keeps the list the page shows.
    script->presets_error = "ONVIF preset list failed: gone";
    worker.refresh_presets();
    EXPECT_EQ(take(), (Events{"status:ONVIF preset list failed: gone"}));
}

// An error told holds until a request goes through: any, once the network failed; the same kind of
// request, once the camera refused it. A disconnect forgets it.
TEST_F(PtzWorkerTest, AnErrorHoldsUntilARequestGoesThrough) {
    using Kind = OnvifError::Kind;
    // Each case fails one move and then lets a stop through; then_move adds a move that succeeds
    // as well. Recovered says whether the held error should have been lifted by then.
    struct Case {
        const char* what;
        Kind move_error;
        bool then_move;
        bool recovered;
    };
    const Case cases[] = {
        {"refused, then a stop goes through", Kind::Refused, false, true},
        {"a fault, then a stop goes through", Kind::Fault, false, false},
        {"a fault, then a move goes through", Kind::Fault, true, true},
    };
    int recovered = 0;
    QObject::connect(&worker, &PtzWorker::recovered, [&] { ++recovered; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect_worker();
        // Reset after connecting, so only this case's own requests are counted, whatever the case
        // before left held.
        recovered = 0;
        script->move_error = c.move_error;
        worker.continuous_move(0.5, 0, 0);
        EXPECT_EQ(take().size(), 1u);  // the error status
        script->move_error.reset();
        worker.stop();
        if (c.then_move) worker.continuous_move(0.5, 0, 0);
        EXPECT_EQ(recovered, c.recovered ? 1 : 0);
        // One more successful stop must not raise the count: an error already lifted is not
        // reported again, and a fault of a move is still not lifted by a stop.
        worker.stop();
        EXPECT_EQ(recovered, c.recovered ? 1 : 0) << "told once";
    }
    // A stop that fails, and the connection dropped: nothing left to recover.
    script->stop_error = Kind::Refused;
    worker.stop();
    worker.disconnect_backend();
    // The new backend shares this script, so the error has to go; otherwise the stop below would
    // fail too and a count of 0 would prove nothing.
    script->stop_error.reset();
    recovered = 0;
    connect_worker();
    worker.stop();
    EXPECT_EQ(recovered, 0);
}

TEST_F(PtzWorkerTest, AFailingBackendDisconnectStillDrops) {
    connect_worker();
    script->disconnect_throws = true;
    LogCapture logs;
    worker.disconnect_backend();
    // The exception changes nothing in what is signalled; it shows only as one log line.
    EXPECT_EQ(take(), DROPPED + Events{"status:PTZ disconnected."});
    EXPECT_EQ(logs.count("backend.disconnect failed"), 1);
    // If the worker still held the backend, this would log "stop" after the "disconnect".
    worker.stop();
    EXPECT_EQ(script->snapshot().back(), "disconnect");
}

class PtzControllerTest : public ::testing::Test {
protected:
    void SetUp() override { init_onvif_client(); }
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

TEST_F(PtzControllerTest, RequestsRunInOrderOneAtATime) {
    // For 300 ms the connect runs an event loop, which gives the move and the recall queued below
    // every chance to overtake it.
    script->connect_busy_ms = 300;
    PtzController controller(nullptr, scripted(script));
    Events events;
    std::vector<QThread*> threads;
    record(&controller, &PtzController::status_changed, &PtzController::connected_changed,
           &PtzController::presets_changed, events);
    // Runs directly where the signal is emitted, so the thread it notes is the emitting one.
    QObject::connect(&controller, &PtzController::status_changed,
                     [&] { threads.push_back(QThread::currentThread()); });
    controller.configure(onvif_cfg());
    controller.connect_backend();
    controller.continuous_move(0.1, 0.2, 0.3);
    controller.goto_preset("2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->snapshot().size() >= 6; }, 10000));
    EXPECT_EQ(script->snapshot(), (Events{"create cam:8080", "connect", "connect done", "get_presets",
                                          "move 0.1 0.2 0.3", "goto 2"}));
    // The calls are logged on the worker's thread before the signals have crossed over, so this
    // needs a wait of its own. Eight events are due: one for configure, two for the drop, four for
    // the connect with its presets, and one for the recall.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 8; }, 10000));
    EXPECT_EQ(events.back(), "status:Recalled preset 2.");
    for (auto* t : threads) EXPECT_EQ(t, QThread::currentThread());
    controller.close();
}

// A Stop asked for while the camera has not answered a move is sent at once, beside the waiting
// move, not after it gave up (4 s); the move asked for between them is never sent. Against the fake
// camera, which takes every ContinuousMove and never answers it.
TEST_F(PtzControllerTest, AStopIsSentAtOnceBesideAnUnansweredMove) {
    FakeCamera camera;
    camera.override_reply = [](const HttpRequest& request) -> std::optional<HttpResponse> {
        // An empty optional leaves the request to the fake camera's usual reply, so connecting,
        // presets and Stop work as normal.
        if (request.op() != "ContinuousMove") return std::nullopt;
        HttpResponse never;
        never.mode = HttpResponse::Mode::Silent;
        return never;
    };
    auto server = serve_camera(camera);
    // A deadline the test can wait out, still well past the Stop's bound below: a move left
    // waiting behind the first would be sent once the first gives up.
    constexpr auto deadline = std::chrono::milliseconds(3000);
    PtzController controller(nullptr,
                             [&](const QString& host, int port, const QString& user, const QString& pass) {
                                 OnvifClientOptions options;
                                 options.deadline = deadline;
                                 return std::make_unique<OnvifBackend>(host, port, user, pass, options);
                             });
    QSignalSpy status(&controller, &PtzController::status_changed);
    controller.configure(onvif_cfg(
        {{"host", "127.0.0.1"}, {"port", server->port()}, {"username", "admin"}, {"password", "s3cret"}}));
    controller.connect_backend();
    // The "Loaded" status is the last one of a connect, so no request of it is still under way
    // when the first move is sent.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !status.isEmpty() && status.last().at(0).toString().startsWith("Loaded "); }, 10000));

    controller.continuous_move(0.5, 0, 0);
    // The second move and the Stop are only asked for once the camera holds the first move; before
    // that, there would be no unanswered request to wait behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->requests_for("ContinuousMove").empty(); }, 10000));
    controller.continuous_move(0.5, 0.5, 0);
    QElapsedTimer clock;
    clock.start();
    controller.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->requests_for("Stop").empty(); }, 10000));
    // The bound lies below the 3000 ms deadline, so a Stop queued behind the move could not meet
    // it.
    EXPECT_LT(clock.elapsed(), 2000) << "the Stop waited for the move's time-out";

    // The first move gives up; nothing was left behind it to send, and the camera, which may have
    // taken it late, is stopped again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !status.isEmpty() && status.last().at(0).toString().contains("timed out"); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->requests_for("Stop").size() >= 2; }, 10000));
    // Time for a move that had been kept back to reach the camera; without it the count of 1 could
    // be read too early.
    QTest::qWait(300);
    EXPECT_EQ(server->requests_for("ContinuousMove").size(), 1u) << "the move between them was sent";
    // That Stop was answered, so the close has no moving camera to stop again.
    controller.close();
    EXPECT_EQ(server->requests_for("Stop").size(), 2u);
    EXPECT_EQ(server->requests().back().op(), "Stop");
}

// The network holds a move before the camera reads it, so a Stop sent beside it overtakes it: the
// camera is stopped again once the move is answered, a move asked for meanwhile is never sent, and a
// disconnect waits for the move and ends with a Stop. What the camera took, in its order.
TEST_F(PtzControllerTest, TheLastRequestACameraTakesAfterAReleaseIsAStop) {
    struct Case {
        const char* what;
        int hold_ms;
        bool second_move;
        bool release;
        bool disconnect;
        QStringList taken;
    };
    // In the released cases the move is held, the Stop overtakes it and is taken first, the move
    // arrives, and a second Stop follows it. A disconnect without a release sends no early Stop:
    // it waits for the move and then sends one.
    const Case cases[] = {
        {"released", 600, false, true, false, {"Stop", "ContinuousMove", "Stop"}},
        {"released, held longer", 1500, false, true, false, {"Stop", "ContinuousMove", "Stop"}},
        {"moved again, then released", 600, true, true, false, {"Stop", "ContinuousMove", "Stop"}},
        {"disconnected", 600, false, false, true, {"ContinuousMove", "Stop"}},
        {"released, then disconnected", 600, false, true, true, {"Stop", "ContinuousMove", "Stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = serve_camera(FakeCamera{});
        // Only ContinuousMove is delayed; a Stop passes at once, which is what lets it overtake.
        server->set_hold([&](const HttpRequest& r) { return r.op() == "ContinuousMove" ? c.hold_ms : 0; });
        PtzController controller;
        QSignalSpy status(&controller, &PtzController::status_changed);
        controller.configure(onvif_cfg({{"host", "127.0.0.1"},
                                        {"port", server->port()},
                                        {"username", "admin"},
                                        {"password", "s3cret"}}));
        controller.connect_backend();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !status.isEmpty() && status.last().at(0).toString().startsWith("Loaded "); },
            10000));
        // Forgets the requests of the connect, so taken() lists only what follows.
        server->clear_requests();
        const int before = server->connections();
        controller.continuous_move(0.5, 0, 0);
        // A held move is not yet among the requests, so a new connection is the sign that it is on
        // its way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->connections() > before; }, 10000));
        QTest::qWait(50);
        if (c.second_move) controller.continuous_move(0.5, 0.5, 0);
        if (c.release) controller.stop();
        if (c.disconnect) controller.disconnect_backend();
        const auto taken = [&] {
            QStringList ops;
            for (const auto& r : server->requests()) ops << r.op();
            return ops;
        };
        (void)QTest::qWaitFor([&] { return taken().size() >= c.taken.size(); }, 10000);
        if (c.disconnect)
            (void)QTest::qWaitFor([&] { return status.last().at(0).toString() == "PTZ disconnected."; },
                                  10000);
        // Nothing more comes: not the move asked for meanwhile, not a retry.
        QTest::qWait(c.hold_ms + 300);
        EXPECT_EQ(taken(), c.taken);
        controller.close();
        EXPECT_EQ(taken().back(), "Stop");
        // The held move and the extra Stops are normal operation and must not reach the user as an
        // error status.
        for (const auto& s : status)
            EXPECT_FALSE(s.at(0).toString().contains("failed")) << s.at(0).toString().toStdString();
    }
}

TEST_F(PtzControllerTest, RequestArguments) {
    PtzController controller(nullptr, scripted(script));
    // These are the controller's own request signals, so the spies see the arguments just as they
    // are handed on, before the worker interprets them.
    QSignalSpy configure(&controller, &PtzController::_configure_req);
    QSignalSpy go(&controller, &PtzController::_goto_req);
    QSignalSpy store(&controller, &PtzController::_store_req);
    controller.configure(QVariantMap());
    controller.goto_preset(QString());
    controller.store_preset("Home");
    EXPECT_TRUE(configure.at(0).at(0).toMap().isEmpty());
    // A null string is turned into an empty one that is not null before it is sent.
    EXPECT_FALSE(go.at(0).at(0).toString().isNull());
    EXPECT_EQ(store.at(0), (QVariantList{"Home", "", false}));
    // Checked separately, because QString compares null and empty as equal and the list comparison
    // above would pass with either.
    EXPECT_FALSE(store.at(0).at(1).toString().isNull());
}

TEST_F(PtzControllerTest, CloseIdleThenNothingMore) {
    PtzController controller(nullptr, scripted(script));
    controller.configure(onvif_cfg());
    controller.connect_backend();
    QSignalSpy status(&controller, &PtzController::status_changed);
    // Three statuses belong to a finished connect: configured, connected and presets loaded. After
    // the third the worker is idle, so the close has nothing to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.size() >= 3; }, 10000));

    QElapsedTimer clock;
    clock.start();
    controller.close();
    EXPECT_LT(clock.elapsed(), 1000);
    // The held backend went on the worker's thread as it ended.
    EXPECT_EQ(script->snapshot().back(), "disconnect");
    clock.restart();
    controller.close();
    EXPECT_LT(clock.elapsed(), 100);

    // Lets signals still under way arrive before the recorder is attached, so an event seen later
    // can only come from the requests made after the close.
    QTest::qWait(100);
    Events events;
    record(&controller, &PtzController::status_changed, &PtzController::connected_changed,
           &PtzController::presets_changed, events);
    const auto calls = script->snapshot();
    controller.connect_backend();
    controller.continuous_move(1, 1, 1);
    controller.refresh_presets();
    controller.disconnect_backend();
    QTest::qWait(200);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(script->snapshot(), calls);
}

TEST_F(PtzControllerTest, CloseCancelsAnUnansweredCall) {
    FakeOnvifServer silent([](const HttpRequest&) {
        HttpResponse never;
        never.mode = HttpResponse::Mode::Silent;
        return never;
    });
    PtzController controller;
    QSignalSpy status(&controller, &PtzController::status_changed);
    controller.configure(onvif_cfg({{"host", "127.0.0.1"}, {"port", silent.port()}}));
    controller.connect_backend();
    // Once the server has a request, the connect is waiting for a reply that does not come, so the
    // close meets a call in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !silent.requests().empty(); }, 10000));
    QElapsedTimer clock;
    clock.start();
    controller.close();
    EXPECT_LT(clock.elapsed(), 1500);  // the thread ended by itself: no terminate
    // Gives a late signal of the cancelled call time to show up before the statuses are counted.
    QTest::qWait(100);
    EXPECT_EQ(status.size(), 1);  // "ONVIF configured. Click Connect." only: nothing of the cancelled call
}

TEST_F(PtzControllerTest, CloseTerminatesABlockedThread) {
    // The forced stop cancels the thread, and gcc's address sanitizer reports an error that is not
    // there while the cancelled thread unwinds.
    if (spotwright::test::SANITIZED_BUILD)
        GTEST_SKIP() << "a cancelled thread cannot unwind under the sanitizers";
    // A plain sleep runs no event loop, so the thread cannot react to a request to end, unlike the
    // network wait in the test above.
    script->connect_sleep_ms = 3000;
    PtzController controller(nullptr, scripted(script));
    controller.configure(onvif_cfg());
    controller.connect_backend();
    // "connect" is logged just before the sleep, so from here the thread is blocked or about to
    // be.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !script->snapshot().empty() && script->snapshot().back() == "connect"; }, 10000));
    QElapsedTimer clock;
    clock.start();
    controller.close();
    // The lower bound shows that the close first gives the thread time to end by itself; the upper
    // one lies below the 3000 ms sleep, so it did not simply wait the sleep out.
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 2600);
}

TEST_F(PtzControllerTest, EndToEndWithTheFakeCamera) {
    FakeCamera camera;
    auto server = serve_camera(camera);
    LogCapture logs;
    std::vector<std::string> statuses;
    {
        // The controller lives in an inner block, so it is gone before the requests, statuses and
        // log lines are examined below; those objects are declared outside and outlive it.
        PtzController controller;
        QObject::connect(&controller, &PtzController::status_changed,
                         [&](const QString& s) { statuses.push_back(s.toStdString()); });
        // Looks at the latest status only, so the prefix has to be that of the last status a
        // request produces.
        auto wait_for = [&](const std::string& prefix) {
            return QTest::qWaitFor([&] { return !statuses.empty() && statuses.back().starts_with(prefix); },
                                   10000);
        };
        QVariantMap onvif{
            {"host", "127.0.0.1"}, {"port", server->port()}, {"username", "admin"}, {"password", "wrong"}};
        controller.configure(onvif_cfg(onvif));
        controller.connect_backend();
        ASSERT_TRUE(wait_for("ONVIF connection failed: authentication failed")) << statuses.back();

        // Changing the local map is not enough: the new password takes effect through the
        // configure and connect that follow.
        onvif["password"] = "s3cret";
        controller.configure(onvif_cfg(onvif));
        controller.connect_backend();
        ASSERT_TRUE(wait_for("Loaded 2 camera preset(s)."));
        EXPECT_EQ(statuses.at(statuses.size() - 2),
                  QString("Connected to ONVIF camera 127.0.0.1:%1.").arg(server->port()).toStdString());
        controller.goto_preset("2");
        ASSERT_TRUE(wait_for("Recalled preset 2."));
        controller.store_preset("Home");
        // The latest status was the recall, so this cannot be satisfied by the "Loaded" of the
        // connect; it waits for the reload after the store.
        ASSERT_TRUE(wait_for("Loaded 2 camera preset(s)."));
        EXPECT_EQ(statuses.at(statuses.size() - 2), "Stored preset 'Home' (7).");
        controller.continuous_move(0.5, 0, 0);
        // The close must find a camera that has taken a move, because the Stop expected as the
        // last request below is the one the close sends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server->requests_for("ContinuousMove").empty(); }, 10000));
        controller.close();
    }
    const auto sent = server->requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().op(), "Stop");
    EXPECT_EQ(sent[sent.size() - 2].op(), "ContinuousMove");
    // The password must not appear in plain text in what goes over the wire, body or headers, nor
    // in the statuses shown or the captured log lines.
    for (const auto& r : sent) {
        EXPECT_FALSE(r.body.contains("s3cret"));
        for (const auto& h : r.headers) EXPECT_FALSE(h.contains("s3cret"));
    }
    for (const auto& s : statuses) EXPECT_EQ(s.find("s3cret"), std::string::npos) << s;
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

}  // namespace
