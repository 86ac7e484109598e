// The remote settings bridge: construction from the `remote` section, the editing slots and their
// signals, the saved record, the discovery interface list with its background fetch, and the
// status, summary and client list built from the diagnostics supplier.
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/log_capture.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;
using namespace std::chrono_literals;

// Every signal of the bridge in the order it was emitted.
class SignalRecorder {
public:
    // The connections use the bridge as context but capture this recorder, so the recorder has to
    // stay alive for as long as the bridge can still emit. _hasChangesChanged is not connected, so
    // the exact lists the tests compare leave it out.
    explicit SignalRecorder(RemoteSettingsBridge& b) {
        auto on = [&](auto signal, const char* name) {
            // The pointer is kept, not the text, so a name passed here must outlive the
            // connection; the string literals below do.
            QObject::connect(&b, signal, &b, [this, name] { names.push_back(name); });
        };
        QObject::connect(&b, &RemoteSettingsBridge::saved, &b,
                         [this](const Json&) { names.push_back("saved"); });
        // The key becomes part of the entry, so a test checks the order and the argument together,
        // as in "preview:high".
        QObject::connect(&b, &RemoteSettingsBridge::videoPresetPreview, &b,
                         [this](const QString& key) { names.push_back("preview:" + key.toStdString()); });
        on(&RemoteSettingsBridge::cancelled, "cancelled");
        on(&RemoteSettingsBridge::_enabledChanged, "enabled");
        on(&RemoteSettingsBridge::_nameChanged, "name");
        on(&RemoteSettingsBridge::_maxClientsChanged, "maxClients");
        on(&RemoteSettingsBridge::_passwordChanged, "password");
        on(&RemoteSettingsBridge::_videoPresetChanged, "videoPreset");
        on(&RemoteSettingsBridge::_statusTextChanged, "status");
        on(&RemoteSettingsBridge::_summaryTextChanged, "summary");
        on(&RemoteSettingsBridge::_nicListChanged, "nicList");
        on(&RemoteSettingsBridge::_selectedNicChanged, "selectedNic");
        // This one comes from the client model, not the bridge, and is recorded in the same list
        // so that its order against the text signals can be checked.
        QObject::connect(b._model(), &QAbstractItemModel::modelReset, &b,
                         [this] { names.push_back("reset"); });
    }
    std::vector<std::string> names;
};

using Names = std::vector<std::string>;

