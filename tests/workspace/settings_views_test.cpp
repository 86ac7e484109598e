// The settings pages on the workspace: refresh from the project, the clean save when the settings
// close (order, conflicts, one save for the two remotes pages, a failing page), the close request's
// question, the network section save and the view switching.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/demo_project.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {

using workspace::ServerQmlWorkspace;
using workspace::ServerWorkspaceServices;
namespace {

using core::Json;
using core::JsonObject;
using core::parse_json;

// A control universe out of Art-Net's range: the network page reports a conflict.
// Two rows sending on one Art-Net universe: the network page reports a conflict.
constexpr const char* CONFLICTING_NETWORK = R"({"universes": [
    {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "local_universe": 1, "protocol_universe": 0},
    {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "local_universe": 2, "protocol_universe": 0}]})";
// Two fixtures of one name: the patch page reports a conflict.
constexpr const char* CONFLICTING_PATCH = R"({"fixtures": [
    {"fixture_id": 1, "name": "Spot", "fixture_type_id": "spot", "patch_universe": 1, "patch_channel": 1},
    {"fixture_id": 2, "name": "Spot", "fixture_type_id": "spot", "patch_universe": 1, "patch_channel": 9}]})";

// Which page's save reached the workspace, in order.
struct SaveOrder {
    explicit SaveOrder(ServerQmlWorkspace& w) {
        QObject::connect(w.shell, &QmlShellHost::networkSaved, [this] { pages.push_back("network"); });
        QObject::connect(w.shell, &QmlShellHost::patchSaved, [this] { pages.push_back("patch"); });
        QObject::connect(w.shell, &QmlShellHost::remoteSaved, [this] { pages.push_back("remote"); });
        QObject::connect(w.shell, &QmlShellHost::externalSaved, [this] { pages.push_back("external"); });
        QObject::connect(w.video_feed, &QmlVideoFeedHost::zones_saved, [this] { pages.push_back("video"); });
    }
    std::vector<std::string> pages;
};

void visit(test::RuntimeWorkspace& rig, std::initializer_list<const char*> pages) {
    for (const char* page : pages) {
        rig.workspace->settings_views().refresh_page(QString::fromLatin1(page));
        rig.peer().initialized_setup_pages().insert(QString::fromLatin1(page));
    }
}

// A workspace whose Open dialog picks the demo show, saved in the workspace's home folder.
struct DemoShowRig {
    DemoShowRig() {
        spotwright::test::demo_project().save(file);
        chosen = QString::fromStdString(file.string());
    }
    QString chosen;
    test::RuntimeWorkspace rig{[this](ServerWorkspaceServices& services) {
        services.dialogs.get_open_file_name = [this](const QString&, const QString&, const QString&) {
            return chosen;
        };
    }};
    std::filesystem::path file = rig.home.root() / "demo_show.spw";
};

TEST(SettingsViewsRefresh, PagesGetTheirRecordsFromTheProject) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    QSignalSpy refreshed(w.runtime_bridge(), &ServerRuntimeBridge::stateChanged);

    rig.workspace->settings_views().refresh_page(u"network"_qs);  // a new project has no network section
    EXPECT_EQ(w.shell->network_bridge()->property("hasConflicts").toBool(), false);
    EXPECT_EQ(w.project.get_section("network"), Json());
    w.shell->network_bridge()->save();
    EXPECT_EQ(w.project.get_section("show_mode"), parse_json(R"({"enabled": false, "mode": "standalone",
        "allowed_attrs": []})"));
    EXPECT_EQ(w.project.get_section("network").find("show_mode"), nullptr);

    w.project.set_section("network", parse_json(R"({"control_universe": 5, "control_protocol": "artnet"})"));
    rig.workspace->settings_views().refresh_page(u"dmx"_qs);
    EXPECT_EQ(w.shell->ext_bridge()->mapping_universe(), 5);
    EXPECT_EQ(w.shell->ext_bridge()->mapping_protocol(), u"artnet"_qs);
    EXPECT_EQ(w.shell->ext_bridge()->controller(), w.external_mappings_controller);
    rig.workspace->settings_views().refresh_page(u"midi"_qs);
    EXPECT_EQ(w.shell->ext_bridge()->mapping_universe(), 0);
    EXPECT_EQ(w.shell->ext_bridge()->mapping_protocol(), QString());

    const int before = refreshed.count();
    rig.workspace->settings_views().refresh_page(u"nonsense"_qs);
    EXPECT_EQ(refreshed.count(), before + 1);
}

