// One server process per user account. The first process takes a lock file in the per-user lock
// folder and listens on a local socket; a later process finds the lock taken, sends "activate\n" over
// that socket and reports that it lost, and the first process answers by raising its main window.
// A later start that names a project file hands it over on the same connection: after the activation
// line it sends one line "open " + the file's URL (percent-encoded, so any path fits on one line),
// and the first process reports the file once that whole line has arrived.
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
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace spotwright::core {

inline constexpr const char* DEFAULT_INSTANCE_APP_ID = "spotwright";
inline constexpr const char* INSTANCE_SERVER_PREFIX = "spotwright.instance.";
inline constexpr const char* ACTIVATION_MESSAGE = "activate\n";
inline constexpr const char* ACTIVATION_PREFIX = "activate";
inline constexpr const char* OPEN_LINE_PREFIX = "open ";
// What the first process keeps of one connection while it waits for a line's end.
inline constexpr qsizetype MAX_HANDOVER_BYTES = 64 * 1024;
inline constexpr int NOTIFY_CONNECT_TIMEOUT_MS = 300;
inline constexpr int NOTIFY_WRITE_TIMEOUT_MS = 300;

// What one read of an activation connection means: the bytes decoded as UTF-8 with invalid sequences
// dropped, trimmed, and tested for the "activate" prefix (letter case counts).
bool is_activation_message(const QByteArray& chunk);

// The message a later start sends: the activation line, then the open line when a file is named.
QByteArray handover_message(const std::optional<QString>& open_path);
// The local file of one complete open line (without its line feed), or nothing for any other line.
std::optional<QString> opened_file_of_line(const QByteArray& line);

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `app_id` is trimmed; an empty result becomes "spotwright". Resolves (and creates) the lock
    // folder; throws std::filesystem::filesystem_error when it cannot be created. Opens nothing.
    explicit SingleInstanceGuard(const QString& app_id, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process now holds the lock (and listens for activation, unless listening
    // failed); false when another process holds it, after trying to ask that one to activate and,
    // with `open_path` (absolute), to open that project file.
    bool acquire_or_notify(const std::optional<QString>& open_path = std::nullopt);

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
    // A later start handed over this project file (an absolute local path); emitted after the
    // activation of the same connection.
    void openRequested(const QString& path);

private:
    void _start_server();
    void _notify_primary(const std::optional<QString>& open_path);
    void _drain_connections();
    void _handle_socket(QLocalSocket* socket, QByteArray& pending);

    QString _app_id;
    QString _server_name;
    QString _server_address;
    QString _lock_path;
    std::unique_ptr<QLockFile> _lock;
    QPointer<QLocalServer> _server;
};

}  // namespace spotwright::core