// A fake interface source a test can change, hold (the fetch blocks until released) or make fail.
class RemoteSettingsBridgeTest : public ::testing::Test {
protected:
    // The cache is emptied before anything else, so the first bridge of a test has to ask the fake
    // source and cannot see the interfaces of an earlier test.
    void SetUp() override {
        qml_shell::detail::reset_nic_cache();
        set_nics({{u"eth0"_qs, u"10.0.0.5"_qs}, {u"eth1"_qs, u"10.0.0.6"_qs}});
        // The source runs on the test's thread when a bridge is built with an empty cache, and on
        // a background thread for a fetch, so everything it reads is taken under the mutex.
        qml_shell::detail::set_interface_source([this] {
            std::unique_lock lock(mutex);
            // Counted before the wait, so a test can tell that a held fetch has begun.
            ++calls;
            // The wait gives up the mutex while the fetch is held; otherwise hold, release and
            // set_nics would block until the fetch ended.
            released.wait(lock, [this] { return !held; });
            if (failing) throw std::runtime_error("enumeration failed");
            return queries;
        });
    }
    // The order matters: a held fetch has to be released or it could not finish, and the fetches
    // have to be gone before the source is replaced, because the source captures this fixture.
    void TearDown() override {
        release();
        wait_for_fetches();
        qml_shell::detail::set_interface_source({});
        qml_shell::detail::reset_nic_cache();
    }
    // Replaces the whole interface set. Bridges see it at their next fetch, not at once, because
    // the source returns a copy of the queries.
    void set_nics(const std::vector<std::pair<QString, QString>>& nics) {
        std::lock_guard lock(mutex);
        queries = {};
        for (const auto& [name, ip] : nics) {
            // A name given twice is listed once in the order and collects both addresses.
            if (queries.addresses.find(name) == queries.addresses.end()) queries.order.push_back(name);
            queries.addresses[name].push_back({true, ip});
            queries.link_up[name] = true;
        }
    }
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        released.notify_all();
    }
    // Runs events until no fetcher is left, for at most 30 seconds. Results reach the bridges on
    // the way, so after this call a bridge's list and selection are settled.
    static void wait_for_fetches() {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (qml_shell::NicFetcher::live_count() > 0 && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // A fetcher counts as live until it is deleted, not until it finishes. Outside a
            // running event loop processEvents does not carry out deleteLater, so the deletions
            // are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_EQ(qml_shell::NicFetcher::live_count(), 0);
        QCoreApplication::processEvents();
    }
    // This is a real save, so it also moves the baseline that hasChanges compares with. If the
    // signal did not come, the check fails and a null Json is returned instead of reading past the
    // end of the spy.
    static Json saved_of(RemoteSettingsBridge& bridge) {
        QSignalSpy spy(&bridge, &RemoteSettingsBridge::saved);
        bridge.save();
        EXPECT_EQ(spy.count(), 1);
        return spy.isEmpty() ? Json() : spy[0][0].value<Json>();
    }
    // The fetch started by the constructor is finished before the bridge is handed out, so a
    // recorder attached afterwards does not pick up its nicList and selectedNic signals.
    std::unique_ptr<RemoteSettingsBridge> make(const char* cfg,
                                               RemoteSettingsBridge::DiagnosticsSupplier s = {}) {
        auto bridge = std::make_unique<RemoteSettingsBridge>(parse_json(cfg), std::move(s));
        wait_for_fetches();
        return bridge;
    }

    // Guards the fields below, which the test changes while a fetch may be reading them on another
    // thread.
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    bool failing = false;
    int calls = 0;
    core::InterfaceQueries queries;
};

// ---- construction and save -----------------------------------------------------------------------

TEST_F(RemoteSettingsBridgeTest, AnEmptyRecordSavesTheDefaultSectionByteForByte) {
    auto bridge = make("{}");
    EXPECT_FALSE(bridge->enabled());
    // Without a bind_ip there is no address to match, so nothing is selected, and the saved
    // nic_name and bind_ip are both empty.
    EXPECT_EQ(bridge->selectedNicIndex(), -1);
    EXPECT_EQ(
        core::dump_json(saved_of(*bridge)),
        R"({"enabled": false, "name": "Spotwright Server", "bind_host": "0.0.0.0", "control_port": 43992, )"
        R"("max_clients": 4, "password": "", "video_preset": "mid", "nic_name": "", "bind_ip": ""})");
    // Built without make, so its fetch may still be running when the test body ends; TearDown
    // waits for it.
    RemoteSettingsBridge from_null{Json()};  // none reads as an empty record
    EXPECT_EQ(core::dump_json(saved_of(from_null)), core::dump_json(saved_of(*bridge)));
}

// Apply has something to store only while what save gives differs from what it gave unedited (or
// at the last save): not as built, nor with an edit taken back.
TEST_F(RemoteSettingsBridgeTest, ThePageHasChangesOnlyWhileItsRecordDiffersFromTheStoredOne) {
    auto bridge = make(R"({"enabled": true, "name": "FOH", "max_clients": 8})");
    QSignalSpy told(bridge.get(), &RemoteSettingsBridge::_hasChangesChanged);
    EXPECT_FALSE(bridge->hasChanges()) << "as built";
    bridge->setMaxClients(9);
    EXPECT_TRUE(bridge->hasChanges());
    // The comparison is by value: going from 8 to 9 and back to 8 gives the stored record again,
    // so the edit leaves no trace.
    bridge->setMaxClients(8);
    EXPECT_FALSE(bridge->hasChanges()) << "taken back";
    bridge->setName(u"Booth"_qs);
    EXPECT_TRUE(bridge->hasChanges());
    (void)saved_of(*bridge);
    EXPECT_FALSE(bridge->hasChanges()) << "saved";
    // The state flips four times here: to 9, back to 8, to the new name, and at the save. The
    // check asks for at least three.
    EXPECT_GE(told.count(), 3);
}

