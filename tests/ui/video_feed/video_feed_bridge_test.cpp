// The video feed page's bridge against a recording feed manager port: what it asks of the manager
// while zones are loaded, left, added, deleted, saved and cancelled; the dialogs of zone editing;
// the preview routing; and the faults it must not have.
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStringListModel>
#include <QThread>
#include <atomic>

#include "support/log_capture.h"
#include "ui/qml_shell/models/ndi_sources_model.h"
#include "ui/qml_shell/models/ptz_presets_model.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "video/ndi/ndi_discovery.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {

struct VideoFeedBridgeTestPeer {
    static bool& loading(VideoFeedBridge& b) { return b._loading; }
    static QThread*& discover_thread(VideoFeedBridge& b) { return b._ndi->_discover_thread; }
    static QString& signature(VideoFeedBridge& b) { return b._last_preview_signature; }
};

namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using core::parse_json;
using Calls = std::vector<std::string>;
using Peer = VideoFeedBridgeTestPeer;
using test::IdleReceiver;
using test::RecordingPort;

Json ndi_zone(const char* id, const char* name) {
    return JsonObject{
        {"id", id},
        {"name", name},
        {"video_feed",
         parse_json(R"j({"protocol": "ndi", "ndi": {"source_name": "PC (Cam)", "stream_name": "Cam"}})j")}};
}

Json rtsp_zone(const char* id, const char* name, const char* password = "") {
    Json feed = parse_json(
        R"({"protocol": "rtsp", "rtsp": {"host": "10.0.0.5", "port": "554", "username": "admin"}})");
    feed["rtsp"]["password"] = password;
    return JsonObject{{"id", id}, {"name", name}, {"video_feed", feed}};
}

// A bridge with its port; the port's log starts empty.
struct Page {
    RecordingPort port;
    VideoFeedBridge bridge;
    explicit Page(const Json& zones = JsonArray{}) {
        bridge.set_manager(&port);
        bridge.load_zones(zones);
        port.take();
    }
    std::vector<QString> names() const {
        std::vector<QString> out;
        for (const Json& z : bridge.zones().as_array())
            out.push_back(QString::fromStdString(z.at("name").as_string()));
        return out;
    }
};

TEST(VideoFeedBridge, EveryPropertyReadsItsInitialValue) {
    VideoFeedBridge bridge;
    const std::map<std::string, QVariant> expected = {
        {"currentZoneIndex", -1},
        {"hasZones", false},
        {"canDeleteZone", false},
        {"protocol", "ndi"},
        {"currentNdiClientIndex", -1},
        {"currentNdiStreamIndex", -1},
        {"ndiSearching", false},
        {"currentNdiBandwidthIndex", 0},
        {"rtspHost", ""},
        {"rtspPort", "554"},
        {"rtspUser", ""},
        {"rtspPassword", ""},
        {"rtspStream", ""},
        {"rtspTransport", "auto"},
        {"ndiInstalled", video::ndi::ndi_is_available()},
        {"rtspLowLatency", true},
        {"rtspConnected", false},
        {"srtConnected", false},
        {"srtMode", "caller"},
        {"srtHost", ""},
        {"srtPort", "9000"},
        {"srtPassphrase", ""},
        {"currentDeviceIndex", -1},
        {"flipH", false},
        {"flipV", false},
        {"activeSection", "video"},
        {"ptzHost", ""},
        {"ptzPort", 0},
        {"ptzUser", ""},
        {"ptzPassword", ""},
        {"ptzStatus", ""},
        {"ptzConnected", false},
        {"ptzAnswering", true},
        {"currentPtzPresetIndex", -1},
        {"ptzPresetName", ""},
        {"ptzSpeed", 0.5},
        {"previewOverlayText", "Add a feed to configure a video source."},
        {"statusText", ""},
        {"errorText", ""},
        {"sourceErrorText", ""},
        {"ptzErrorText", ""},
        {"hasChanges", false},
    };
    const std::map<std::string, QObject*> models = {{"zonesModel", bridge.zone_names_model()},
                                                    {"ndiSourcesModel", bridge.ndi().model()},
                                                    {"ptzPresetsModel", bridge.ptz().presets_model()}};
    const QMetaObject* meta = bridge.metaObject();
    int seen = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const std::string name = p.name();
        SCOPED_TRACE(name);
        EXPECT_FALSE(p.isWritable());
        const QVariant value = p.read(&bridge);
        if (auto m = models.find(name); m != models.end()) {
            EXPECT_TRUE(p.isConstant());
            EXPECT_EQ(value.value<QObject*>(), m->second);
        } else if (auto e = expected.find(name); e != expected.end()) {
            EXPECT_TRUE(p.hasNotifySignal());
            EXPECT_EQ(value.toString(), e->second.toString());
        } else {
            // The list properties start empty.
            EXPECT_TRUE(value.toList().isEmpty()) << value.toString().toStdString();
        }
        ++seen;
    }
    // zoneTabs, ndiClients, ndiStreams, deviceNames and ptzPresetNames are the list properties.
    EXPECT_EQ(seen, static_cast<int>(expected.size() + models.size()) + 5);
}