TEST(SettingsViewsClose, CleanPagesSaveInTheFixedOrderAndTheRemotesPagesOnce) {
    test::RuntimeWorkspace rig;
    spotwright::test::LogCapture logs;
    SaveOrder order(*rig.workspace);
    visit(rig, {"video", "dmx", "network", "midi"});
    rig.workspace->settings_views().save_clean_pages();
    EXPECT_EQ(order.pages, (std::vector<std::string>{"network", "external", "video"}));
    EXPECT_EQ(logs.count("DEBUG ui.qml_shell.server_workspace: _save_clean_settings_pages: saving "
                         "['network', 'midi', 'dmx', 'video']"),
              1);

    rig.peer().initialized_setup_pages().clear();
    order.pages.clear();
    rig.workspace->settings_views().save_clean_pages();
    EXPECT_TRUE(order.pages.empty());
    EXPECT_EQ(logs.count("_save_clean_settings_pages: saving []"), 1);
}

TEST(SettingsViewsClose, ConflictingPagesAreSkippedAndAFailingPageDoesNotStopTheRest) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    spotwright::test::LogCapture logs;
    w.project.set_section("network", parse_json(CONFLICTING_NETWORK));
    w.project.set_section("patch", parse_json(CONFLICTING_PATCH));
    visit(rig, {"network", "patch", "remote", "video"});
    ASSERT_TRUE(w.shell->network_bridge()->hasConflicts());
    ASSERT_TRUE(w.shell->patch_bridge()->hasConflicts());
    rig.server->fail_security = true;  // the remote page's save fails in the sync it starts
    SaveOrder order(w);

    rig.workspace->settings_views().save_clean_pages();
    // The workspace's handler runs first and fails, so the remote save reaches no later receiver.
    EXPECT_EQ(order.pages, (std::vector<std::string>{"video"}));
    EXPECT_EQ(logs.count("DEBUG ui.qml_shell.server_workspace: _save_clean_settings_pages: failed on remote"),
              1);
    EXPECT_EQ(w.project.get_section("network"), parse_json(CONFLICTING_NETWORK));
}

TEST(SettingsViewsClose, TheCloseRequestNamesTheConflictingPages) {
    const QString tail =
        u" conflicts that were not saved.\n\nDiscard changes and close anyway, or stay to resolve them."_qs;
    struct Case {
        bool network, patch;
        QString body;
    };
    const Case CASES[] = {{true, false, u"Network has"_qs + tail},
                          {true, true, u"Network and Patch have"_qs + tail}};
    for (const Case& c : CASES) {
        test::RuntimeWorkspace rig;
        ServerQmlWorkspace& w = *rig.workspace;
        if (c.network) w.project.set_section("network", parse_json(CONFLICTING_NETWORK));
        if (c.patch) w.project.set_section("patch", parse_json(CONFLICTING_PATCH));
        // An edit on each conflicting page, which closing would drop.
        w.openNetwork();
        w.shell->network_bridge()->setControlUniverse(40001);
        w.openPatch();
        if (c.patch) w.shell->patch_bridge()->setPatch(1, u"1.017"_qs);
        QSignalSpy asked(w.runtime_bridge(), &ServerRuntimeBridge::confirmRequested);
        w.settings_views().request_close();
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked[0],
                  (QVariantList{u"Unresolved Conflicts"_qs, c.body, u"Discard and Close"_qs, u"danger"_qs}));
        EXPECT_EQ(w.workspace_bridge()->currentView(), u"setup"_qs);
        w.runtime_bridge()->handleConfirmAccepted();
        EXPECT_EQ(w.workspace_bridge()->currentView(), u"home"_qs);
        EXPECT_EQ(w.project.get_section("network"), parse_json(CONFLICTING_NETWORK));
    }
}

