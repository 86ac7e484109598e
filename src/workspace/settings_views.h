// The settings view and its pages: each page is read from the project when it is first shown in a
// visit of the view (and again after a Cancel or an undo), the pages shown are saved when the view
// closes unless a page holds conflicts (then the close asks first where the page was edited: only
// edits are lost), and the network page's save
// stores the network and show-mode sections and pushes them on.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <set>

#include "core/json.h"

namespace spotwright::project_io {
class Project;
}
namespace spotwright::tracking {
class HomePage;
}
namespace spotwright::external {
class ExternalMappingsController;
}
namespace spotwright::ui::qml_shell {
class QmlShellHost;
class QmlVideoFeedHost;
class QmlFixtureBuilderHost;
class ServerRuntimeBridge;
class ServerWorkspaceBridge;
}  // namespace spotwright::ui::qml_shell

namespace spotwright::workspace {

class DmxSwitches;
class ProjectSync;
class RemoteRuntime;
class ServerQmlWorkspaceTestPeer;

// What the pages are read from and saved into; all outlive the views.
struct SettingsViewsParts {
    project_io::Project& project;
    tracking::HomePage& home;
    ui::qml_shell::QmlShellHost& shell;
    ui::qml_shell::QmlVideoFeedHost& video_feed;
    ui::qml_shell::QmlFixtureBuilderHost& fixture_builder;
    RemoteRuntime& remote;
    external::ExternalMappingsController& mappings;
    ui::qml_shell::ServerWorkspaceBridge& workspace_bridge;
    ui::qml_shell::ServerRuntimeBridge& runtime_bridge;
    ProjectSync& sync;
    DmxSwitches& dmx;
};

struct SettingsViewsHooks {
    // The main window's context properties published again (a page's bridge may be new).
    std::function<void()> publish_context_properties;
    // The top bar's project name, dirty mark and show mode, and the window title.
    std::function<void()> update_app_state;
};

class SettingsViews : public QObject {
    Q_OBJECT

public:
    SettingsViews(SettingsViewsParts parts, SettingsViewsHooks hooks, QObject* parent = nullptr);

    // Reads one page ("network", "patch", "video", "remote", "midi", "dmx") from the project again.
    void refresh_page(const QString& key);
    // Saves every page shown in this visit, in the order patch, network, midi, dmx, remote, video;
    // a page with conflicts is left as it is, and a failing page does not stop the others.
    void save_clean_pages();
    // The network page's save: the network and show-mode sections stored, then the engine, the
    // home page, the remote runtime and the top bar follow.
    void on_network_saved(const core::Json& cfg);
    void on_view_changed(const QString& previous, const QString& current);
    void on_setup_page_changed(const QString& previous, const QString& current);
    // The view's close: at once when no edited page holds conflicts, otherwise after the question
    // whose Discard and Close drops the edits. A page with conflicts is never saved.
    void request_close();

    // The pages read in this visit of the view.
    const std::set<QString>& shown_pages() const { return _shown_pages; }

private:
    friend class ServerQmlWorkspaceTestPeer;

    QStringList conflict_pages() const;
    void close();

    SettingsViewsParts _parts;
    SettingsViewsHooks _hooks;
    std::set<QString> _shown_pages;
};

}  // namespace spotwright::workspace