TEST(VideoFeedBridgeManager, LoadingPrunesPreviewsTheFirstZoneAndWarmsReadyOnes) {
    IdleReceiver n;
    RecordingPort port;
    port.receivers["N"] = &n;
    VideoFeedBridge bridge;
    bridge.set_manager(&port);
    const Json zones = JsonArray{ndi_zone("N", "Stage"), rtsp_zone("R", "Wide")};
    bridge.load_zones(zones);
    EXPECT_EQ(port.take(), (Calls{"prune_zones [N,R]", "reset_removed_zones", "begin_edit N dialog",
                                  "preview_draft N dialog", "attach N dialog", "attach N feed_setup"}));
    EXPECT_EQ(bridge.previewOverlayText(), "Connecting to preview the feed.");

    // An unchanged draft previews once.
    bridge.resume_preview();
    EXPECT_EQ(port.take(), Calls{});

    bridge.load_zones(JsonArray{});
    EXPECT_EQ(port.take(), (Calls{"detach N feed_setup", "cancel_edit N dialog", "detach N dialog",
                                  "prune_zones []", "reset_removed_zones"}));
    EXPECT_EQ(bridge.currentZoneIndex(), -1);
    EXPECT_EQ(bridge.previewOverlayText(), "Add a feed to configure a video source.");
}

TEST(VideoFeedBridgeManager, NothingIsPreviewedWhileAZoneLoads) {
    Page page(JsonArray{ndi_zone("N", "Stage")});
    Peer::signature(page.bridge).clear();
    page.bridge.release_runtime();
    page.port.take();
    QSignalSpy preview(&page.bridge, &VideoFeedBridge::_previewChanged);
    Peer::loading(page.bridge) = true;
    page.bridge.resume_preview();
    EXPECT_EQ(page.port.take(), Calls{});  // N stays warm; no edit session begins
    EXPECT_EQ(preview.count(), 0);
    Peer::loading(page.bridge) = false;
    page.bridge.resume_preview();
    EXPECT_EQ(page.port.take(), (Calls{"begin_edit N dialog", "preview_draft N dialog", "detach N dialog"}));
}

TEST(VideoFeedBridgeManager, LeavingAZoneCommitsAConnectedStreamAndKeepsANdiZoneWarm) {
    IdleReceiver r, n;
    Page page;
    page.port.receivers = {{"R", &r}, {"N", &n}};
    page.bridge.load_zones(JsonArray{rtsp_zone("R", "Wide"), ndi_zone("N", "Stage")});
    page.port.take();

    page.bridge.switchZone(1);
    EXPECT_EQ(page.port.take(), (Calls{"attach R feed_setup", "commit_edit R dialog", "detach R dialog",
                                       "begin_edit N dialog", "preview_draft N dialog", "attach N dialog"}));
    // The committed draft is the preview variant, connected.
    EXPECT_EQ(page.port.last_commit.at("rtsp").at("enabled"), Json(true));

    page.bridge.switchZone(0);
    // N is warm already; it is committed as previewed, R comes back from the pool's side.
    EXPECT_EQ(page.port.take(), (Calls{"commit_edit N dialog", "detach N dialog", "begin_edit R dialog",
                                       "preview_draft R dialog", "attach R dialog"}));
    page.bridge.switchZone(0);
    page.bridge.switchZone(-1);
    page.bridge.switchZone(2);
    EXPECT_EQ(page.port.take(), Calls{});
}

