#include "support/https_stub.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

namespace spotwright::test {

namespace {

bool run_openssl(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(u' ').toStdString()
                      << " failed: " << process.readAll().toStdString()
                      << process.errorString().toStdString();
        return false;
    }
    return true;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QStringList EC_KEY = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// A key and a certificate signed by the CA in `folder`, for the given subjectAltName.
bool make_signed(const QString& folder, const QString& name, const QString& alt_name, int serial) {
    QFile ext(QDir(folder).filePath(name + QStringLiteral(".ext")));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write(QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
                  .arg(alt_name)
                  .toUtf8());
    ext.close();
    return run_openssl(folder, QStringList{QStringLiteral("req")} + EC_KEY +
                                   QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                               QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                               QStringLiteral("-subj"), QStringLiteral("/CN=") + name}) &&
           run_openssl(folder,
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                        QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-set_serial"),
                        QString::number(serial), QStringLiteral("-days"), QStringLiteral("3"),
                        QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-out"),
                        name + QStringLiteral(".pem")});
}

bool make_self_signed(const QString& folder, const QString& name, const QStringList& extensions) {
    QStringList arguments =
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EC_KEY +
        QStringList{QStringLiteral("-keyout"),     name + QStringLiteral(".key"), QStringLiteral("-out"),
                    name + QStringLiteral(".pem"), QStringLiteral("-days"),       QStringLiteral("3"),
                    QStringLiteral("-subj"),       QStringLiteral("/CN=") + name};
    for (const QString& extension : extensions) arguments << QStringLiteral("-addext") << extension;
    return run_openssl(folder, arguments);
}

TestCertificates make_certificates() {
    TestCertificates made;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary folder for the test certificates";
        return made;
    }
    const QString folder = dir.path();
    const bool ok =
        make_self_signed(folder, QStringLiteral("ca"),
                         {QStringLiteral("basicConstraints=critical,CA:TRUE"),
                          QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
        make_signed(folder, QStringLiteral("server"), QStringLiteral("IP:127.0.0.1"), 2) &&
        make_signed(folder, QStringLiteral("wrong_name"), QStringLiteral("DNS:updates.invalid"), 3) &&
        make_self_signed(folder, QStringLiteral("untrusted"),
                         {QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!ok) return made;
    const auto certificate = [&](const char* name) {
        return QSslCertificate(read_all(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".pem"))));
    };
    const auto key = [&](const char* name) {
        return QSslKey(read_all(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".key"))),
                       QSsl::Ec);
    };
    made.ca = certificate("ca");
    made.server = certificate("server");
    made.server_key = key("server");
    made.wrong_name = certificate("wrong_name");
    made.wrong_name_key = key("wrong_name");
    made.untrusted = certificate("untrusted");
    made.untrusted_key = key("untrusted");
    EXPECT_FALSE(made.ca.isNull() || made.server.isNull() || made.server_key.isNull() ||
                 made.wrong_name.isNull() || made.wrong_name_key.isNull() || made.untrusted.isNull() ||
                 made.untrusted_key.isNull())
        << "openssl output could not be read";
    return made;
}

QByteArray response(int code, const QByteArray& reason, const QByteArray& headers, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

const TestCertificates& test_certificates() {
    static const TestCertificates made = make_certificates();
    return made;
}

TrustTestCa::TrustTestCa() : _previous(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusting = _previous;
    trusting.setCaCertificates({test_certificates().ca});
    QSslConfiguration::setDefaultConfiguration(trusting);
}

TrustTestCa::~TrustTestCa() {
    QSslConfiguration::setDefaultConfiguration(_previous);
}

HttpsStub::Reply HttpsStub::ok(const QByteArray& body) {
    return {response(200, "OK", "Content-Type: application/json\r\n", body)};
}

HttpsStub::Reply HttpsStub::status(int code, const QByteArray& reason, const QByteArray& body) {
    return {response(code, reason, "Content-Type: text/plain\r\n", body)};
}

HttpsStub::Reply HttpsStub::redirect(const QString& location) {
    return {response(302, "Found", "Location: " + location.toUtf8() + "\r\n", {})};
}

HttpsStub::Reply HttpsStub::silent() {
    return {{}, true};
}

HttpsStub::HttpsStub(QObject* parent)
    : HttpsStub(test_certificates().server, test_certificates().server_key, parent) {}

HttpsStub::HttpsStub(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QObject(parent), _server(new QSslServer(this)) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server->setSslConfiguration(configuration);
    connect(_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++_connections; });
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsStub::_serve);
    EXPECT_TRUE(_server->listen(QHostAddress::LocalHost, 0)) << _server->errorString().toStdString();
}

HttpsStub::~HttpsStub() = default;

void HttpsStub::push(Reply reply) {
    _script.push_back(std::move(reply));
}

quint16 HttpsStub::port() const {
    return _server->serverPort();
}

QString HttpsStub::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

bool HttpsStub::wait_for_requests(int count, int timeout_ms) {
    return QTest::qWaitFor([&] { return _requests.size() >= count; }, timeout_ms);
}

void HttpsStub::_serve() {
    while (_server->hasPendingConnections()) {
        auto* socket = static_cast<QSslSocket*>(_server->nextPendingConnection());
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            _requests.append(buffer->left(end));
            buffer->clear();
            Reply reply = _script.empty() ? status(500, "Internal Server Error") : _script.front();
            if (!_script.empty()) _script.pop_front();
            if (reply.silent) return;
            socket->write(reply.raw);
            socket->disconnectFromHost();
        });
    }
}

}  // namespace spotwright::test
