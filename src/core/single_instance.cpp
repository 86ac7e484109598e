#include "core/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <cstring>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "core/app_paths.h"
#include "core/file_names.h"
#include "core/log/log.h"
#include "core/text.h"

namespace spotwright::core {

namespace {

auto& LOG = log::get_logger("core.single_instance");

// The user and the data location of this process in a name: the user's id (or account name) and a
// digest of the location, so two accounts, or two homes of one account (each with its own locks),
// never meet in a name that lies in a place they share.
QString per_user_key() {
    const QByteArray location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(location, QCryptographicHash::Sha256).toHex().left(16);
#ifdef Q_OS_UNIX
    const QString user = QString::number(::getuid());
#else
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) user = QDir::home().dirName();
#endif
    return user + QLatin1Char('.') + QString::fromLatin1(digest);
}

#ifdef Q_OS_LINUX
// An abstract socket name: no file, so no folder it needs and nothing left behind; a second process
// cannot take it while the first lives. It is made per user and data location.
QString per_user_server_address(const QString& server_name) {
    return server_name + QLatin1Char('.') + per_user_key();
}

// The user id of the process at the other end of a connected local socket, when the system says.
std::optional<uid_t> peer_user(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &size) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

// Only this user's processes are an instance of it: a foreign one that took the name first is no
// instance to hand a project to, and a foreign connection is no activation.
bool same_user(const QLocalSocket& socket) {
    const std::optional<uid_t> user = peer_user(socket);
    return user && *user == ::getuid();
}
#else
QString per_user_server_address(const QString& server_name) {
#ifdef Q_OS_UNIX
    // A Unix socket path must fit sockaddr_un::sun_path (104 bytes on macOS) with its NUL.
    constexpr qsizetype MAX_SOCKET_PATH = 100;
    // The runtime folder belongs to this user alone (mode 0700), so no other account can take the
    // name first or reach the socket.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        const QString path = QDir(runtime).filePath(server_name);
        if (path.size() <= MAX_SOCKET_PATH && QDir().mkpath(runtime)) return path;
    }
    // A shared temporary folder: keep the name per user; the socket itself admits only this user.
    return QDir(QDir::tempPath()).filePath(server_name + QStringLiteral(".") + QString::number(::getuid()));
#else
    // Pipe names are machine-wide: add the account so that two users never share one.
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) user = QDir::home().dirName();
    return server_name + QStringLiteral(".") + user;
#endif
}

// A path socket's mode bits and the pipe's access list admit only this user already.
bool same_user(const QLocalSocket&) {
    return true;
}
#endif

void set_channel_options(QLocalSocket& socket) {
#ifdef Q_OS_LINUX
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
#else
    Q_UNUSED(socket);
#endif
}

// Whether the lock file at `path` belongs to another account: it is no lock of this user's, whatever
// process it names (the temporary folder is everyone's to write in).
bool owned_by_another_user(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != ::getuid();
#else
    Q_UNUSED(path);
    return false;
#endif
}

// Whether the lock file names a process that runs (the lock need not have been tried) and is this
// user's.
bool holder_runs(QLockFile& lock) {
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app)) return false;
    if (owned_by_another_user(lock.fileName())) return false;
#ifdef Q_OS_UNIX
    // Another machine's lock on a shared home: its process cannot be looked at from here.
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
#ifdef Q_OS_LINUX
    // A reused id: what runs under it now is another program (QLockFile writes the executable's name).
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!running.isEmpty() && !app.isEmpty() && QFileInfo(running).fileName() != QFileInfo(app).fileName())
        return false;
#endif
    return true;
#else
    return pid > 0;  // QLockFile has looked at the process already
#endif
}

// Only a lock held by a process that runs means another instance. QLockFile takes over a lock whose
// process is gone by itself, except where it cannot remove the old file (a disk gone read-only); it
// never takes over an empty or damaged one, whose age does not count either (stale lock time 0).
bool held_by_running_process(QLockFile& lock) {
    return lock.error() == QLockFile::LockFailedError && holder_runs(lock);
}

// Why the lock file at `path` could not be taken, in words.
std::string lock_fault(const QLockFile& lock, const QString& path) {
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (disk.isValid() && disk.isReady()) {
        if (disk.isReadOnly()) return "the disk is read-only";
        if (disk.bytesAvailable() <= 0) return "the disk is full";
    }
    switch (lock.error()) {
        case QLockFile::PermissionError:
            return "permission denied";
        case QLockFile::LockFailedError:
            return "a lock file that no running process holds cannot be taken over";
        default:
            return "the lock file cannot be written";
    }
}

}  // namespace

bool is_activation_message(const QByteArray& chunk) {
    const QString text =
        QString::fromStdString(decode_utf8_dropping_invalid(std::string_view(
                                   chunk.constData(), static_cast<std::size_t>(chunk.size()))))
            .trimmed();
    return text.startsWith(QLatin1String(ACTIVATION_PREFIX), Qt::CaseSensitive);
}