// The rules are: max_clients is cut to a whole number and clamped to 1..64, and falls back to 4 if
// it cannot be read; the name is trimmed, and a blank one gives the default; the preset is trimmed
// and lowercased, and an unknown one gives "mid".
TEST_F(RemoteSettingsBridgeTest, ConstructionNormalisesEveryEntry) {
    struct Case {
        const char* cfg;
        int max_clients;
        const char* name;
        const char* preset;
    };
    const Case cases[] = {
        {R"({"max_clients": 0})", 1, "Spotwright Server", "mid"},
        {R"({"max_clients": 65})", 64, "Spotwright Server", "mid"},
        {R"({"max_clients": 12.9})", 12, "Spotwright Server", "mid"},
        {R"({"max_clients": " 12 "})", 12, "Spotwright Server", "mid"},
        {R"({"max_clients": "x"})", 4, "Spotwright Server", "mid"},
        {R"({"max_clients": null})", 4, "Spotwright Server", "mid"},
        {R"({"name": "   "})", 4, "Spotwright Server", "mid"},
        {R"({"name": " FOH "})", 4, "FOH", "mid"},
        {R"({"video_preset": " HIGH "})", 4, "Spotwright Server", "high"},
        {R"({"video_preset": "Ultra"})", 4, "Spotwright Server", "mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        // Each bridge starts a fetch and goes away at the end of the iteration without waiting;
        // TearDown collects the fetchers left over.
        RemoteSettingsBridge bridge(parse_json(c.cfg));
        EXPECT_EQ(bridge.maxClients(), c.max_clients);
        EXPECT_EQ(bridge.name().toStdString(), c.name);
        EXPECT_EQ(bridge.videoPreset().toStdString(), c.preset);
    }
}

TEST_F(RemoteSettingsBridgeTest, SaveKeepsThePasswordsSpacesAndAlwaysServesOnAllInterfacesAt43992) {
    auto bridge = make(R"({"enabled": 1, "password": "  two words ", "control_port": 50000,
        "bind_host": "10.0.0.5", "bind_ip": " 10.0.0.6 ", "nic_name": "stale"})");
    Json saved = saved_of(*bridge);
    EXPECT_EQ(saved["enabled"].as_bool(), true);
    EXPECT_EQ(saved["password"].as_string(), "  two words ");
    EXPECT_EQ(saved["bind_host"].as_string(), "0.0.0.0");
    EXPECT_EQ(saved["control_port"].as_int(), 43992);
    EXPECT_EQ(saved["nic_name"].as_string(), "eth1");
    EXPECT_EQ(saved["bind_ip"].as_string(), "10.0.0.6");
    // The section's own endpoint still shows in the status while the server reports none.
    auto with_diag = make(R"({"enabled": true, "bind_host": "10.0.0.5", "control_port": 50000})",
                          [] { return parse_json(R"({"running": true})"); });
    EXPECT_EQ(with_diag->statusText(), u"Status: listening as 'Spotwright Server' on 10.0.0.5:50000"_qs);
}

// ---- the editing slots ---------------------------------------------------------------------------

TEST_F(RemoteSettingsBridgeTest, UnchangedValuesEmitNothing) {
    // The supplier matters here: with none, the texts stay at their unavailable form, and a
    // needless rebuild of them could not show up as a signal.
    auto bridge = make("{}", [] { return Json::object(); });
    SignalRecorder rec(*bridge);
    // Blank input is normalised to the default name before the comparison, so it equals the
    // current value and is not a change.
    bridge->setName(u" "_qs);
    bridge->setName(u"Spotwright Server "_qs);
    bridge->setEnabled(false);
    bridge->setPassword(u""_qs);
    bridge->setVideoPreset(u"MID"_qs);
    bridge->selectNic(-1);
    EXPECT_EQ(rec.names, Names{});
    // The clamped value is what gets compared: 0 becomes 1, which differs from 4 and emits once;
    // -7 then becomes 1 again and emits nothing. The summary follows because it shows the limit.
    bridge->setMaxClients(0);
    EXPECT_EQ(bridge->maxClients(), 1);
    bridge->setMaxClients(-7);
    EXPECT_EQ(rec.names, (Names{"maxClients", "summary"}));
}

