// A fake ONVIF camera for tests: a QTcpServer on a loopback address, port 0, on its own thread. It
// records every HTTP request and answers through a handler; FakeCamera is the usual handler, with
// canned replies, the WS-Security UsernameToken checked and, when asked, HTTP Digest.
#pragma once

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace spotwright::test {

// The XML helpers parse the body afresh on each call and compare local names, so the namespace
// prefixes a client picks do not matter.
struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // keys lower-cased
    QByteArray body;

    // The local name of the first element inside the SOAP Body ("GetProfiles").
    QString op() const {
        QXmlStreamReader xml(body);
        // The flag is tested before it is set, so Body itself is not returned, and elements in the
        // SOAP Header are passed over. Broken XML also ends the loop, because atEnd() is true
        // after an error, and the result is then empty.
        bool in_body = false;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (in_body) return xml.name().toString();
            if (xml.name() == QLatin1String("Body")) in_body = true;
        }
        return {};
    }
    // Each element of that local name, as its attributes plus "#text" for its text.
    std::vector<QMap<QString, QString>> elements(const QString& local_name) const {
        std::vector<QMap<QString, QString>> out;
        QXmlStreamReader xml(body);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != local_name) continue;
            QMap<QString, QString> e;
            // Attributes have to be read before the text: readElementText moves the reader on to
            // the end tag, where they are gone.
            for (const auto& a : xml.attributes()) e[a.name().toString()] = a.value().toString();
            // Includes the text of child elements. The reader skips past them, so a nested element
            // of the same name gets no entry of its own.
            e[QStringLiteral("#text")] = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            out.push_back(e);
        }
        return out;
    }
    // Takes the first match. An absent element gives nullopt, an empty one an empty string.
    std::optional<QString> text(const QString& local_name) const {
        auto all = elements(local_name);
        if (all.empty()) return std::nullopt;
        return all.front().value(QStringLiteral("#text"));
    }
    // The names of the body operation's child elements, in order.
    QStringList body_children() const {
        QStringList out;
        QXmlStreamReader xml(body);
        // With Envelope at depth 1 and Body at 2, the operation is at 3 and its children at 4;
        // anything deeper is ignored.
        int depth = 0, op_depth = -1;
        bool in_body = false;
        while (!xml.atEnd()) {
            const auto t = xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
                // The three tests run in this order so that an element is judged by what came
                // before it: Body is not taken for the operation, nor the operation for its own
                // child.
                if (op_depth > 0 && depth == op_depth + 1) out << xml.name().toString();
                if (in_body && op_depth < 0) op_depth = depth;
                if (xml.name() == QLatin1String("Body")) in_body = true;
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        return out;
    }
};

struct HttpResponse {
    // Silent sends nothing and leaves the connection open. Trickle announces the whole length but
    // sends one byte a second. Chunked splits the body into small chunks. Raw sends the body as
    // the complete reply, so it must hold its own status line and headers.
    enum class Mode { Normal, Silent, Trickle, Chunked, Stream, Raw };
    Mode mode = Mode::Normal;
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 stream_bytes = 0;  // Stream: this many filler bytes, no length announced
};

// The listening socket and its connections live on this thread, inside run(), and the handler is
// called there too. Other threads reach the shared state through _mutex or the atomics.
class FakeOnvifServer : public QThread {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listens on `port`, a free one when 0.
    explicit FakeOnvifServer(Handler handler, QHostAddress address = QHostAddress(QHostAddress::LocalHost),
                             quint16 port = 0)
        : _handler(std::move(handler)), _address(address), _port(port) {
        auto ready = _ready.get_future();
        start();
        // Blocks until run() has stored the real port, so port() needs no lock afterwards and a
        // client can connect as soon as the constructor returns.
        ready.wait();
    }
    ~FakeOnvifServer() override {
        // Ends the event loop and joins the thread. The server on run()'s stack goes with its
        // sockets before the members they use are destroyed.
        quit();
        wait();
    }

