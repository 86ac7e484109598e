// The server's composition root, as far as the program entry uses it: it owns the long-lived objects
// (for now the network-interface watcher), builds the main QML engine and loads the main window,
// raises that window on request, offers crash recovery and shuts everything down in order.
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QApplication;

namespace spotwright::core {
class NicWatcher;
}
namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::ui::qml_shell {

inline constexpr const char* MAIN_WINDOW_PAGE = "ServerWindow.qml";

class QmlAppEngine;
class ServerRuntimeBridge;
class ServerWorkspaceBridge;

class ServerQmlWorkspace : public QObject {
    Q_OBJECT
public:
    // Builds the object graph and starts the interface watcher. Errors reach the caller.
    explicit ServerQmlWorkspace(QApplication* app, QObject* parent = nullptr);
    ~ServerQmlWorkspace() override;

    // Creates the main QML engine, publishes the context properties and loads the main window from
    // assets/qml/spotwright/pages. Throws std::runtime_error("Failed to load ServerWindow.qml") when
    // the page does not load.
    QmlAppEngine* build_engine();

    ServerWorkspaceBridge* workspace_bridge() const { return _workspace_bridge; }
    ServerRuntimeBridge* runtime_bridge() const { return _runtime_bridge; }

public slots:
    // Asks, through the runtime bridge, whether to export the logs after an unclean end of the
    // previous run.
    void showCrashRecovery();
    // Shows, raises and activates the main window, when there is one.
    void raise_and_activate();
    // Stops every subsystem, each step guarded; never throws. The project is not saved.
    void shutdown();

private:
    // Publishes the bridges on the main engine; nothing while there is none.
    void _publish_context_properties();

    QApplication* _app;
    core::NicWatcher* _nic_watcher = nullptr;
    video::VideoFeedManager* _feed_manager = nullptr;
    ServerWorkspaceBridge* _workspace_bridge = nullptr;
    ServerRuntimeBridge* _runtime_bridge = nullptr;
    // A member, so the engine and its window go before the bridges (Qt children) they read.
    std::unique_ptr<QmlAppEngine> _engine;
};

}  // namespace spotwright::ui::qml_shell
