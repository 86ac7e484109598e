// One server process per user account. The first process takes a lock file in the per-user lock
// folder and listens on a local socket; a later process finds the lock taken, sends "activate\n" over
// that socket and reports that it lost, and the first process answers by raising its main window.
// A later start that names a project file hands it over on the same connection: after the activation
// line it sends one line "open " + the file's URL (its bytes percent-encoded, so any path fits on one
// line, a name that is no UTF-8 too), and the first process reports the file once that whole line has
// arrived.
//
// The listening socket accepts only processes of the same user. On Linux its name is an abstract
// one (it needs no folder, however full or read-only the disks are, and goes with its process),
// made of the user's id and the user's data location; each side checks the other's user id, so
// another account can neither raise this user's window, learn the project it is handed, nor stand
// in for it. Elsewhere its address lies in the user's runtime folder.
//
// Only a lock held by a process that runs means another instance. A lock file that cannot be made
// (a full or read-only data disk, a folder that cannot be created) or one that no running process
// holds but that cannot be taken over (left on a disk that went read-only, or empty) is no reason to
// stay dark: the lock is taken in the runtime folder's fallback in the temporary folder instead, and
// where even that fails the process runs on with the channel alone. Either way it is said, as a
// warning on "core.single_instance" and in lock_warning() for the window.
//
// A running instance is found whichever lock it holds: the lock where it belongs, the one in the
// fallback folder (taken while the data disk could take none, which a later start on a healthy disk
// must still see), and, for one that holds neither, its channel. A later start that finds it hands
// over and loses; it never takes over the channel of a running instance. The fallback folder lies in
// the temporary folder that every account shares: the lock there is named per user and data folder,
// as the channel is, and a lock file another account owns is no instance of this user's, wherever
// it lies and whatever process it names.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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
QByteArray handover_message(const std::optional<std::filesystem::path>& open_path);
// The local file of one complete open line (without its line feed), or nothing for any other line.
std::optional<std::filesystem::path> opened_file_of_line(const QByteArray& line);

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `app_id` is trimmed; an empty result becomes "spotwright". Resolves (and creates) the lock
    // folder; when it cannot be created, acquire_or_notify goes to the fallback. Opens nothing.
    explicit SingleInstanceGuard(const QString& app_id, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True when this process is to run: no running instance was found, and it now holds the lock,
    // where it belongs or in the fallback folder, or no lock could be made anywhere (lock_warning()
    // says which); it then listens for activation, unless listening failed. False when a running
    // instance holds either lock or listens on the channel, after trying to ask that one to activate
    // and, with `open_path` (absolute), to open that project file.
    bool acquire_or_notify(const std::optional<std::filesystem::path>& open_path = std::nullopt);

    // Stops listening and gives the lock up; never fails, harmless to repeat.
    void release();

    const QString& app_id() const { return _app_id; }
    // The logical channel name: "spotwright.instance." + app id.
    const QString& server_name() const { return _server_name; }
    // Where the channel is actually opened (an abstract socket name, a per-user socket path or a pipe
    // name); connect to it through connect_to_channel.
    const QString& server_address() const { return _server_address; }
    // Connects `socket` to the channel, as a later start does (opened with `mode`).
    void connect_to_channel(QLocalSocket& socket, QIODevice::OpenMode mode = QIODevice::ReadWrite) const;
    // The lock file held, or the one wanted while none is.
    const QString& lock_file_path() const { return _lock_path; }
    bool is_listening() const;
    // What the user should know when the lock is not where it belongs: where it went instead, or
    // that this process runs without the guarantee, and why. None after a plain acquire.
    const std::optional<QString>& lock_warning() const { return _lock_warning; }
    // After acquire_or_notify returned false: why the running instance could not be handed this start
    // (it does not answer on its channel, or another user holds the channel), in words for the user;
    // none when it was handed over.
    const std::optional<QString>& handover_fault() const { return _handover_fault; }

signals:
    void activationRequested();
    // A later start handed over this project file (an absolute local path, its bytes as given);
    // emitted after the activation of the same connection.
    void openRequested(const std::filesystem::path& path);

private:
    // The lock in `folder`, not yet tried.
    std::unique_ptr<QLockFile> _lock_in(const std::filesystem::path& folder, const QString& name) const;
    // Another instance runs (`holder`: the lock it holds, when one says so): give up any lock taken
    // here, say so and hand it the activation; handover_fault() says why when that failed.
    bool _lose(const std::optional<std::filesystem::path>& open_path, QLockFile* holder = nullptr);
    void _warn(const QString& text);
    // Listens on the channel; false when a running instance of this user listens there already.
    bool _start_server();
    // Whether a process of this user answers on the channel.
    bool _channel_answers() const;
    // Why the running instance could not be handed the start; none once it was.
    std::optional<QString> _notify_primary(const std::optional<std::filesystem::path>& open_path);
    void _drain_connections();
    void _handle_socket(QLocalSocket* socket, QByteArray& pending);

    QString _app_id;
    QString _server_name;
    QString _server_address;
    QString _lock_path;
    std::unique_ptr<QLockFile> _lock;  // none while the lock folder could not be made
    std::string _lock_folder_fault;    // why not, then
    std::optional<QString> _lock_warning;
    std::optional<QString> _handover_fault;
    QPointer<QLocalServer> _server;
};

}  // namespace spotwright::core