TEST(VideoFeedBridgeManager, AddDeleteAndCancelReleaseWhatThePageHeld) {
    IdleReceiver n;
    Page page;
    page.port.receivers = {{"N", &n}};
    page.bridge.load_zones(JsonArray{ndi_zone("N", "Stage"), rtsp_zone("R", "Wide")});
    page.port.take();

    page.bridge.addZone();
    page.bridge.handleInputConfirmed("Side");  // leaves the previewed NDI zone parked
    EXPECT_EQ(page.port.take(), (Calls{"commit_edit N dialog", "detach N dialog"}));

    page.bridge.switchZone(1);  // the RTSP zone, connected as stored
    page.port.take();
    page.bridge.deleteCurrentZone();
    page.bridge.handleConfirmAccepted();
    // R was never warm; its session ends; the new zone at its place has nothing to preview.
    EXPECT_EQ(page.port.take(), (Calls{"cancel_edit R dialog", "detach R dialog"}));

    page.bridge.cancel();
    const Calls calls = page.port.take();
    const std::string zone_id = page.bridge.zones().at(1).at("id").as_string();
    EXPECT_EQ(calls, (Calls{"cancel_edit " + zone_id + " dialog", "detach " + zone_id + " dialog",
                            "detach N feed_setup"}));
}

// Apply has something to store only after an edit: a source changed (and not changed back), a zone
// renamed; once saved, nothing again.
TEST(VideoFeedBridgeManager, ThePageHasChangesOnlyFromAnEditToItsSave) {
    Page page(JsonArray{ndi_zone("A", "Stage"), ndi_zone("B", "Wide")});
    QSignalSpy told(&page.bridge, &VideoFeedBridge::_hasChangesChanged);
    EXPECT_FALSE(page.bridge.hasChanges()) << "as loaded";
    page.bridge.setFlipH(true);
    EXPECT_TRUE(page.bridge.hasChanges());
    EXPECT_GE(told.count(), 1);
    page.bridge.setFlipH(false);
    EXPECT_FALSE(page.bridge.hasChanges()) << "changed back";
    ASSERT_TRUE(page.bridge._do_rename_zone(u"Downstage"_qs));
    EXPECT_TRUE(page.bridge.hasChanges()) << "a zone renamed";
    ASSERT_TRUE(page.bridge.save());
    EXPECT_FALSE(page.bridge.hasChanges()) << "saved";
}

TEST(VideoFeedBridgeManager, ReleasingTwiceMakesTheSameCallsTwice) {
    Page page(JsonArray{ndi_zone("N", "Stage")});
    page.bridge.release_runtime();
    page.bridge.release_runtime();
    EXPECT_EQ(page.port.take(),
              (Calls{"cancel_edit N dialog", "detach N dialog", "cancel_edit N dialog", "detach N dialog"}));
}

TEST(VideoFeedBridgeManager, SaveCommitsThenEmitsThenEmptiesThePool) {
    Page page(JsonArray{ndi_zone("N", "Stage"), ndi_zone("M", "Side")});
    Calls at_emit;
    Json saved;
    QObject::connect(&page.bridge, &VideoFeedBridge::zones_saved, [&](const Json& zones) {
        at_emit = page.port.calls;
        saved = zones;
    });
    EXPECT_TRUE(page.bridge.save());
    EXPECT_EQ(at_emit, (Calls{"commit_edit N dialog", "detach N dialog"}));
    EXPECT_EQ(saved.as_array().size(), 2u);
    EXPECT_EQ(saved.at(0).at("video_feed"), page.bridge.zones().at(0).at("video_feed"));
    EXPECT_EQ(saved.at(0).at("video_feed").at("protocol"), Json("ndi"));
    const Calls all = page.port.take();
    EXPECT_EQ(Calls(all.begin() + 2, all.end()).size(), 2u);  // both warm zones detached
}

