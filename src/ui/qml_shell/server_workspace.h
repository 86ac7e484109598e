// The server's composition root, as far as the program entry uses it: it owns the long-lived objects
// (for now the network-interface watcher), builds the main QML engine and loads the main window,
// raises that window on request, offers crash recovery and shuts everything down in order.
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QApplication;
class QQmlApplicationEngine;

namespace spotwright::core {
class NicWatcher;
}
namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::ui::qml_shell {

inline constexpr const char* MAIN_WINDOW_PAGE = "ServerWindow.qml";

// A confirmation the workspace has asked the user for.
struct ConfirmRequest {
    QString title;
    QString body;
    QString confirm_label;
    QString severity;
};

class ServerQmlWorkspace : public QObject {
    Q_OBJECT
public:
    // Builds the object graph and starts the interface watcher. Errors reach the caller.
    explicit ServerQmlWorkspace(QApplication* app, QObject* parent = nullptr);
    ~ServerQmlWorkspace() override;

    // Creates the main QML engine, publishes the context properties and loads the main window from
    // assets/qml/spotwright/pages. Throws std::runtime_error("Failed to load ServerWindow.qml") when
    // the page does not load.
    QQmlApplicationEngine* build_engine();

    // The confirmation asked for last and not yet answered.
    const std::optional<ConfirmRequest>& pending_confirm() const { return _pending_confirm; }

public slots:
    // Asks whether to export the logs after an unclean end of the previous run.
    void showCrashRecovery();
    // Shows, raises and activates the main window, when there is one.
    void raise_and_activate();
    // Stops every subsystem, each step guarded; never throws. The project is not saved.
    void shutdown();

signals:
    void confirmRequested(const QString& title, const QString& body, const QString& confirmLabel,
                          const QString& severity);

private:
    void _request_confirm(ConfirmRequest request);

    QApplication* _app;
    core::NicWatcher* _nic_watcher = nullptr;
    video::VideoFeedManager* _feed_manager = nullptr;
    QQmlApplicationEngine* _engine = nullptr;
    std::optional<ConfirmRequest> _pending_confirm;
};

}  // namespace spotwright::ui::qml_shell