TEST_F(RemoteSettingsBridgeTest, APresetChangeEmitsItsSignalThePreviewThenTheTexts) {
    auto bridge = make(R"({"enabled": true})", [] { return Json::object(); });
    SignalRecorder rec(*bridge);
    bridge->setVideoPreset(u" High "_qs);
    // No "status" entry, since the status line does not depend on the preset.
    EXPECT_EQ(rec.names, (Names{"videoPreset", "preview:high", "summary"}));
    EXPECT_EQ(bridge->summaryText(), u"Clients: 0/4 | Auth: off | Video: High (Q:86% W:1280 FPS:20)"_qs);

    rec.names.clear();
    test::LogCapture log;
    // An unknown preset is handled differently here than at construction: the current choice
    // "high" stays, instead of falling back to "mid", and the warning quotes the text as it was
    // passed.
    bridge->setVideoPreset(u"Ultra"_qs);
    EXPECT_EQ(rec.names, Names{});
    EXPECT_EQ(bridge->videoPreset(), u"high"_qs);
    EXPECT_TRUE(
        log.contains("WARNING ui.qml_shell.bridge.remote_settings_bridge: "
                     "RemoteSettingsBridge.setVideoPreset: unknown preset 'Ultra'"));
}

TEST_F(RemoteSettingsBridgeTest, CancelOnlyEmitsCancelledAndStopEndsTheTicksButNotTheEdits) {
    auto bridge = make(R"({"name": "FOH"})", [] { return parse_json(R"({"running": true})"); });
    SignalRecorder rec(*bridge);
    bridge->cancel();
    EXPECT_EQ(rec.names, Names{"cancelled"});
    EXPECT_EQ(bridge->name(), u"FOH"_qs);
    EXPECT_TRUE(bridge->_timer()->isActive());
    EXPECT_EQ(bridge->_timer()->interval(), 800);

    // Called twice to show that stopping a stopped bridge does no harm.
    bridge->stop();
    bridge->stop();
    EXPECT_FALSE(bridge->_timer()->isActive());
    rec.names.clear();
    // The edit rebuilds the status itself and does not rely on the timer, so the line changes from
    // disabled to listening although the ticks have ended. The summary does not show the switch
    // and stays silent.
    bridge->setEnabled(true);
    EXPECT_EQ(rec.names, (Names{"enabled", "status"}));
    EXPECT_EQ(bridge->statusText(), u"Status: listening as 'FOH' on 0.0.0.0:43992"_qs);
}