TEST(VideoFeedBridgeManager, ASaveThatDoesNotValidateTouchesNothing) {
    Page page(JsonArray{ndi_zone("N", "Stage")});
    page.bridge.setProtocol(" RTSP ");
    page.port.take();
    QSignalSpy saved(&page.bridge, &VideoFeedBridge::zones_saved);
    EXPECT_FALSE(page.bridge.save());
    EXPECT_EQ(page.bridge.sourceErrorText(), "Enter the camera IP address.");
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(page.port.take(), Calls{});

    Page empty;
    QSignalSpy empty_saved(&empty.bridge, &VideoFeedBridge::zones_saved);
    EXPECT_TRUE(empty.bridge.save());
    ASSERT_EQ(empty_saved.count(), 1);
    EXPECT_EQ(empty.port.take(), Calls{});
}

TEST(VideoFeedBridgeDialogs, AddingRefusesBlankAndDuplicateNamesAndKeepsTheInputOpen) {
    Page page(JsonArray{ndi_zone("A", "Feed 1"), ndi_zone("B", "Stage")});
    QSignalSpy inputs(&page.bridge, &VideoFeedBridge::inputRequested);
    QSignalSpy alerts(&page.bridge, &VideoFeedBridge::alertRequested);
    page.bridge.addZone();
    ASSERT_EQ(inputs.count(), 1);
    // The suggestion is the field's value too, so Enter takes it.
    EXPECT_EQ(inputs[0], (QVariantList{"New Feed", "Feed name", "Feed 3", "Feed 3"}));

    struct Answer {
        const char* text;
        bool accepted;
        const char* alert;
    };
    const Answer answers[] = {
        {"   ", false, "Invalid Feed Name"}, {" stage ", false, "Duplicate Feed"}, {" Feed 3 ", true, ""}};
    for (const Answer& a : answers) {
        alerts.clear();
        EXPECT_EQ(page.bridge.handleInputConfirmed(a.text), a.accepted) << a.text;
        EXPECT_EQ(alerts.isEmpty() ? QString() : alerts[0][0].toString(), QString(a.alert));
    }
    EXPECT_EQ(page.names(), (std::vector<QString>{"Feed 1", "Stage", "Feed 3"}));
    const Json& added = page.bridge.zones().at(2);
    EXPECT_EQ(added.as_object().keys(),
              (std::vector<std::string>{"id", "name", "video_feed", "calibration"}));
    EXPECT_TRUE(QRegularExpression("^zone_[0-9a-f]{8}$")
                    .match(QString::fromStdString(added.at("id").as_string()))
                    .hasMatch());
    EXPECT_EQ(page.bridge.currentZoneIndex(), 2);
    // The dialog closed: a second answer runs nothing.
    EXPECT_TRUE(page.bridge.handleInputConfirmed("Feed 4"));
    EXPECT_EQ(page.bridge.zones().as_array().size(), 3u);
}

// The suggestion is a name no zone has; the new feed is NDI where the runtime is installed, else an
// RTSP camera on the automatic transport, as the page shows it.
TEST(VideoFeedBridgeDialogs, ANewFeedTakesAFreeNameAndASourceThisMachineCanReceive) {
    for (const bool ndi : {true, false}) {
        SCOPED_TRACE(ndi ? "with the NDI runtime" : "without it");
        RecordingPort port;
        VideoFeedBridge bridge(nullptr, {.ptz_backend_factory = {},
                                         .ndi_is_available = [ndi] { return ndi; },
                                         .discover_ndi_sources = {},
                                         .local_video_is_available = {},
                                         .list_local_video_devices = {},
                                         .camera_permission = {},
                                         .monotonic_clock = {}});
        bridge.set_manager(&port);
        bridge.load_zones(JsonArray{ndi_zone("A", "Feed 1"), ndi_zone("B", "feed 3")});
        QSignalSpy inputs(&bridge, &VideoFeedBridge::inputRequested);
        bridge.addZone();
        ASSERT_EQ(inputs.count(), 1);
        EXPECT_EQ(inputs[0][3].toString(), "Feed 4") << "Feed 3 is taken, whatever its case";
        ASSERT_TRUE(bridge.handleInputConfirmed(inputs[0][3].toString()));
        EXPECT_EQ(bridge.ndiInstalled(), ndi);
        EXPECT_EQ(bridge.protocol(), ndi ? "ndi" : "rtsp");
        EXPECT_EQ(bridge.rtspTransport(), "auto");
        // Without the runtime an NDI source shows nothing, and the preview says why.
        bridge.setProtocol("ndi");
        EXPECT_EQ(bridge.previewOverlayText() ==
                      "NDI is not installed on this computer: choose another kind of source.",
                  !ndi);
    }
}