    quint16 port() const { return _port; }
    QString host() const { return _address.toString(); }
    // Applies from the next request to be handled, including one that is being held at the moment.
    void set_handler(Handler handler) {
        std::lock_guard lock(_mutex);
        _handler = std::move(handler);
    }
    // How many milliseconds a request lies unread before the camera takes it (as a network that
    // holds it would): it is recorded and answered then, also if its sender has gone meanwhile.
    void set_hold(std::function<int(const HttpRequest&)> hold) {
        std::lock_guard lock(_mutex);
        _hold = std::move(hold);
    }
    // Returns a snapshot, so the caller can walk it while further requests arrive.
    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    std::vector<HttpRequest> requests_for(const QString& op) const {
        std::vector<HttpRequest> out;
        for (auto& r : requests())
            if (r.op() == op) out.push_back(r);
        return out;
    }
    void clear_requests() {
        std::lock_guard lock(_mutex);
        _requests.clear();
    }
    // Counts accepted connections, including those that send no complete request.
    int connections() const { return _connections.load(); }
    // Bytes written by Stream replies so far (what the peer's kernel took in counts too).
    qint64 streamed() const { return _streamed.load(); }
    // Whether the peer closed a connection while a Stream reply was still being written.
    bool stream_hung_up() const { return _stream_hung_up.load(); }

protected:
    void run() override {
        // Created here and not as a member, so that it belongs to this thread and its signals are
        // handled by the loop below.
        QTcpServer server;
        server.listen(_address, _port);
        // With port 0 the system picks a free one, and this reads back which.
        _port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++_connections;
                // One buffer per connection, kept alive by the lambda, because a request may
                // arrive in several reads.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    _serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Comes after listen() and the port, since the constructor is waiting for both.
        _ready.set_value();
        exec();
    }

private:
    static QByteArray reason(int status) {
        switch (status) {
            case 200:
                return "OK";
            case 302:
                return "Found";
            case 400:
                return "Bad Request";
            case 401:
                return "Unauthorized";
            default:
                return "Error";
        }
    }

