#include "core/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUrl>
#include <cstring>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "core/app_paths.h"
#include "core/log/log.h"
#include "core/text.h"

namespace spotwright::core {

namespace {

auto& LOG = log::get_logger("core.single_instance");

// A Unix socket path must fit sockaddr_un::sun_path (108 bytes on Linux, 104 on macOS) with its NUL.
constexpr qsizetype MAX_SOCKET_PATH = 100;

QString per_user_server_address(const QString& server_name) {
#ifdef Q_OS_UNIX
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

// Only a lock held by a process that runs means another instance. QLockFile takes over a lock whose
// process is gone by itself, except where it cannot remove the old file (a disk gone read-only); it
// never takes over an empty or damaged one, whose age does not count either (stale lock time 0).
bool held_by_running_process(QLockFile& lock) {
    if (lock.error() != QLockFile::LockFailedError) return false;
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app)) return false;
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

QByteArray handover_message(const std::optional<QString>& open_path) {
    QByteArray message(ACTIVATION_MESSAGE);
    if (open_path && !open_path->isEmpty())
        message += QByteArray(OPEN_LINE_PREFIX) + QUrl::fromLocalFile(*open_path).toEncoded() + '\n';
    return message;
}

std::optional<QString> opened_file_of_line(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith(OPEN_LINE_PREFIX)) return std::nullopt;
    const QUrl url =
        QUrl::fromEncoded(trimmed.mid(qsizetype(std::strlen(OPEN_LINE_PREFIX))), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
    return path;
}

SingleInstanceGuard::SingleInstanceGuard(const QString& app_id, QObject* parent) : QObject(parent) {
    _app_id = app_id.trimmed();
    if (_app_id.isEmpty()) _app_id = QString::fromLatin1(DEFAULT_INSTANCE_APP_ID);
    try {
        _lock = _lock_in(app_paths::get_instance_lock_dir());
        _lock_path = _lock->fileName();
    } catch (const std::filesystem::filesystem_error& error) {
        _lock_path = QString::fromStdString(error.path1().string());
        _lock_folder_fault = error.code().message();
    }
    _server_name = QString::fromLatin1(INSTANCE_SERVER_PREFIX) + _app_id;
    _server_address = per_user_server_address(_server_name);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

std::unique_ptr<QLockFile> SingleInstanceGuard::_lock_in(const std::filesystem::path& folder) const {
    auto lock = std::make_unique<QLockFile>(
        QString::fromStdString((folder / (_app_id.toStdString() + ".lock")).string()));
    // Age never makes the lock stale; QLockFile still takes over a lock whose process has died.
    lock->setStaleLockTime(0);
    return lock;
}

bool SingleInstanceGuard::is_listening() const {
    return _server && _server->isListening();
}

bool SingleInstanceGuard::acquire_or_notify(const std::optional<QString>& open_path) {
    std::string fault = _lock_folder_fault;
    if (_lock) {
        if (_lock->tryLock(0)) {
            _start_server();
            return true;
        }
        if (held_by_running_process(*_lock)) return _lose(open_path);
        fault = lock_fault(*_lock, _lock_path);
    }
    const QString wanted = _lock_path;
    const QString cannot =
        QStringLiteral("Cannot create the instance lock %1 (%2)").arg(wanted, QString::fromStdString(fault));
    QString fallback_failure;
    try {
        std::unique_ptr<QLockFile> lock = _lock_in(app_paths::get_fallback_instance_lock_dir());
        if (lock->fileName() != wanted) {
            if (lock->tryLock(0)) {
                _lock = std::move(lock);
                _lock_path = _lock->fileName();
                _warn(cannot + QStringLiteral("; holding %1 instead").arg(_lock_path));
                _start_server();
                return true;
            }
            if (held_by_running_process(*lock)) return _lose(open_path);
            fallback_failure =
                QStringLiteral(" nor %1 (%2)")
                    .arg(lock->fileName(), QString::fromStdString(lock_fault(*lock, lock->fileName())));
        }
    } catch (const std::filesystem::filesystem_error& error) {
        fallback_failure = QStringLiteral(" nor %1 (%2)")
                               .arg(QString::fromStdString(error.path1().string()),
                                    QString::fromStdString(error.code().message()));
    }
    _warn(cannot + fallback_failure +
          QStringLiteral("; running without the single-instance guarantee: a second start is not refused"));
    _start_server();
    return true;
}

bool SingleInstanceGuard::_lose(const std::optional<QString>& open_path) {
    LOG.info("Another instance is already running for {}", _app_id.toStdString());
    _notify_primary(open_path);
    return false;
}

void SingleInstanceGuard::_warn(const QString& text) {
    LOG.warning("{}", text.toStdString());
    _lock_warning = text;
}

void SingleInstanceGuard::_start_server() {
    try {
        if (!QLocalServer::removeServer(_server_address)) {
            throw std::runtime_error("could not remove " + _server_address.toStdString());
        }
    } catch (const std::exception&) {
        LOG.log_caught(log::Level::Debug, "Failed removing stale local server name");
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceGuard::_drain_connections);
    if (!server->listen(_server_address)) {
        LOG.warning("Could not listen for single-instance activation: {}",
                    server->errorString().toStdString());
        server->deleteLater();
        return;
    }
    _server = server;
}

void SingleInstanceGuard::_notify_primary(const std::optional<QString>& open_path) {
    auto* socket = new QLocalSocket(this);
    socket->connectToServer(_server_address, QIODevice::WriteOnly);
    if (!socket->waitForConnected(NOTIFY_CONNECT_TIMEOUT_MS)) {
        LOG.debug("Single-instance activation notify failed: {}", socket->errorString().toStdString());
        socket->deleteLater();
        return;
    }
    if (open_path) LOG.info("Handing {} to the running instance", open_path->toStdString());
    socket->write(handover_message(open_path));
    socket->flush();
    socket->waitForBytesWritten(NOTIFY_WRITE_TIMEOUT_MS);
    socket->disconnectFromServer();
    socket->deleteLater();
}

void SingleInstanceGuard::_drain_connections() {
    if (!_server) return;
    while (_server->hasPendingConnections()) {
        QLocalSocket* socket = _server->nextPendingConnection();
        if (!socket) break;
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
        if (const std::optional<QString> path = opened_file_of_line(line)) emit openRequested(*path);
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