TEST(VideoFeedBridgeDialogs, RenamingExcludesTheZoneItself) {
    Page page(JsonArray{ndi_zone("A", "Stage"), ndi_zone("B", "Side")});
    QSignalSpy inputs(&page.bridge, &VideoFeedBridge::inputRequested);
    page.bridge.renameCurrentZone();
    EXPECT_EQ(inputs[0], (QVariantList{"Rename Feed", "Feed name", "", "Stage"}));
    EXPECT_FALSE(page.bridge.handleInputConfirmed("SIDE"));
    EXPECT_TRUE(page.bridge.handleInputConfirmed("STAGE"));
    EXPECT_EQ(page.names(), (std::vector<QString>{"STAGE", "Side"}));
}

TEST(VideoFeedBridgeDialogs, DeletingTheMiddleZoneMakesTheNextCurrentAndASecondAcceptDoesNothing) {
    Page page(JsonArray{ndi_zone("A", "One"), ndi_zone("B", "Two"), ndi_zone("C", "Three")});
    page.bridge.switchZone(1);
    QSignalSpy confirms(&page.bridge, &VideoFeedBridge::confirmRequested);
    page.bridge.deleteCurrentZone();
    ASSERT_EQ(confirms.count(), 1);
    EXPECT_EQ(confirms[0][2], "Delete");
    EXPECT_EQ(confirms[0][3], "danger");
    page.bridge.handleConfirmAccepted();
    page.bridge.handleConfirmAccepted();
    EXPECT_EQ(page.names(), (std::vector<QString>{"One", "Three"}));
    EXPECT_EQ(page.bridge.currentZoneIndex(), 1);
}

TEST(VideoFeedBridgeFaults, TheDeleteAnswerFindsItsZoneById) {
    Page page(JsonArray{ndi_zone("A", "One"), ndi_zone("B", "Two")});
    page.bridge.switchZone(1);
    page.bridge.deleteCurrentZone();
    // The list is reloaded while the question is open: B now sits first.
    page.bridge.load_zones(JsonArray{ndi_zone("B", "Two"), ndi_zone("C", "Three")});
    page.bridge.handleConfirmAccepted();
    EXPECT_EQ(page.names(), (std::vector<QString>{"Three"}));

    page.bridge.deleteCurrentZone();
    page.bridge.load_zones(JsonArray{ndi_zone("D", "Four")});
    page.bridge.handleConfirmAccepted();
    EXPECT_EQ(page.names(), (std::vector<QString>{"Four"}));
}

TEST(VideoFeedBridgeFaults, ADeletedZoneIsRemovedFromTheManagerOnlyOnceSaved) {
    Page page(JsonArray{ndi_zone("A", "One"), ndi_zone("B", "Two")});
    page.bridge.deleteCurrentZone();
    page.bridge.handleConfirmAccepted();
    page.bridge.cancel();
    Calls calls = page.port.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "zone_removed A"), 0);

    page.bridge.load_zones(JsonArray{ndi_zone("A", "One"), ndi_zone("B", "Two")});
    page.bridge.deleteCurrentZone();
    page.bridge.handleConfirmAccepted();
    Calls at_emit;
    QObject::connect(&page.bridge, &VideoFeedBridge::zones_saved, [&] { at_emit = page.port.calls; });
    page.port.take();
    ASSERT_TRUE(page.bridge.save());
    calls = page.port.take();
    EXPECT_EQ(std::count(at_emit.begin(), at_emit.end(), "zone_removed A"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "zone_removed A"), 1);
}