// A stored show whose pages hold conflicts of their own (two sACN rows sharing a sender at two
// priorities, two fixtures of one name): Setup and back at once, or after an edit taken back, asks
// nothing, since nothing would be lost, and stores nothing.
TEST(SettingsViewsClose, PagesWithTheStoredShowsConflictsButNoEditsCloseWithoutAQuestion) {
    const Json network = parse_json(R"({"universes": [
        {"name": "A", "enabled": true, "direction": "out", "protocol": "sacn", "mode": "multicast",
         "destination_ip": "", "local_universe": 1, "protocol_universe": 1, "amount": 1, "priority": 100},
        {"name": "B", "enabled": true, "direction": "out", "protocol": "sacn", "mode": "multicast",
         "destination_ip": "", "local_universe": 2, "protocol_universe": 2, "amount": 1, "priority": 120}]})");
    for (const bool edit_taken_back : {false, true}) {
        SCOPED_TRACE(edit_taken_back ? "an edit taken back" : "no edit");
        test::RuntimeWorkspace rig;
        ServerQmlWorkspace& w = *rig.workspace;
        w.project.set_section("network", network);
        w.project.set_section("patch", parse_json(CONFLICTING_PATCH));
        w.openNetwork();
        ASSERT_TRUE(w.shell->network_bridge()->hasConflicts()) << "the shared sender's priorities differ";
        w.openPatch();
        ASSERT_TRUE(w.shell->patch_bridge()->hasConflicts());
        if (edit_taken_back) {
            w.shell->network_bridge()->setUniverseField(1, u"priority"_qs, 90);
            w.shell->network_bridge()->setUniverseField(1, u"priority"_qs, 120);
            w.shell->patch_bridge()->setName(1, u"Spot 2"_qs);
            w.shell->patch_bridge()->setName(1, u"Spot"_qs);
        }
        QSignalSpy asked(w.runtime_bridge(), &ServerRuntimeBridge::confirmRequested);
        w.settings_views().request_close();
        EXPECT_EQ(asked.count(), 0) << "asked about edits there are none of";
        EXPECT_EQ(w.workspace_bridge()->currentView(), u"home"_qs);
        EXPECT_EQ(w.project.get_section("network"), network);
        EXPECT_EQ(w.project.get_section("patch"), parse_json(CONFLICTING_PATCH));
    }
}

TEST(SettingsViewsNetworkSave, SplitsTheShowModeOffAndKeepsItsEnabledFlag) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    rig.peer().show_mode_cfg() =
        parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})");

    rig.workspace->settings_views().on_network_saved(parse_json(R"({"nic_name": "eth0", "universes": [],
        "show_mode": {"enabled": false, "mode": "merge", "allowed_attrs": ["pan", "tilt"]}, "extra": 1})"));
    EXPECT_EQ(core::dump_json(w.project.get_section("network")),
              R"({"nic_name": "eth0", "universes": [], "extra": 1})");
    const Json merged = parse_json(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt"]})");
    EXPECT_EQ(rig.workspace->dmx_switches().show_mode(), merged);
    EXPECT_EQ(w.project.get_section("show_mode"), merged);

    rig.workspace->settings_views().on_network_saved(
        parse_json(R"({"nic_name": "eth1"})"));  // no show_mode on the page
    EXPECT_EQ(rig.workspace->dmx_switches().show_mode(),
              parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})"));
    EXPECT_EQ(rig.server->calls.back(), "stop");  // the remote runtime followed (remote is off)
}

TEST(SettingsViews, EnteringTheSettingsLoadsEachPageOncePerVisit) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    rig.workspace->settings_views().on_setup_page_changed({},
                                                          u"patch"_qs);  // not in the settings view: nothing
    EXPECT_TRUE(rig.workspace->settings_views().shown_pages().empty());

    w.openNetwork();
    EXPECT_EQ(rig.workspace->settings_views().shown_pages(), (std::set<QString>{u"network"_qs}));
    NetworkBridge* first = w.shell->network_bridge();
    w.openPatch();
    PatchBridge* patch = w.shell->patch_bridge();
    w.openNetwork();  // back to a visited page: its edits stay
    EXPECT_EQ(w.shell->network_bridge(), first);
    w.openPatch();
    EXPECT_EQ(w.shell->patch_bridge(), patch);
    EXPECT_EQ(rig.workspace->settings_views().shown_pages(), (std::set<QString>{u"network"_qs, u"patch"_qs}));

    w.goHome();
    // A new visit starts afresh: the page last shown, then the one asked for.
    w.openRemoteSettings();
    EXPECT_EQ(rig.workspace->settings_views().shown_pages(), (std::set<QString>{u"patch"_qs, u"remote"_qs}));
}

TEST(SettingsViews, ClosingCleanSettingsSavesAndGoesHomeWithoutAQuestion) {
    test::RuntimeWorkspace rig;
    ServerQmlWorkspace& w = *rig.workspace;
    SaveOrder order(w);
    QSignalSpy asked(w.runtime_bridge(), &ServerRuntimeBridge::confirmRequested);
    w.openVideoFeed();  // the view opens on the stored page (network), then shows the video page
    w.openMidiRemotes();
    w.settings_views().request_close();
    EXPECT_EQ(asked.count(), 0);
    EXPECT_EQ(order.pages, (std::vector<std::string>{"network", "external", "video"}));
    EXPECT_EQ(w.workspace_bridge()->currentView(), u"home"_qs);
}