TEST_F(RemoteSettingsBridgeTest, ThePasswordReachesNoLogLineAndNeitherText) {
    // Captured from Debug level up and before the bridge is built, so that detailed lines and
    // those of the constructor are searched too.
    test::LogCapture log(core::log::Level::Debug);
    auto bridge = make(R"({"enabled": true, "password": "s3cret pass"})",
                       [] { return parse_json(R"({"running": true, "client_count": 1})"); });
    bridge->setPassword(u"another s3cret pass"_qs);
    bridge->setVideoPreset(u"s3cret pass"_qs);  // refused: its text is logged, as the page passed it
    bridge->save();
    bridge->_refresh_diagnostics();
    for (const std::string& line : log.lines()) {
        // The refused preset contains the secret text by design of this test, so its own warning
        // is left out of the search.
        if (line.find("setVideoPreset") != std::string::npos) continue;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    EXPECT_FALSE(bridge->statusText().contains(u"s3cret"_qs));
    EXPECT_FALSE(bridge->summaryText().contains(u"s3cret"_qs));
    EXPECT_TRUE(bridge->summaryText().contains(u"Auth: on"_qs));
}

// ---- interfaces ----------------------------------------------------------------------------------

TEST_F(RemoteSettingsBridgeTest, TheListShowsNameAndAddressWithLoopbackLastAndSelectsByAddress) {
    // The loopback entry is put first in the source, so its place at the end of the list proves
    // that the bridge moves it.
    set_nics({{u"lo"_qs, u"127.0.0.1"_qs},
              {u"Ethernet 2"_qs, u"192.168.1.20"_qs},
              {u"wlan0"_qs, u"10.0.0.7"_qs},
              {u"wlan1"_qs, u"10.0.0.7"_qs}});
    auto bridge = make(R"({"bind_ip": " 10.0.0.7 "})");
    EXPECT_EQ(bridge->nicNames().toStringList(),
              (QStringList{u"Ethernet 2 — 192.168.1.20"_qs, u"wlan0 — 10.0.0.7"_qs, u"wlan1 — 10.0.0.7"_qs,
                           u"lo — 127.0.0.1"_qs}));
    EXPECT_EQ(bridge->selectedNicIndex(), 1);  // a shared address picks the first

    SignalRecorder rec(*bridge);
    // With four entries the accepted range is -1 to 3, so 4 and -2 are ignored; 1 is already
    // selected and is no change either.
    bridge->selectNic(4);
    bridge->selectNic(-2);
    bridge->selectNic(1);
    EXPECT_EQ(rec.names, Names{});
    // -1 is a valid choice meaning no interface, and it clears the saved address.
    bridge->selectNic(-1);
    EXPECT_EQ(rec.names, Names{"selectedNic"});
    EXPECT_EQ(saved_of(*bridge)["bind_ip"].as_string(), "");
    bridge->selectNic(0);
    // The saved name is the bare interface name, without the address shown beside it in the list.
    EXPECT_EQ(saved_of(*bridge)["nic_name"].as_string(), "Ethernet 2");

    // An address that no interface has leaves nothing selected; the bridge does not fall back to
    // another entry.
    auto unknown = make(R"({"bind_ip": "10.9.9.9"})");
    EXPECT_EQ(unknown->selectedNicIndex(), -1);
}

TEST_F(RemoteSettingsBridgeTest, AFetchResultFollowsTheAddressAndAlwaysEmitsBothSignals) {
    auto bridge = make(R"({"bind_ip": "10.0.0.6"})");
    ASSERT_EQ(bridge->selectedNicIndex(), 1);
    SignalRecorder rec(*bridge);
    // The same address moves to another name and position. The selection goes from 1 to 0, which
    // shows that it is found again by address and not kept by index or name.
    set_nics({{u"a-new"_qs, u"10.0.0.6"_qs}, {u"eth0"_qs, u"10.0.0.5"_qs}});
    bridge->refreshNics();
    wait_for_fetches();
    EXPECT_EQ(bridge->selectedNicIndex(), 0);
    EXPECT_EQ(rec.names, (Names{"nicList", "selectedNic"}));

    rec.names.clear();
    bridge->refreshNics();  // nothing changed: both signals still come
    wait_for_fetches();
    EXPECT_EQ(rec.names, (Names{"nicList", "selectedNic"}));

    rec.names.clear();
    // The selected address disappears, so the selection is dropped although eth0 is still there.
    set_nics({{u"eth0"_qs, u"10.0.0.5"_qs}});
    bridge->refreshNics();
    wait_for_fetches();
    EXPECT_EQ(bridge->selectedNicIndex(), -1);
    EXPECT_EQ(rec.names, (Names{"nicList", "selectedNic"}));
}

TEST_F(RemoteSettingsBridgeTest, ARefreshDuringARunningFetchIsDroppedAndAFailingFetchDeliversNothing) {
    auto bridge = make("{}");
    SignalRecorder rec(*bridge);
    hold();
    bridge->refreshNics();
    // Waiting for the third call makes sure the fetch is really inside the source before the next
    // refreshes are tried.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return calls == 3;  // construction and its fetch, then this one
    }));
    bridge->refreshNics();
    bridge->refreshNics();
    // The two extra refreshes started no fetcher. They are not queued either: after the release
    // the call count is still 3.
    EXPECT_EQ(qml_shell::NicFetcher::live_count(), 1);
    release();
    wait_for_fetches();
    EXPECT_EQ(rec.names, (Names{"nicList", "selectedNic"}));
    EXPECT_EQ(calls, 3);

    rec.names.clear();
    // Written without the mutex, which works because the wait above has left no fetch running.
    failing = true;
    // The source is emptied as well, so the two entries still listed at the end can only be the
    // ones kept from the last good fetch.
    set_nics({});
    bridge->refreshNics();
    wait_for_fetches();
    EXPECT_EQ(rec.names, Names{});
    EXPECT_EQ(bridge->nicNames().toStringList().size(), 2);
}