    // Runs on every read over all bytes gathered so far. It returns without touching the buffer
    // until a whole request is there, and then removes exactly that request.
    void _serve(QTcpSocket* socket, QByteArray& buffer) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        HttpRequest request;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. value() gives an empty string where a part is missing.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // A missing or unreadable length counts as 0, so the request is taken to have no body.
        const int length = request.headers.value("content-length", "0").toInt();
        // The blank line takes four bytes: with the headers ending at 100 and a length of 50, the
        // request is complete at 154 bytes.
        if (buffer.size() < end + 4 + length) return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        int hold_ms = 0;
        {
            std::lock_guard lock(_mutex);
            // Called with _mutex held, so the hold function must not call methods of this server
            // that lock it, such as requests().
            if (_hold) hold_ms = _hold(request);
        }
        if (hold_ms > 0) {
            // No context object is given, so the timer fires even after the socket has been
            // deleted. The QPointer is null by then, and _handle records the request without
            // answering. The event loop keeps serving other connections during the wait.
            QTimer::singleShot(
                hold_ms, [this, peer = QPointer<QTcpSocket>(socket), request] { _handle(peer, request); });
            return;
        }
        _handle(socket, request);
    }

    void _handle(QPointer<QTcpSocket> socket, const HttpRequest& request) {
        Handler handler;
        {
            std::lock_guard lock(_mutex);
            _requests.push_back(request);
            // The handler is copied under the lock and called outside it, so it may take its time
            // or call requests() itself. The request is already recorded at that point.
            handler = _handler;
        }
        const HttpResponse response = handler(request);
        if (socket) _respond(socket, response);
    }

    void _respond(QTcpSocket* socket, const HttpResponse& r) {
        using Mode = HttpResponse::Mode;
        // The client has to run into its own timeout.
        if (r.mode == Mode::Silent) return;
        if (r.mode == Mode::Raw) {
            socket->write(r.body);
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
        head += "Content-Type: application/soap+xml; charset=utf-8\r\nConnection: close\r\n";
        for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
        if (r.mode == Mode::Chunked) {
            head += "Transfer-Encoding: chunked\r\n\r\n";
            // A body of 20 bytes goes out as chunks of 7, 7 and 6, with sizes in hexadecimal. Such
            // short chunks cut through tags, so a client must join them before parsing. An empty
            // body leaves just the closing chunk.
            for (qsizetype i = 0; i < r.body.size(); i += 7) {
                const QByteArray part = r.body.mid(i, 7);
                head += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
            }
            socket->write(head + "0\r\n\r\n");
            // Closes once the pending bytes have been written.
            socket->disconnectFromHost();
            return;
        }
        if (r.mode == Mode::Stream) {
            socket->write(head + "\r\n");
            auto left = std::make_shared<qint64>(r.stream_bytes);
            // Writes at most 64 KiB per call, and bytesWritten calls it again, so 1 MiB takes 16
            // writes. The connection stays open after the last one.
            auto pump = [this, socket, left] {
                if (*left <= 0 || socket->state() != QAbstractSocket::ConnectedState) return;
                // Stops while more than 256 KiB are waiting, so at most about 320 KiB queue up in
                // the socket and streamed() follows what the peer takes.
                if (socket->bytesToWrite() > 256 * 1024) return;
                const qint64 n = std::min<qint64>(*left, 64 * 1024);
                socket->write(QByteArray(n, 'x'));
                *left -= n;
                _streamed += n;
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            // The peer's departure counts as a hang-up just while filler is still left to write; a
            // close after the last byte does not set the flag.
            QObject::connect(socket, &QTcpSocket::stateChanged, socket,
                             [this, left](QAbstractSocket::SocketState s) {
                                 if (s == QAbstractSocket::UnconnectedState && *left > 0)
                                     _stream_hung_up = true;
                             });
            QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this, left] {
                if (*left > 0) _stream_hung_up = true;
            });
            // Starts the chain with the first piece.
            pump();
            return;
        }
        // Reached by Normal and Trickle replies. The length is that of the full body, so a
        // trickled reply looks unfinished until its last byte.
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
        if (r.mode == Mode::Trickle) {
            socket->write(head);
            auto sent = std::make_shared<qsizetype>(0);
            // The socket owns the timer, so it stops when the connection is deleted.
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, sent, body = r.body] {
                if (*sent < body.size()) socket->write(body.mid((*sent)++, 1));
            });
            // The first byte follows after a second, and a 300-byte body needs five minutes. A
            // client whose timeout restarts with each byte would wait all that time; a limit on
            // the whole request ends it.
            timer->start(1000);
            return;
        }
        socket->write(head + r.body);
        socket->disconnectFromHost();
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex _mutex;
    Handler _handler;                              // guarded by _mutex
    std::function<int(const HttpRequest&)> _hold;  // guarded by _mutex
    std::vector<HttpRequest> _requests;            // guarded by _mutex
    QHostAddress _address;
    std::promise<void> _ready;
    quint16 _port = 0;
    // These counters are written on the server thread and read from the test's thread without the
    // mutex.
    std::atomic<int> _connections{0};
    std::atomic<qint64> _streamed{0};
    std::atomic<bool> _stream_hung_up{false};
};

// The inserted text goes in as it is, so it must be well-formed, escaped XML and use just the
// prefixes declared here.
inline QByteArray soap_reply(const QString& inner) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
               "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
               "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
               "xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
               "<env:Body>%1</env:Body></env:Envelope>")
        .arg(inner)
        .toUtf8();
}

inline QByteArray soap_fault(const QString& reason,
                             const QString& subcode = QStringLiteral("ter:ActionNotSupported")) {
    // Builds the body alone; the HTTP status is up to the caller.
    return soap_reply(
        QStringLiteral("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>%1"
                       "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">%2"
                       "</env:Text></env:Reason></env:Fault>")
            .arg(subcode, reason));
}

