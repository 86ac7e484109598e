#include "core/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "core/app_paths.h"
#include "core/log.h"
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

}  // namespace

bool is_activation_message(const QByteArray& chunk) {
    const QString text =
        QString::fromStdString(decode_utf8_dropping_invalid(std::string_view(
                                   chunk.constData(), static_cast<std::size_t>(chunk.size()))))
            .trimmed();
    return text.startsWith(QLatin1String(ACTIVATION_PREFIX), Qt::CaseSensitive);
}

SingleInstanceGuard::SingleInstanceGuard(const QString& app_id, QObject* parent) : QObject(parent) {
    _app_id = app_id.trimmed();
    if (_app_id.isEmpty()) _app_id = QString::fromLatin1(DEFAULT_INSTANCE_APP_ID);
    const auto lock_dir = app_paths::get_instance_lock_dir();
    _lock_path = QString::fromStdString((lock_dir / (_app_id.toStdString() + ".lock")).string());
    _lock = std::make_unique<QLockFile>(_lock_path);
    // Age never makes the lock stale; QLockFile still takes over a lock whose process has died.
    _lock->setStaleLockTime(0);
    _server_name = QString::fromLatin1(INSTANCE_SERVER_PREFIX) + _app_id;
    _server_address = per_user_server_address(_server_name);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::is_listening() const {
    return _server && _server->isListening();
}

bool SingleInstanceGuard::acquire_or_notify() {
    if (_lock->tryLock(0)) {
        _start_server();
        return true;
    }
    LOG.info("Another instance is already running for {}", _app_id.toStdString());
    _notify_primary();
    return false;
}

void SingleInstanceGuard::_start_server() {
    try {
        if (!QLocalServer::removeServer(_server_address)) {
            throw std::runtime_error("could not remove " + _server_address.toStdString());
        }
    } catch (const std::exception&) {
        LOG.log_exc(log::Level::Debug, "Failed removing stale local server name");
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

void SingleInstanceGuard::_notify_primary() {
    auto* socket = new QLocalSocket(this);
    socket->connectToServer(_server_address, QIODevice::WriteOnly);
    if (!socket->waitForConnected(NOTIFY_CONNECT_TIMEOUT_MS)) {
        LOG.debug("Single-instance activation notify failed: {}", socket->errorString().toStdString());
        socket->deleteLater();
        return;
    }
    socket->write(ACTIVATION_MESSAGE);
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _handle_socket(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SingleInstanceGuard::_handle_socket(QLocalSocket* socket) {
    // Every read stands alone: nothing is carried over, so a message split across reads is ignored.
    if (is_activation_message(socket->readAll())) emit activationRequested();
}

void SingleInstanceGuard::release() {
    if (_server) {
        try {
            _server->close();
        } catch (const std::exception&) {
            LOG.log_exc(log::Level::Debug, "Failed closing single-instance local server");
        }
        _server->deleteLater();
        _server = nullptr;
    }
    try {
        _lock->unlock();
    } catch (const std::exception&) {
        LOG.log_exc(log::Level::Debug, "Failed unlocking single-instance lock");
    }
}

}  // namespace spotwright::core