// The project is marked changed only when its content changes: a visit to every settings page of a
// saved show and back home leaves it clean (entering the settings flushes the home page's sections,
// which adds only the page's defaults), a zone made on the way and a zone edited on the home canvas
// mark it.
TEST(SettingsViews, ASettingsVisitMarksTheProjectOnlyWhenSomethingChanged) {
    DemoShowRig demo;
    test::RuntimeWorkspace& rig = demo.rig;
    ServerQmlWorkspace& w = *rig.workspace;
    ASSERT_TRUE(w.fileOpen());
    ASSERT_FALSE(w.project.dirty());

    using Open = void (ServerQmlWorkspace::*)();
    const std::pair<const char*, Open> pages[] = {
        {"network", &ServerQmlWorkspace::openNetwork},       {"patch", &ServerQmlWorkspace::openPatch},
        {"remote", &ServerQmlWorkspace::openRemoteSettings}, {"video", &ServerQmlWorkspace::openVideoFeed},
        {"midi", &ServerQmlWorkspace::openMidiRemotes},      {"dmx", &ServerQmlWorkspace::openDmxRemotes}};
    for (const auto& [page, open] : pages) {
        (w.*open)();
        EXPECT_FALSE(w.project.dirty()) << page;
    }
    w.goHome();
    EXPECT_EQ(w.workspace_bridge()->currentView(), u"home"_qs);
    EXPECT_FALSE(w.project.dirty());
    EXPECT_FALSE(w.shell->app_state_bridge()->projectDirty());

    // A zone made on the video page is a change.
    w.openVideoFeed();
    VideoFeedBridge* video = w.video_feed->bridge();
    video->addZone();
    ASSERT_TRUE(video->handleInputConfirmed(u"Stage"_qs));
    w.settings_views().request_close();
    ASSERT_EQ(w.project.get_section("zones").as_array().size(), 1u);
    EXPECT_TRUE(w.project.dirty());

    // Saved with its zone, the show stays clean through another visit...
    ASSERT_TRUE(w.fileSave());
    w.openNetwork();
    w.openVideoFeed();
    w.goHome();
    EXPECT_FALSE(w.project.dirty());
    // ...until the zone is edited on the home canvas.
    const QString zone_id = QString::fromStdString(w.project.get_section("zones").at(0).at("id").as_string());
    rig.peer().canvas_bridge()->layout_bridge()->requestContextMenuAction(zone_id, u"flip_h"_qs);
    EXPECT_TRUE(w.project.dirty());
    EXPECT_TRUE(w.shell->app_state_bridge()->projectDirty());
}