TEST_F(RemoteSettingsBridgeTest, BridgesDeletedDuringASlowFetchNeverReceiveItsResult) {
    auto first = make("{}");  // fills the cache, so the bridges below do not enumerate themselves
    first.reset();
    // Held only after the cache is filled: a bridge that enumerated in its constructor would block
    // this very thread, and the release below would not be reached.
    hold();
    std::atomic<int> delivered{0};
    for (int i = 0; i < 50; ++i) {
        auto* bridge = new RemoteSettingsBridge(Json::object());
        // Connected without a context object, so the slot would run in whichever thread emits; the
        // counter is atomic for that reason.
        QObject::connect(bridge, &RemoteSettingsBridge::_nicListChanged, [&] { ++delivered; });
        bridge->stop();
        bridge->deleteLater();
    }
    // Deletes the 50 bridges now, while their fetches are still blocked in the source.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(qml_shell::NicFetcher::live_count(), 50);  // still running, none destroyed
    release();
    wait_for_fetches();
    EXPECT_EQ(delivered.load(), 0);
}

// Without an event loop to run their deletion (a test, the program at quit), fetchers that finished
// and one still running are deleted when the application shuts them down.
TEST_F(RemoteSettingsBridgeTest, FetchersNoEventLoopDeletedGoAtShutDown) {
    // Waits without running events, so nothing is deleted on the way.
    const auto wait_plain = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        // Asked once more, so that running out of time is reported as false.
        return done();
    };
    auto bridge = make("{}");
    const int before = [&] {
        std::lock_guard lock(mutex);
        return calls;
    }();
    bridge->refreshNics();
    // The guarded pointer turns null when the fetcher is deleted, which is how the end of the test
    // can tell.
    QPointer<qml_shell::NicFetcher> finished = bridge->_fetcher();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(wait_plain([&] { return finished->isFinished(); }));
    // From here on a new fetch blocks, while the one above is already finished but not deleted.
    // That gives one fetcher of both kinds for the shutdown.
    hold();
    auto other = std::make_unique<RemoteSettingsBridge>(parse_json("{}"));  // its fetch is held
    ASSERT_TRUE(wait_plain([&] {
        std::lock_guard lock(mutex);
        // One call for the refresh and one for the fetch of the second bridge; its constructor
        // takes the list from the cache and adds none.
        return calls == before + 2;
    }));
    EXPECT_EQ(qml_shell::NicFetcher::live_count(), 2);
    // The release has to come from another thread, because the shutdown blocks this one while it
    // waits for the running fetch.
    std::thread releasing([this] {
        std::this_thread::sleep_for(100ms);
        release();
    });
    qml_shell::NicFetcher::shut_down_all(20000);
    // Joined before the checks, as the thread uses the fixture.
    releasing.join();
    EXPECT_EQ(qml_shell::NicFetcher::live_count(), 0);
    EXPECT_FALSE(finished);
}

// ---- diagnostics ---------------------------------------------------------------------------------