TEST(VideoFeedBridgeFaults, ACloseStoresAnIncompleteNewZoneAndARename) {
    RecordingPort port;
    QmlVideoFeedHost host;
    host.set_feed_manager(&port);
    host.set_zones(JsonArray{ndi_zone("A", "Stage"), ndi_zone("B", "Side")});
    VideoFeedBridge& b = *host.bridge();
    b.renameCurrentZone();
    b.handleInputConfirmed("Main");
    b.switchZone(1);
    b.deleteCurrentZone();
    b.handleConfirmAccepted();
    b.addZone();
    b.handleInputConfirmed("New");  // no source chosen: Save refuses it
    std::vector<Json> saved;
    QObject::connect(&host, &QmlVideoFeedHost::zones_saved, [&](const Json& z) { saved.push_back(z); });
    port.take();
    host.save_on_close();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].as_array().size(), 2u);
    EXPECT_EQ(saved[0].at(0).at("name"), Json("Main"));
    EXPECT_EQ(saved[0].at(1).at("name"), Json("New"));
    EXPECT_EQ(saved[0].at(1).at("video_feed").at("protocol"), Json("ndi"));
    const Calls calls = port.take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "zone_removed B"), calls.end());
}

TEST(VideoFeedBridgeFaults, AStaleStartupFailureChangesNothing) {
    IdleReceiver first, second;
    Page page;
    page.port.receivers = {{"R1", &first}, {"R2", &second}};
    page.bridge.load_zones(JsonArray{rtsp_zone("R1", "One"), rtsp_zone("R2", "Two")});
    emit first.runtime_event(
        JsonObject{{"kind", "startup_failed"},
                   {"message", "RTSP connection was refused: no camera service on that port."}});
    page.bridge.switchZone(1);
    test::deliver_queued();
    EXPECT_TRUE(page.bridge.rtspConnected());
    EXPECT_EQ(page.bridge.sourceErrorText(), "");

    const char* refused = "RTSP connection was refused: no camera service on that port.";
    emit second.runtime_event(JsonObject{{"kind", "startup_failed"}, {"message", refused}});
    test::deliver_queued();
    EXPECT_TRUE(page.bridge.rtspConnected());
    EXPECT_EQ(page.bridge.sourceErrorText(),
              QString::fromUtf8(refused) + "\nAddress tried: rtsp://admin:***@10.0.0.5:554");
}

TEST(VideoFeedBridgeFaults, NoLogLineOrShownTextHoldsASecret) {
    test::LogCapture log;
    IdleReceiver r;
    Page page;
    page.port.receivers = {{"R", &r}};
    page.bridge.load_zones(JsonArray{rtsp_zone("R", "Wide", "s3cret")});
    emit r.status_changed("Could not open rtsp://admin:s3cret@10.0.0.5:554: 401 Unauthorized");
    emit r.runtime_event(
        JsonObject{{"kind", "reconnect_failed"}, {"message", "srt://h:1?passphrase=s3cret timed out"}});
    test::deliver_queued();
    EXPECT_TRUE(page.bridge.sourceErrorText().startsWith("RTSP "));
    EXPECT_FALSE(page.bridge.sourceErrorText().contains("s3cret"));
    EXPECT_FALSE(log.lines().empty());
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    // The record keeps the password: the receivers connect with it.
    EXPECT_EQ(page.bridge.flush_zones().at(0).at("video_feed").at("rtsp").at("password"), Json("s3cret"));
}

// A discovery that does not react to the interruption request until it is let go.
class StuckDiscovery : public QThread {
public:
    std::atomic<bool> go{false};
    void run() override {
        while (!go.load()) msleep(5);
    }
};