QByteArray handover_message(const std::optional<std::filesystem::path>& open_path) {
    QByteArray message(ACTIVATION_MESSAGE);
    if (open_path && !open_path->empty())
        message +=
            QByteArray(OPEN_LINE_PREFIX) + QByteArray::fromStdString(file_names::file_url(*open_path)) + '\n';
    return message;
}

std::optional<std::filesystem::path> opened_file_of_line(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith(OPEN_LINE_PREFIX)) return std::nullopt;
    const QByteArray url = trimmed.mid(qsizetype(std::strlen(OPEN_LINE_PREFIX)));
    return file_names::path_of_file_url(
        std::string_view(url.constData(), static_cast<std::size_t>(url.size())));
}

SingleInstanceGuard::SingleInstanceGuard(const QString& app_id, QObject* parent) : QObject(parent) {
    _app_id = app_id.trimmed();
    if (_app_id.isEmpty()) _app_id = QString::fromLatin1(DEFAULT_INSTANCE_APP_ID);
    try {
        _lock = _lock_in(app_paths::get_instance_lock_dir(), _app_id + QStringLiteral(".lock"));
        _lock_path = _lock->fileName();
    } catch (const std::filesystem::filesystem_error& error) {
        _lock_path = QString::fromStdString(error.path1().string());
        _lock_folder_fault = error.code().message();
    }
    _server_name = QString::fromLatin1(INSTANCE_SERVER_PREFIX) + _app_id;
    _server_address = per_user_server_address(_server_name);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

std::unique_ptr<QLockFile> SingleInstanceGuard::_lock_in(const std::filesystem::path& folder,
                                                         const QString& name) const {
    auto lock = std::make_unique<QLockFile>(QString::fromStdString((folder / name.toStdString()).string()));
    // Age never makes the lock stale; QLockFile still takes over a lock whose process has died.
    lock->setStaleLockTime(0);
    return lock;
}

bool SingleInstanceGuard::is_listening() const {
    return _server && _server->isListening();
}

bool SingleInstanceGuard::acquire_or_notify(const std::optional<std::filesystem::path>& open_path) {
    std::string fault = _lock_folder_fault;
    bool held = false;
    if (_lock) {
        held = _lock->tryLock(0);
        if (!held && held_by_running_process(*_lock)) return _lose(open_path, _lock.get());
        if (!held) fault = lock_fault(*_lock, _lock_path);
    }
    // The fallback folder's lock: taken here when the one above could not be, and looked at when it
    // was, since an instance that started while the data disk took no lock holds it there.
    std::unique_ptr<QLockFile> fallback;
    QString fallback_failure;
    try {
        // The temporary folder is shared by every account and every data folder: the name is this
        // user's and this data folder's, as the channel is.
        fallback = _lock_in(app_paths::get_fallback_instance_lock_dir(),
                            _app_id + QLatin1Char('.') + per_user_key() + QStringLiteral(".lock"));
        if (_lock && fallback->fileName() == _lock->fileName()) fallback.reset();
    } catch (const std::filesystem::filesystem_error& error) {
        fallback_failure = QStringLiteral(" nor %1 (%2)")
                               .arg(QString::fromStdString(error.path1().string()),
                                    QString::fromStdString(error.code().message()));
    }
    if (held) {
        if (fallback && holder_runs(*fallback)) return _lose(open_path, fallback.get());
    } else if (fallback) {
        if (fallback->tryLock(0)) {
            const QString cannot = QStringLiteral("Cannot create the instance lock %1 (%2)")
                                       .arg(_lock_path, QString::fromStdString(fault));
            _lock = std::move(fallback);
            _lock_path = _lock->fileName();
            held = true;
            if (!_start_server()) return _lose(open_path);
            _warn(cannot + QStringLiteral("; holding %1 instead").arg(_lock_path));
            return true;
        }
        if (held_by_running_process(*fallback)) return _lose(open_path, fallback.get());
        fallback_failure = QStringLiteral(" nor %1 (%2)")
                               .arg(fallback->fileName(),
                                    QString::fromStdString(lock_fault(*fallback, fallback->fileName())));
    }
    if (held) return _start_server() || _lose(open_path);
    // No lock anywhere: the channel is what is left of the guarantee, and it holds wherever its name
    // needs no folder.
    if (!_start_server()) return _lose(open_path);
    const QString cannot = QStringLiteral("Cannot create the instance lock %1 (%2)%3")
                               .arg(_lock_path, QString::fromStdString(fault), fallback_failure);
    _warn(cannot + (is_listening() ? QStringLiteral("; the instance channel alone refuses a second start")
                                   : QStringLiteral("; running without the single-instance guarantee: a "
                                                    "second start is not refused")));
    return true;
}

bool SingleInstanceGuard::_lose(const std::optional<std::filesystem::path>& open_path, QLockFile* holder) {
    if (_lock) _lock->unlock();  // a lock taken above; another one is left alone
    LOG.info("Another instance is already running for {}", _app_id.toStdString());
    if (const std::optional<QString> why = _notify_primary(open_path)) {
        qint64 pid = 0;
        QString host;
        QString app;
        const QString who = holder && holder->getLockInfo(&pid, &host, &app) && pid > 0
                                ? QStringLiteral(" (process %1, holding %2)").arg(pid).arg(holder->fileName())
                                : QString();
        _handover_fault = QStringLiteral(
                              "Another Spotwright runs for this user%1, but it cannot be reached "
                              "to take this start (%2). Quit it, or end that process, and start "
                              "again.")
                              .arg(who, *why);
    }
    return false;
}

void SingleInstanceGuard::_warn(const QString& text) {
    LOG.warning("{}", text.toStdString());
    _lock_warning = text;
}

void SingleInstanceGuard::connect_to_channel(QLocalSocket& socket, QIODevice::OpenMode mode) const {
    set_channel_options(socket);
    socket.connectToServer(_server_address, mode);
}

bool SingleInstanceGuard::_channel_answers() const {
    QLocalSocket probe;
    connect_to_channel(probe, QIODevice::WriteOnly);
    const bool answers = probe.waitForConnected(NOTIFY_CONNECT_TIMEOUT_MS) && same_user(probe);
    probe.abort();
    return answers;
}

bool SingleInstanceGuard::_start_server() {
    auto* server = new QLocalServer(this);
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceGuard::_drain_connections);
#ifdef Q_OS_LINUX
    // An abstract name is free once its process is gone, and taken while it lives.
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    const bool listening = server->listen(_server_address);
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError && _channel_answers()) {
        server->deleteLater();
        return false;
    }