TEST_F(RemoteSettingsBridgeTest, TheLinesCombineTheServersStateWithThePagesValues) {
    struct Case {
        const char* cfg;
        const char* diagnostics;  // nullptr: no supplier
        const char* status;
        const char* summary;
    };
    // The page's switch decides first: off reads "disabled" even if the server runs, and on reads
    // "listening" or "starting…" by the running flag. An empty host or a port of 0 falls back to
    // the section's values. A reported video_fps replaces that of the preset, cut to a whole
    // number: 12.7 gives 12. A null result counts as an empty record, while no supplier at all
    // gives the unavailable texts.
    const Case cases[] = {
        {R"({"enabled": true, "name": "FOH", "password": "x"})",
         R"({"running": true, "client_count": 2, "bind_host": "0.0.0.0", "control_port": 43992})",
         "Status: listening as 'FOH' on 0.0.0.0:43992",
         "Clients: 2/4 | Auth: on | Video: Mid (Q:78% W:960 FPS:25)"},
        {R"({"enabled": false, "name": "FOH"})", R"({"running": true, "video_fps": 12.7})",
         "Status: disabled as 'FOH' on 0.0.0.0:43992",
         "Clients: 0/4 | Auth: off | Video: Mid (Q:78% W:960 FPS:12)"},
        {R"({"enabled": true, "video_preset": "low", "max_clients": 8})", R"({"running": false})",
         "Status: starting… as 'Spotwright Server' on 0.0.0.0:43992",
         "Clients: 0/8 | Auth: off | Video: Low (Q:60% W:640 FPS:30)"},
        {R"({"enabled": true, "bind_host": "10.0.0.5", "control_port": 5000})",
         R"({"running": true, "bind_host": "", "control_port": 0, "client_count": "3"})",
         "Status: listening as 'Spotwright Server' on 10.0.0.5:5000",
         "Clients: 3/4 | Auth: off | Video: Mid (Q:78% W:960 FPS:25)"},
        {R"({"enabled": true})", "null", "Status: starting… as 'Spotwright Server' on 0.0.0.0:43992",
         "Clients: 0/4 | Auth: off | Video: Mid (Q:78% W:960 FPS:25)"},
        {R"({"enabled": true})", nullptr, "Status: unavailable", "Clients: -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        test::LogCapture log(core::log::Level::Warning);
        RemoteSettingsBridge::DiagnosticsSupplier supplier;
        if (c.diagnostics) supplier = [text = std::string(c.diagnostics)] { return parse_json(text); };
        // The texts are read straight after construction, so the constructor has to query the
        // supplier itself and not wait for the first tick.
        RemoteSettingsBridge bridge(parse_json(c.cfg), supplier);
        EXPECT_EQ(bridge.statusText().toStdString(), c.status);
        EXPECT_EQ(bridge.summaryText().toStdString(), c.summary);
        // None of these inputs counts as a failure, not even the count given as the string "3" or
        // the null result.
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(RemoteSettingsBridgeTest, AFailingSupplierWarnsOnEveryRefreshAndShowsTheBridgesOwnValues) {
    test::LogCapture log(core::log::Level::Warning);
    int call = 0;
    auto bridge = make(R"({"enabled": true})", [&]() -> Json {
        // Odd calls throw and even calls return a number. Construction is call 1, so the two
        // refreshes below are a wrong result and then another throw, three warnings in all.
        if (++call % 2) throw std::runtime_error("server gone");
        return Json(7);  // not a record
    });
    bridge->_refresh_diagnostics();
    EXPECT_EQ(
        log.count(
            "WARNING ui.qml_shell.bridge.remote_settings_bridge: Diagnostics supplier failed: server gone"),
        1);
    EXPECT_EQ(log.count("Diagnostics supplier failed: not a record: 7"), 1);
    bridge->_refresh_diagnostics();
    EXPECT_EQ(log.count("Diagnostics supplier failed"), 3);
    // After a failure the server counts as not running, and the line is made from the bridge's own
    // name and endpoint.
    EXPECT_EQ(bridge->statusText(), u"Status: starting… as 'Spotwright Server' on 0.0.0.0:43992"_qs);
    EXPECT_EQ(bridge->_model()->rowCount(), 0);
}

TEST_F(RemoteSettingsBridgeTest, AnUnconvertibleNumberPublishesNothingAndWarnsOncePerRun) {
    test::LogCapture log(core::log::Level::Warning);
    Json diagnostics = parse_json(
        R"({"running": true, "client_count": 1, "clients": [{"client_id": "a", "authenticated": true}]})");
    auto bridge = make(R"({"enabled": true})", [&] { return diagnostics; });
    const QString status = bridge->statusText();
    const QString summary = bridge->summaryText();
    SignalRecorder rec(*bridge);
    // A refresh is all or nothing. One unreadable number has to hold back the whole record, so
    // running and clients are changed along with it: if part of the record got through, the status
    // or the row count would show it.
    for (const char* key : {"client_count", "control_port", "video_fps"}) {
        SCOPED_TRACE(key);
        Json bad = diagnostics;
        bad[key] = "many";
        bad["running"] = false;
        bad["clients"] = Json(core::JsonArray{});
        // The supplier reads diagnostics by reference, so the swap makes it return the bad record,
        // and the second swap restores the good one.
        std::swap(bad, diagnostics);
        bridge->_refresh_diagnostics();
        bridge->_refresh_diagnostics();
        std::swap(bad, diagnostics);
        EXPECT_EQ(bridge->statusText(), status);
        EXPECT_EQ(bridge->summaryText(), summary);
        EXPECT_EQ(bridge->_model()->rowCount(), 1);
        bridge->_refresh_diagnostics();  // a good refresh ends the run of failures
    }
    EXPECT_EQ(rec.names, Names{});
    // Six refreshes failed, two for each key, but the second of each pair is silent and a good
    // refresh lies between the pairs, which leaves three warnings.
    EXPECT_EQ(log.count("is not a whole number"), 3);
}

TEST_F(RemoteSettingsBridgeTest, TheClientListResetsOnlyWhenARowChanges) {
    // Four entries give three rows: the string is skipped, while the empty tracker and the missing
    // fields of the last record are filled in as "-", "pending" and empty text.
    Json diagnostics = parse_json(R"({"running": true, "client_count": 3, "clients": [
        {"client_id": "c1", "tracker": "Lead", "authenticated": true, "operator": "Sam at FOH"},
        {"client_id": "c2", "authenticated": false}, "not a record", {"tracker": ""}]})");
    auto bridge = make(R"({"enabled": true})", [&] { return diagnostics; });
    ClientsModel& model = *bridge->_model();
    // Watches the model for the rest of the test and aborts if a change breaks the rules of Qt
    // item models.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rows()[0], (ClientRow{u"c1"_qs, u"Lead"_qs, u"ok"_qs, u"Sam at FOH"_qs}));
    EXPECT_EQ(model.rows()[1], (ClientRow{u"c2"_qs, u"-"_qs, u"pending"_qs, u""_qs}));
    EXPECT_EQ(model.rows()[2], (ClientRow{u""_qs, u"-"_qs, u"pending"_qs, u""_qs}));
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole + 3).toString(), u"Sam at FOH"_qs) << "the operator";
    EXPECT_EQ(model.roleNames().value(Qt::UserRole + 2), QByteArray("auth"));
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole + 1).toString(), u"Lead"_qs);
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(model.index(5, 0), Qt::UserRole).isValid());

    SignalRecorder rec(*bridge);
    // The same diagnostics again must not reset the model, since a reset makes views drop their
    // state, such as the current item.
    bridge->_refresh_diagnostics();
    EXPECT_EQ(rec.names, Names{});
    diagnostics["clients"].as_array()[1]["authenticated"] = true;
    bridge->_refresh_diagnostics();
    // No text signal comes with the reset, because the client count and the server's state are the
    // same as before.
    EXPECT_EQ(rec.names, Names{"reset"});
    EXPECT_EQ(model.rows()[1].auth, u"ok"_qs);
    // A clients entry that is not a list empties the rows, unlike an unreadable number, which
    // keeps the old ones.
    diagnostics["clients"] = "not a list";
    bridge->_refresh_diagnostics();
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
