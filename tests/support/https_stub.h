// An HTTPS server on 127.0.0.1 (port 0) that answers each request with the next scripted reply, and
// the certificates it needs, made once per test program by the `openssl` tool: a test CA, a server
// certificate it signs for IP:127.0.0.1, one it signs for another name, and a self-signed one.
// Clients trust the test CA only while a TrustTestCa lives (through Qt's default SSL configuration).
// GUI thread only; the stub answers from the event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <deque>

class QSslServer;

namespace spotwright::test {

struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;  // signed by ca, subjectAltName IP:127.0.0.1
    QSslKey server_key;
    QSslCertificate wrong_name;  // signed by ca, subjectAltName DNS:updates.invalid
    QSslKey wrong_name_key;
    QSslCertificate untrusted;  // self-signed, subjectAltName IP:127.0.0.1
    QSslKey untrusted_key;
};

// Made on first use; a failing `openssl` run fails the test that asked and leaves null certificates.
const TestCertificates& test_certificates();

// Makes the test CA the only trusted root while it lives.
class TrustTestCa {
public:
    TrustTestCa();
    ~TrustTestCa();
    TrustTestCa(const TrustTestCa&) = delete;
    TrustTestCa& operator=(const TrustTestCa&) = delete;

private:
    QSslConfiguration _previous;
};

class HttpsStub : public QObject {
public:
    struct Reply {
        QByteArray raw;       // the whole HTTP response, sent as it stands; the connection then closes
        bool silent = false;  // read the request and never answer
    };
    // 200 with the body (Content-Type application/json).
    static Reply ok(const QByteArray& body);
    static Reply status(int code, const QByteArray& reason, const QByteArray& body = {});
    static Reply redirect(const QString& location);
    static Reply silent();

    // Serves the test server certificate, or the given one.
    explicit HttpsStub(QObject* parent = nullptr);
    HttpsStub(const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);
    ~HttpsStub() override;

    // Replies in the order the requests come; beyond the script every request gets a 500.
    void push(Reply reply);
    quint16 port() const;
    // "https://127.0.0.1:<port><path>".
    QString url(const QString& path = QStringLiteral("/manifest")) const;
    // TCP connections that reached the encryption handshake, whether it succeeded or not.
    int connections() const { return _connections; }
    // Request heads (request line and headers) in arrival order.
    const QList<QByteArray>& requests() const { return _requests; }
    // Runs the event loop until `count` requests have arrived or `timeout_ms` have passed.
    bool wait_for_requests(int count, int timeout_ms = 10000);

private:
    void _serve();

    QSslServer* _server = nullptr;
    std::deque<Reply> _script;
    QList<QByteArray> _requests;
    int _connections = 0;
};

}  // namespace spotwright::test
