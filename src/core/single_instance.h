// One server process per user account. The first process takes a lock file in the per-user lock
// folder and listens on a local socket; a later process finds the lock taken, sends "activate\n" over
// that socket and reports that it lost, and the first process answers by raising its main window.
//
// The listening socket accepts only processes of the same user, and its address lies in the user's
// runtime folder, so another account can neither raise this user's window nor block its channel.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace spotwright::core {

inline constexpr const char* DEFAULT_INSTANCE_APP_ID = "spotwright";
inline constexpr const char* INSTANCE_SERVER_PREFIX = "spotwright.instance.";
inline constexpr const char* ACTIVATION_MESSAGE = "activate\n";
inline constexpr const char* ACTIVATION_PREFIX = "activate";
inline constexpr int NOTIFY_CONNECT_TIMEOUT_MS = 300;
inline constexpr int NOTIFY_WRITE_TIMEOUT_MS = 300;

// What one read of an activation connection means: the bytes decoded as UTF-8 with invalid sequences
// dropped, trimmed, and tested for the "activate" prefix (letter case counts).
bool is_activation_message(const QByteArray& chunk);

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `app_id` is trimmed; an empty result becomes "spotwright". Resolves (and creates) the lock
    // folder; throws std::filesystem::filesystem_error when it cannot be created. Opens nothing.
    explicit SingleInstanceGuard(const QString& app_id, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process now holds the lock (and listens for activation, unless listening
    // failed); false when another process holds it, after trying to ask that one to activate.
    bool acquire_or_notify();

    // Stops listening and gives the lock up; never fails, harmless to repeat.
    void release();

    const QString& app_id() const { return _app_id; }
    // The logical channel name: "spotwright.instance." + app id.
    const QString& server_name() const { return _server_name; }
    // Where the channel is actually opened (a per-user socket path or pipe name).
    const QString& server_address() const { return _server_address; }
    const QString& lock_file_path() const { return _lock_path; }
    bool is_listening() const;

signals:
    void activationRequested();

private:
    void _start_server();
    void _notify_primary();
    void _drain_connections();
    void _handle_socket(QLocalSocket* socket);

    QString _app_id;
    QString _server_name;
    QString _server_address;
    QString _lock_path;
    std::unique_ptr<QLockFile> _lock;
    QPointer<QLocalServer> _server;
};

}  // namespace spotwright::core