TEST(VideoFeedBridgeFaults, ShutdownDoesNotWaitForeverForADiscovery) {
    auto* bridge = new VideoFeedBridge;
    auto* thread = new StuckDiscovery;
    thread->setParent(bridge);
    QPointer<QThread> watch(thread);
    Peer::discover_thread(*bridge) = thread;
    thread->start();
    bridge->release_all();
    EXPECT_TRUE(thread->isRunning());
    EXPECT_EQ(thread->parent(), nullptr);
    delete bridge;  // the running thread is no longer its child
    thread->go = true;
    ASSERT_TRUE(thread->wait(5000));
    for (int i = 0; i < 50 && watch; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(watch.isNull());
}

TEST(VideoFeedHost, ShutsDownOnceAlsoWhenTheReleaseFails) {
    RecordingPort port;
    QmlVideoFeedHost host;
    host.set_feed_manager(&port);
    host.set_zones(JsonArray{ndi_zone("N", "Stage")});
    port.fail_on = "detach";
    EXPECT_THROW(host.shutdown(), std::runtime_error);
    port.take();
    host.shutdown();
    EXPECT_EQ(port.take(), Calls{});
    EXPECT_TRUE(host.is_shut_down());
    // The other forwards still reach the page.
    port.fail_on.clear();
    host.set_zones(JsonArray{});
    EXPECT_EQ(host.get_zones(), Json(JsonArray{}));
}

TEST(VideoFeedHost, ReEmitsTheBridgesResultsInsideItsEmission) {
    QmlVideoFeedHost host;
    host.set_zones(JsonArray{ndi_zone("N", "Stage")});
    bool bridge_went_on = false;
    QObject::connect(host.bridge(), &VideoFeedBridge::zones_saved, [&] { bridge_went_on = true; });
    bool seen_before = true;
    QObject::connect(&host, &QmlVideoFeedHost::zones_saved, [&] { seen_before = bridge_went_on; });
    QSignalSpy cancelled(&host, &QmlVideoFeedHost::cancelled);
    host.bridge()->save();
    EXPECT_FALSE(seen_before);
    host.bridge()->cancel();
    EXPECT_EQ(cancelled.count(), 1);
    // get_zones hands out a copy with the drafts written back once the operator edited them; an
    // untouched zone keeps its stored record.
    EXPECT_EQ(host.get_zones().at(0).at("video_feed"), ndi_zone("N", "Stage").at("video_feed"));
    host.bridge()->setFlipH(true);
    Json zones = host.get_zones();
    EXPECT_EQ(zones.at(0).at("video_feed").as_object().size(), 8u);
}

TEST(VideoFeedModels, PassTheModelTesterThroughResets) {
    NdiSourcesModel ndi;
    QAbstractItemModelTester ndi_tester(&ndi, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ndi.reset_sources({{"B (x)", "b", "x", ""},
                       {"A (beta)", "A", "beta", ""},
                       {"A (Alpha)", "A", "Alpha", ""},
                       {"a (z)", "a", "z", ""},
                       {"solo", "", "solo", ""}});
    EXPECT_EQ(ndi.rowCount(), 5);
    EXPECT_EQ(ndi.rowCount(ndi.index(0)), 0);
    EXPECT_FALSE(ndi.data(ndi.index(0), Qt::DisplayRole).isValid());
    EXPECT_EQ(ndi.data(ndi.index(1), NdiSourcesModel::StreamNameRole), "beta");
    const QStringList clients = ndi.client_names();
    ASSERT_EQ(clients.size(), 3);
    EXPECT_EQ(clients[2], "b");
    const auto streams = ndi.streams_for_client(" A ");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].stream_name, "Alpha");
    EXPECT_TRUE(ndi.streams_for_client("B").empty());
    ndi.reset_sources({});
    EXPECT_EQ(ndi.rowCount(), 0);

    PtzPresetsModel presets;
    QAbstractItemModelTester presets_tester(&presets, QAbstractItemModelTester::FailureReportingMode::Fatal);
    presets.reset_presets({QVariantMap{{"token", " 7 "}, {"name", ""}}, QVariant("junk"),
                           QVariantMap{{"name", "x"}}, QVariantMap{{"token", "9"}, {"name", "Wide"}},
                           QVariantMap{{"token", "10"}, {"name", "Wide"}}});
    EXPECT_EQ(presets.names(), QStringList({"Preset 7", "Wide", "Wide"}));
    EXPECT_EQ(presets.token_at(1), "9");
    EXPECT_EQ(presets.token_at(3), "");
    EXPECT_EQ(presets.token_at(-1), "");
    presets.reset_presets({});
    EXPECT_EQ(presets.rowCount(), 0);

    Page page;
    QAbstractItemModelTester names_tester(page.bridge.zone_names_model(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    page.bridge.load_zones(JsonArray{ndi_zone("A", "One"), ndi_zone("B", "Two")});
    page.bridge.deleteCurrentZone();
    page.bridge.handleConfirmAccepted();
    EXPECT_EQ(page.bridge.zone_names_model()->stringList(), QStringList({"Two"}));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