// A camera with canned replies. The UsernameToken of every request but GetSystemDateAndTime is
// checked against `password` and the camera's clock (now + clock_offset_s); a wrong one gets a
// NotAuthorized fault. With http_digest every request must also pass HTTP Digest (MD5, qop=auth);
// with basic_only the camera asks for Basic authentication and nothing else.
struct FakeCamera {
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("s3cret");
    bool http_digest = false;
    bool basic_only = false;
    // Shifts both the time the camera reports and the time it checks tokens against. With 3600, a
    // client that stamps its tokens by its own clock is refused, and one that adopts the camera's
    // clock passes.
    qint64 clock_offset_s = 0;
    QString xaddr_base;  // "http://host:port"; defaults to the server's own
    // Just the second profile has a PTZConfiguration, so taking the first one does not find the
    // profile that can move.
    QString profiles = QStringLiteral(
        "<trt:Profiles token=\"A\"><tt:Name>main</tt:Name></trt:Profiles>"
        "<trt:Profiles token=\"B\"><tt:Name>ptz</tt:Name><tt:PTZConfiguration token=\"p\"/></trt:Profiles>");
    QString presets = QStringLiteral(
        "<tptz:Preset token=\"1\"><tt:Name>Stage left</tt:Name></tptz:Preset>"
        "<tptz:Preset token=\"2\"><tt:Name>Stage right</tt:Name></tptz:Preset>");
    QString set_preset_reply = QStringLiteral("<tptz:PresetToken>7</tptz:PresetToken>");
    // Answers an operation before the canned replies when it gives a value.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> override_reply;
    // Filled in by serve_with().
    quint16 port = 0;
    QString host = QStringLiteral("127.0.0.1");

    static QByteArray md5_hex(const QByteArray& s) {
        return QCryptographicHash::hash(s, QCryptographicHash::Md5).toHex();
    }

    // The password digest is Base64(SHA-1(nonce + created + password)), with the nonce decoded to
    // raw bytes and the time exactly as the client wrote it.
    bool wsse_ok(const HttpRequest& r) const {
        const auto username = r.text(QStringLiteral("Username"));
        const auto digest = r.text(QStringLiteral("Password"));
        const auto nonce = r.text(QStringLiteral("Nonce"));
        const auto created = r.text(QStringLiteral("Created"));
        // All four elements have to be present before they are dereferenced further down.
        if (!username || !digest || !nonce || !created || *username != user) return false;
        const QDateTime when = QDateTime::fromString(*created, Qt::ISODate);
        const QDateTime camera_now = QDateTime::currentDateTimeUtc().addSecs(clock_offset_s);
        // Allows 60 seconds either way: a token 60 seconds old passes, one of 61 is refused.
        if (!when.isValid() || std::abs(when.secsTo(camera_now)) > 60) return false;
        QCryptographicHash sha1(QCryptographicHash::Sha1);
        sha1.addData(QByteArray::fromBase64(nonce->toLatin1()));
        sha1.addData(created->toUtf8());
        sha1.addData(password.toUtf8());
        return sha1.result().toBase64() == digest->toLatin1();
    }