// Done on a saved show whose sections are in an older, shorter form (the demo's network rows lack
// their flags, its show-mode attributes are out of order, its mappings have no bindings lists): the
// pages save their normalised form of each, which is no change, so the show stays clean and the
// project then holds the page's form. One edit on one page is a change and is stored.
TEST(SettingsViewsClose, DoneWithoutEditsKeepsAShowCleanAndAnEditMarksIt) {
    DemoShowRig demo;
    ServerQmlWorkspace& w = *demo.rig.workspace;
    const std::filesystem::path& file = demo.file;

    // Opens the show again, discarding the last case's edit.
    const auto reopen = [&w] {
        if (!w.fileOpen()) w.runtime_bridge()->handleChoiceAlternate();
        ASSERT_FALSE(w.project.dirty());
    };

    struct Case {
        const char* what;
        std::function<void()> edit;          // on the open settings pages; none: Done alone
        std::function<void()> check_stored;  // what the project holds after Done
    };
    const Case cases[] = {
        {"no edit", nullptr,
         [&] {
             const Json row = w.project.get_section("network").at("universes").at(0);
             EXPECT_EQ(row.at("enabled"), Json(false));  // the page's form is what the engine reads
             EXPECT_EQ(w.project.get_section("show_mode").at("allowed_attrs"),
                       parse_json(R"(["intensity", "pan", "tilt"])"));
         }},
        {"network row priority", [&] { w.shell->network_bridge()->setUniverseField(1, u"priority"_qs, 150); },
         [&] {
             EXPECT_EQ(w.project.get_section("network").at("universes").at(1).at("priority"), Json(150));
         }},
        {"show mode", [&] { w.shell->network_bridge()->setShowMode(u"standalone"_qs); },
         [&] { EXPECT_EQ(w.project.get_section("show_mode").at("mode"), Json("standalone")); }},
        {"dmx remotes", [&] { w.shell->ext_bridge()->setDmxEnabled(true); },
         [&] {
             EXPECT_EQ(w.project.get_section("external_mappings").at("dmx_in").at("enabled"), Json(true));
         }},
    };
    for (const Case& c : cases) {
        reopen();
        w.openNetwork();
        w.openPatch();
        w.openRemoteSettings();
        w.openVideoFeed();
        w.openMidiRemotes();
        w.openDmxRemotes();
        if (c.edit) c.edit();
        w.settings_views().request_close();
        ASSERT_EQ(w.workspace_bridge()->currentView(), u"home"_qs) << c.what;
        EXPECT_EQ(w.project.dirty(), c.edit != nullptr) << c.what;
        EXPECT_EQ(w.shell->app_state_bridge()->projectDirty(), c.edit != nullptr) << c.what;
        c.check_stored();
    }

    // A file save after a Done without edits writes the page's form, and the show reopens clean.
    reopen();
    w.openNetwork();
    w.settings_views().request_close();
    ASSERT_FALSE(w.project.dirty());
    ASSERT_TRUE(w.fileSave());
    const Json saved_network = project_io::Project::load(file).get_section("network");
    EXPECT_EQ(saved_network.at("universes").at(2).at("user_enabled"), Json(true));
    ASSERT_TRUE(w.fileOpen());
    w.openNetwork();
    w.settings_views().request_close();
    EXPECT_FALSE(w.project.dirty());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

// Leaving the settings through the menu's pages, on a workspace of the program's file services.
namespace spotwright::test::workspace {
namespace {

namespace qs = ui::qml_shell;

// Two rows sending on one Art-Net universe: the network page reports a conflict.
constexpr const char* CONFLICTING_NETWORK = R"({"universes": [
    {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "local_universe": 1, "protocol_universe": 0},
    {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "local_universe": 2, "protocol_universe": 0}]})";
constexpr const char* CONFLICTING_PATCH = R"({"fixtures": [
    {"fixture_id": 1, "fixture_type_id": "spot", "mode_name": "Default", "channels": 16, "patch_universe": 1,
     "patch_channel": 1},
    {"fixture_id": 2, "fixture_type_id": "spot", "mode_name": "Default", "channels": 16, "patch_universe": 1,
     "patch_channel": 10}]})";

TEST(SettingsViewsClose, ConflictingPagesAskFirstAndCleanOnesCloseAtOnce) {
    struct Case {
        const char* network;
        const char* patch;
        const char* body_start;  // empty: no question, the view closes
    };
    const Case cases[] = {
        {"{}", "{}", ""},
        {"{}", CONFLICTING_PATCH, "Patch has conflicts that were not saved."},
        {CONFLICTING_NETWORK, CONFLICTING_PATCH, "Network and Patch have conflicts that were not saved."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body_start);
        WorkspaceRig rig;
        // Entering the settings loads the network page (the stored one) and the patch page from the project.
        rig.w().project.set_section("network", core::parse_json(c.network));
        rig.w().project.set_section("patch", core::parse_json(c.patch));
        QSignalSpy asked(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::confirmRequested);
        rig.w().openPatch();
        // An edit on each page, which a close with conflicts drops.
        rig.w().shell->network_bridge()->setControlUniverse(c.network == CONFLICTING_NETWORK ? 40001 : 3);
        rig.w().shell->patch_bridge()->setPatch(1, QStringLiteral("1.011"));
        rig.w().settings_views().request_close();
        if (*c.body_start == '\0') {
            EXPECT_EQ(asked.count(), 0);
            EXPECT_EQ(rig.w().workspace_bridge()->currentView(), QStringLiteral("home"));
            continue;
        }
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked[0][0].toString(), QStringLiteral("Unresolved Conflicts"));
        EXPECT_EQ(asked[0][1].toString(),
                  QString::fromLatin1(c.body_start) +
                      QStringLiteral("\n\nDiscard changes and close anyway, or stay to resolve them."));
        EXPECT_EQ(asked[0][2].toString(), QStringLiteral("Discard and Close"));
        EXPECT_EQ(rig.w().workspace_bridge()->currentView(), QStringLiteral("setup"));
        rig.w().runtime_bridge()->handleConfirmAccepted();
        EXPECT_EQ(rig.w().workspace_bridge()->currentView(), QStringLiteral("home"));
    }
}

}  // namespace
}  // namespace spotwright::test::workspace