#else
    // A path or pipe outlives a crashed process: it is cleared, unless an instance answers on it.
    if (_channel_answers()) {
        server->deleteLater();
        return false;
    }
    try {
        if (!QLocalServer::removeServer(_server_address)) {
            throw std::runtime_error("could not remove " + _server_address.toStdString());
        }
    } catch (const std::exception&) {
        LOG.log_caught(log::Level::Debug, "Failed removing stale local server name");
    }
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = server->listen(_server_address);
#endif
    if (!listening) {
        LOG.warning("Could not listen for single-instance activation: {}",
                    server->errorString().toStdString());
        server->deleteLater();
        return true;
    }
    _server = server;
    return true;
}

std::optional<QString> SingleInstanceGuard::_notify_primary(
    const std::optional<std::filesystem::path>& open_path) {
    auto* socket = new QLocalSocket(this);
    connect_to_channel(*socket, QIODevice::WriteOnly);
    if (!socket->waitForConnected(NOTIFY_CONNECT_TIMEOUT_MS)) {
        const QString why = socket->errorString();
        LOG.debug("Single-instance activation notify failed: {}", why.toStdString());
        socket->deleteLater();
        return QStringLiteral("no answer on its instance channel: %1").arg(why);
    }
    // A project path is for this user's instance alone.
    if (!same_user(*socket)) {
        LOG.warning("The single-instance channel {} is held by another user's process; not handing over",
                    _server_address.toStdString());
        socket->abort();
        socket->deleteLater();
        return QStringLiteral("its instance channel is held by another user's process");
    }
    if (open_path) LOG.info("Handing {} to the running instance", file_names::shown_utf8(*open_path));
    socket->write(handover_message(open_path));
    socket->flush();
    socket->waitForBytesWritten(NOTIFY_WRITE_TIMEOUT_MS);
    socket->disconnectFromServer();
    socket->deleteLater();
    return std::nullopt;
}

void SingleInstanceGuard::_drain_connections() {
    if (!_server) return;
    while (_server->hasPendingConnections()) {
        QLocalSocket* socket = _server->nextPendingConnection();
        if (!socket) break;
        if (!same_user(*socket)) {
            LOG.debug("Refused a single-instance connection of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The open line may arrive over several reads: its bytes wait here for the line's end.
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, pending] { _handle_socket(socket, *pending); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SingleInstanceGuard::_handle_socket(QLocalSocket* socket, QByteArray& pending) {
    const QByteArray chunk = socket->readAll();
    // Every read stands alone for the activation: a word split across reads is ignored.
    if (is_activation_message(chunk)) emit activationRequested();
    if (pending.size() + chunk.size() > MAX_HANDOVER_BYTES) {
        LOG.debug("Single-instance handover longer than {} bytes dropped", MAX_HANDOVER_BYTES);
        pending.clear();
        return;
    }
    pending += chunk;
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (const std::optional<std::filesystem::path> path = opened_file_of_line(line))
            emit openRequested(*path);
    }
}

void SingleInstanceGuard::release() {
    if (_server) {
        try {
            _server->close();
        } catch (const std::exception&) {
            LOG.log_caught(log::Level::Debug, "Failed closing single-instance local server");
        }
        _server->deleteLater();
        _server = nullptr;
    }
    try {
        if (_lock) _lock->unlock();
    } catch (const std::exception&) {
        LOG.log_caught(log::Level::Debug, "Failed unlocking single-instance lock");
    }
}

}  // namespace spotwright::core