    bool digest_ok(const HttpRequest& r) const {
        const QByteArray auth = r.headers.value("authorization");
        if (!auth.startsWith("Digest ")) return false;
        QMap<QByteArray, QByteArray> p;
        // Values come quoted or bare, as in username="x" and nc=00000001. The second group holds a
        // quoted value, the third a bare one.
        static const QRegularExpression param(QString::fromLatin1(R"re((\w+)=(?:"([^"]*)"|([^,\s]*)))re"));
        for (auto it = param.globalMatch(QString::fromLatin1(auth.mid(7))); it.hasNext();) {
            const auto m = it.next();
            p[m.captured(1).toLatin1()] =
                (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)).toLatin1();
        }
        // The realm is fixed here and must match the one in the challenge of operator(), or no
        // client could compute the same hash.
        const QByteArray ha1 = md5_hex(user.toUtf8() + ":fake-camera:" + password.toUtf8());
        const QByteArray ha2 = md5_hex(r.method + ":" + p.value("uri"));
        // The qop=auth form: MD5 over HA1, nonce, nc, cnonce, qop and HA2, joined by colons.
        const QByteArray expected = md5_hex(ha1 + ":" + p.value("nonce") + ":" + p.value("nc") + ":" +
                                            p.value("cnonce") + ":" + p.value("qop") + ":" + ha2);
        // The nonce has to be the one from the challenge. A parameter missing from the header
        // reads as empty, so a missing username, nonce or response fails here.
        return p.value("username") == user.toUtf8() && p.value("nonce") == "n0nce" &&
               p.value("response") == expected;
    }

    // The checks run in a fixed order: Basic, HTTP Digest, override_reply, the clock request, the
    // UsernameToken and then the canned replies.
    HttpResponse operator()(const HttpRequest& r) const {
        HttpResponse out;
        if (basic_only) {
            out.status = 401;
            out.headers.append(
                qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"fake-camera\"")));
            return out;
        }
        if (http_digest && !digest_ok(r)) {
            out.status = 401;
            out.headers.append(
                qMakePair(QByteArray("WWW-Authenticate"),
                          QByteArray("Digest realm=\"fake-camera\", qop=\"auth\", nonce=\"n0nce\", "
                                     "algorithm=MD5")));
            return out;
        }
        // Placed before the token check, so an override also answers requests with a wrong token,
        // but after HTTP Digest, which it cannot bypass.
        if (override_reply)
            if (auto reply = override_reply(r)) return *reply;
        const QString op = r.op();
        // Answered before the token check because a client needs the camera's clock to stamp a
        // token that will be accepted.
        if (op == QLatin1String("GetSystemDateAndTime")) {
            const QDateTime t = QDateTime::currentDateTimeUtc().addSecs(clock_offset_s);
            out.body = soap_reply(
                QStringLiteral(
                    "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time>"
                    "<tt:Hour>%1</tt:Hour><tt:Minute>%2</tt:Minute><tt:Second>%3</tt:Second></tt:Time>"
                    "<tt:Date><tt:Year>%4</tt:Year><tt:Month>%5</tt:Month><tt:Day>%6</tt:Day></tt:Date>"
                    "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>")
                    .arg(t.time().hour())
                    .arg(t.time().minute())
                    .arg(t.time().second())
                    .arg(t.date().year())
                    .arg(t.date().month())
                    .arg(t.date().day()));
            return out;
        }
        if (!wsse_ok(r)) {
            // The fault travels with a status other than 200, so a client has to read the body of
            // an error reply to see NotAuthorized.
            out.status = 400;
            out.body =
                soap_fault(QStringLiteral("Sender not Authorized"), QStringLiteral("ter:NotAuthorized"));
            return out;
        }
        const QString base =
            xaddr_base.isEmpty() ? QStringLiteral("http://%1:%2").arg(host).arg(port) : xaddr_base;
        // An operation without a branch gets an empty response element named after it: GotoPreset
        // is answered with tptz:GotoPresetResponse.
        if (op == QLatin1String("GetCapabilities"))
            out.body = soap_reply(
                QStringLiteral("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media><tt:XAddr>"
                               "%1/onvif/media_service</tt:XAddr></tt:Media><tt:PTZ><tt:XAddr>"
                               "%1/onvif/ptz_service</tt:XAddr></tt:PTZ></tds:Capabilities>"
                               "</tds:GetCapabilitiesResponse>")
                    .arg(base));
        else if (op == QLatin1String("GetProfiles"))
            out.body = soap_reply(
                QStringLiteral("<trt:GetProfilesResponse>%1</trt:GetProfilesResponse>").arg(profiles));
        else if (op == QLatin1String("GetPresets"))
            out.body = soap_reply(
                QStringLiteral("<tptz:GetPresetsResponse>%1</tptz:GetPresetsResponse>").arg(presets));
        else if (op == QLatin1String("SetPreset"))
            out.body = soap_reply(
                QStringLiteral("<tptz:SetPresetResponse>%1</tptz:SetPresetResponse>").arg(set_preset_reply));
        else
            out.body = soap_reply(QStringLiteral("<tptz:%1Response/>").arg(op));
        return out;
    }
};

// A server running `camera`, which learns the server's port for its service addresses.
inline std::unique_ptr<FakeOnvifServer> serve_camera(FakeCamera camera) {
    // The port is known only once the server runs, so it starts with an empty handler and receives
    // the camera after its port is set.
    auto server = std::make_unique<FakeOnvifServer>([](const HttpRequest&) { return HttpResponse{}; });
    camera.port = server->port();
    // Stores a copy, so the camera must be fully set up before serve_camera is called; later
    // changes to the caller's object have no effect.
    server->set_handler(camera);
    return server;
}

}  // namespace spotwright::test
