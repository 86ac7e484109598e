/*
 * Talks to one camera by SOAP over HTTP, with every operation going through _call, which posts the
 * request, waits in a local event loop and either returns the parsed body or throws an OnvifError
 * naming the kind of failure. open() has to succeed first, because it learns the media and PTZ
 * addresses and the camera's clock offset that later calls use. As events keep running during a
 * wait, a stop() can arrive while a move is pending. A counter of stops, checked before anything
 * is sent twice, keeps such a move from being repeated after the Stop.
 */
#include "video/ptz/onvif_client.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace spotwright::video::ptz {

namespace {

const QString DEVICE_PATH = QStringLiteral("/onvif/device_service");
const QString MEDIA_PATH = QStringLiteral("/onvif/media_service");
const QString PTZ_PATH = QStringLiteral("/onvif/ptz_service");
constexpr qint64 READ_BUFFER_BYTES = 256 * 1024;

QByteArray random_nonce() {
    QByteArray nonce(NONCE_BYTES, '\0');
    // system() draws from the operating system's generator, and each byte is filled from a number
    // of its own.
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    return nonce;
}

std::string text(const QString& s) {
    return s.toStdString();
}

// Being noreturn, it lets cases of the error switch in _call end without a break.
[[noreturn]] void fail(OnvifError::Kind kind, const std::string& message) {
    throw OnvifError(kind, message);
}

// Runs a reader over a parsed body and turns its SoapReplyError into an OnvifError, so callers
// have one exception type to handle.
template <typename Read>
auto read_reply(const QString& op, Read read) {
    try {
        return read();
    } catch (const soap::SoapReplyError& e) {
        fail(OnvifError::Kind::InvalidReply, "invalid reply to " + text(op) + ": " + e.what());
    }
}

// A request's body, which Qt reads again to send the request once more (on a new connection when the
// camera closed the old one without an answer, or with credentials after a challenge) only while
// `may_resend` allows it. Not a QBuffer: Qt reads a QBuffer's bytes itself, past reset().
class RequestBody : public QIODevice {
public:
    RequestBody(const QByteArray& payload, const std::function<bool()>& may_resend)
        : _payload(payload), _may_resend(may_resend) {
        // Opened at once because Qt only uploads from a device that is already open for reading.
        open(QIODevice::ReadOnly);
    }
    // Qt rewinds the body before sending it again, so refusing here stops the resend. The flag
    // lets _call report Superseded instead of the network error Qt makes of the refusal. Without a
    // predicate a resend is always allowed.
    bool reset() override {
        if (_may_resend && !_may_resend()) {
            _refused = true;
            return false;
        }
        return QIODevice::reset();
    }
    qint64 size() const override { return _payload.size(); }
    bool refused() const { return _refused; }

protected:
    // Reads from pos(), which QIODevice keeps, so a rewound body starts from its first byte again.
    // With 10 bytes of payload and pos() at 8, a request for 16 gets 2, and the next one 0.
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min(max, _payload.size() - pos());
        if (n <= 0) return 0;
        std::memcpy(data, _payload.constData() + pos(), static_cast<std::size_t>(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _payload;
    std::function<bool()> _may_resend;
    bool _refused = false;
};

}  // namespace

OnvifClient::OnvifClient(QString host, int port, QString username, QString password,
                         OnvifClientOptions options)
    : _host(std::move(host)),
      _port(port),
      _username(std::move(username)),
      _password(std::move(password)),
      _options(std::move(options)),
      _nam(std::make_unique<QNetworkAccessManager>()) {
    // Empty functions are replaced here, so the rest of the class can call both without a check.
    if (!_options.clock) _options.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!_options.nonce) _options.nonce = random_nonce;
    // Straight to the camera: a proxy from the environment would see every request.
    _nam->setProxy(QNetworkProxy::NoProxy);
    // A redirect is handed back as an ordinary answer, which _call then refuses, so no request
    // follows the camera to another address.
    _nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // _call owns each reply through a unique_ptr; deletion by the manager as well would free it
    // twice.
    _nam->setAutoDeleteReplies(false);
    _device_url = soap::service_url(QString(), _host, _port, DEVICE_PATH);
}

OnvifClient::~OnvifClient() = default;

// Makes a new nonce and time for each envelope. The time is ours plus the offset found by open(),
// so the camera can compare it with its own clock: if it runs 90 s ahead, 90,000 ms are added.
// Without a username no token is sent.
std::optional<soap::UsernameToken> OnvifClient::_token() {
    if (_username.isEmpty()) return std::nullopt;
    soap::UsernameToken token;
    token.username = _username;
    token.password = _password;
    token.nonce = _options.nonce();
    token.created = soap::format_created(_options.clock().addMSecs(_clock_offset_ms));
    return token;
}

soap::Node OnvifClient::_call(const QUrl& url, const char* action_ns, const soap::Element& body,
                              bool authenticated, WaitMode mode, std::chrono::milliseconds deadline,
                              const std::function<bool()>& may_resend) {
    const QString op = body.name;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/soap+xml; charset=utf-8; action=\"%1/%2\"")
                          .arg(QString::fromLatin1(action_ns), op));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    std::unique_ptr<RequestBody> upload;  // outlives the reply that reads it
    std::unique_ptr<QNetworkReply> reply;
    QByteArray data;
    bool too_large = false;
    bool timed_out = false;
    bool unanswered = false;
    // Qt does not tell an authenticator's scheme, so credentials are given only once a 401 has shown
    // that the camera offers Digest; the first challenged request is then sent again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A Stop may have come while the first attempt was waiting, so the question is asked again
        // before the second.
        if (attempt > 0 && may_resend && !may_resend())
            fail(OnvifError::Kind::Superseded, "not sent again: a Stop came after it");
        // The envelope is built anew for each attempt, because a camera may refuse a nonce it has
        // already seen.
        const QByteArray payload = soap::envelope(body, authenticated ? _token() : std::nullopt);
        request.setHeader(QNetworkRequest::ContentLengthHeader, payload.size());
        auto next_upload = std::make_unique<RequestBody>(payload, may_resend);
        reply.reset(_nam->post(request, next_upload.get()));
        // Replaced only after reply.reset() has destroyed the previous reply, which could still
        // refer to the old body.
        upload = std::move(next_upload);
        // Qt buffers no more than this ahead of us, so an oversized body is cut off early.
        reply->setReadBufferSize(READ_BUFFER_BYTES);
        data.clear();
        too_large = timed_out = unanswered = false;
        int challenges = 0;

        // Ends the connections below with each attempt. The one on _nam matters most: the manager
        // lives on after this call, and its handler refers to local variables.
        QObject context;
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, [&] {
            // Said again now that Qt's transfer side exists: a size given before it started can be lost.
            reply->setReadBufferSize(READ_BUFFER_BYTES);
            bool ok = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            // A declared length over the limit ends the transfer without waiting for the body; the
            // check in readyRead covers replies that declare none or a wrong one.
            if (ok && length > MAX_REPLY_BYTES) {
                too_large = true;
                reply->abort();
            }
        });
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, [&] {
            // Asks for one byte more than the limit allows, which is enough to tell a reply of
            // exactly the limit from one that is too large.
            data += reply->read(MAX_REPLY_BYTES + 1 - data.size());
            if (data.size() > MAX_REPLY_BYTES) {
                too_large = true;
                reply->abort();
            }
        });
        QObject::connect(_nam.get(), &QNetworkAccessManager::authenticationRequired, &context,
                         [&](QNetworkReply* r, QAuthenticator* auth) {
                             // The manager is shared by all calls, so a call nested in this one's
                             // event loop raises its challenge here too; only our own reply is
                             // answered.
                             if (r != reply.get()) return;
                             // One answer per request: a second challenge means the credentials were refused.
                             if (++challenges > 1 || _username.isEmpty() || !_digest_offered) {
                                 unanswered = true;
                                 return;
                             }
                             auth->setUser(_username);
                             auth->setPassword(_password);
                         });

        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &context, [&] {
            timed_out = true;
            reply->abort();
        });
        // The deadline holds for each attempt, so a call that is sent twice can take up to double
        // that time.
        timer.start(deadline);

        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // In Interruptible mode, quitting the thread also ends loop.exec(), and an unfinished
        // reply then means cancellation. The other mode turns the loop by hand until the reply is
        // finished, so a quit does not cut it short and the timer bounds the wait. The
        // isFinished() test before exec() matters because a finished signal that has already
        // passed would never end the loop.
        if (mode == WaitMode::Interruptible) {
            if (!reply->isFinished()) loop.exec();
            if (!reply->isFinished()) {
                // The thread is quitting: give up on the camera at once.
                reply->abort();
                fail(OnvifError::Kind::Cancelled, "cancelled (" + text(op) + ")");
            }
        } else {
            while (!reply->isFinished()) loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        timer.stop();
        // Fetches what arrived after the last readyRead. An aborted reply has nothing more to
        // give.
        if (!too_large && !timed_out) data += reply->read(MAX_REPLY_BYTES + 1 - data.size());
        if (data.size() > MAX_REPLY_BYTES) too_large = true;

        const bool digest = reply->rawHeader("WWW-Authenticate").toLower().contains("digest");
        // Goes round again only when the missing credentials were the cause and Digest is on
        // offer. With _digest_offered already set, a 401 means refused credentials, and sending
        // again would not help.
        if (attempt == 0 && unanswered && !_digest_offered && digest && !_username.isEmpty() && !too_large &&
            !timed_out) {
            _digest_offered = true;
            continue;
        }
        break;
    }
    // A camera that offers both schemes does not count as basic only, since Digest can be used
    // with it.
    const bool basic_only = unanswered && !_username.isEmpty() &&
                            !reply->rawHeader("WWW-Authenticate").toLower().contains("digest") &&
                            reply->rawHeader("WWW-Authenticate").toLower().contains("basic");

    const std::string where = text(_host) + ":" + std::to_string(_port);
    // Our own reasons come before reply->error(), because abort() and a refused resend also leave
    // an error on the reply, and the switch below would report it as a network failure.
    if (upload->refused()) fail(OnvifError::Kind::Superseded, "not sent again: a Stop came after it");
    if (too_large)
        fail(OnvifError::Kind::InvalidReply, "invalid reply to " + text(op) + ": reply larger than 1 MiB");
    if (timed_out)
        fail(OnvifError::Kind::Timeout,
             "timed out after " + std::to_string(deadline.count()) + " ms waiting for " + text(op));
    if (basic_only)
        fail(OnvifError::Kind::Authentication,
             "authentication failed: the camera offers only HTTP Basic authentication, which would send the "
             "password in the clear");

    // Without an HTTP answer the attribute is missing and the status is 0, which none of the range
    // tests below matches.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        fail(OnvifError::Kind::Http,
             "redirect refused (HTTP " + std::to_string(status) + ", " + text(op) + ")");

    const auto error = reply->error();
    // Separates answers from the camera, which go on to be parsed, from failures of the
    // connection, which end here.
    switch (error) {
        case QNetworkReply::NoError:
        case QNetworkReply::ContentAccessDenied:
        case QNetworkReply::ContentNotFoundError:
        case QNetworkReply::ContentOperationNotPermittedError:
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::InternalServerError:
        case QNetworkReply::UnknownContentError:
        case QNetworkReply::UnknownServerError:
        case QNetworkReply::ServiceUnavailableError:
        case QNetworkReply::AuthenticationRequiredError:
            break;  // an HTTP answer: its body may carry the SOAP fault
        case QNetworkReply::ConnectionRefusedError:
            fail(OnvifError::Kind::Refused, "connection refused by " + where);
        case QNetworkReply::HostNotFoundError:
            fail(OnvifError::Kind::Network, "host not found: " + text(_host));
        case QNetworkReply::TimeoutError:
            fail(OnvifError::Kind::Timeout, "timed out connecting to " + where);
        case QNetworkReply::RemoteHostClosedError:
            fail(OnvifError::Kind::Network, "connection closed by " + where + " (" + text(op) + ")");
        default:
            fail(OnvifError::Kind::Network, "network error " + std::to_string(static_cast<int>(error)) +
                                                " talking to " + where + " (" + text(op) + ")");
    }

    std::optional<soap::Node> parsed;
    try {
        parsed = soap::parse_body(data);
    } catch (const soap::SoapReplyError& e) {
        // The body could not be parsed, so the status decides: a 401 with an HTML page is an
        // authentication failure, a 500 with one an HTTP error, and only an otherwise good status
        // blames the reply itself.
        if (status == 401 || error == QNetworkReply::AuthenticationRequiredError)
            fail(OnvifError::Kind::Authentication, "authentication failed (HTTP 401, " + text(op) + ")");
        if (status >= 400)
            fail(OnvifError::Kind::Http, "HTTP error " + std::to_string(status) + " (" + text(op) + ")");
        fail(OnvifError::Kind::InvalidReply, "invalid reply to " + text(op) + ": " + e.what());
    }
    // Looked at before the status, because SOAP faults usually come with a 400 or 500 and their
    // reason says more than the number does.
    if (auto fault = soap::find_fault(*parsed)) {
        if (fault->not_authorized || status == 401)
            fail(OnvifError::Kind::Authentication, "authentication failed (" + text(op) +
                                                       (fault->reason.isEmpty() ? "" : ": ") +
                                                       text(fault->reason) + ")");
        // The camera's own words, as they stand.
        fail(OnvifError::Kind::Fault, text(fault->reason));
    }
    // Reached when the body is valid SOAP without a fault, yet the status still reports an error.
    if (status == 401 || error == QNetworkReply::AuthenticationRequiredError)
        fail(OnvifError::Kind::Authentication, "authentication failed (HTTP 401, " + text(op) + ")");
    if (status >= 400 || error != QNetworkReply::NoError)
        fail(OnvifError::Kind::Http, "HTTP error " + std::to_string(status) + " (" + text(op) + ")");
    return std::move(*parsed);
}

void OnvifClient::open() {
    const auto mode = WaitMode::Interruptible;
    try {
        // Sent without a token, since a token's time can only be right once the offset is known.
        const soap::Node body = _call(_device_url, soap::NS_DEVICE, soap::get_system_date_and_time(), false,
                                      mode, _options.deadline);
        // The offset is camera time minus ours: 12:01:30 there and 12:00:00 here gives +90,000 ms.
        // A reply without a usable time leaves the offset as it was, while an unreadable one
        // throws InvalidReply and ends the connect.
        if (auto camera_time = read_reply(QStringLiteral("GetSystemDateAndTime"),
                                          [&] { return soap::read_system_date_and_time(body); }))
            _clock_offset_ms = _options.clock().msecsTo(*camera_time);
    } catch (const OnvifError& e) {
        // A camera that will not tell its time is used with ours; anything else ends the connect.
        if (e.kind() != OnvifError::Kind::Fault && e.kind() != OnvifError::Kind::Http) throw;
    }
    const soap::Node body =
        _call(_device_url, soap::NS_DEVICE, soap::get_capabilities(), true, mode, _options.deadline);
    const auto caps =
        read_reply(QStringLiteral("GetCapabilities"), [&] { return soap::read_capabilities(body); });
    // Both services are checked before either address is stored, so a failed open() leaves the
    // earlier addresses in place.
    if (caps.media_xaddr.isEmpty())
        fail(OnvifError::Kind::InvalidReply, "the camera offers no media service");
    if (caps.ptz_xaddr.isEmpty()) fail(OnvifError::Kind::InvalidReply, "the camera offers no PTZ service");
    _media_url = soap::service_url(caps.media_xaddr, _host, _port, MEDIA_PATH);
    _ptz_url = soap::service_url(caps.ptz_xaddr, _host, _port, PTZ_PATH);
}

std::vector<soap::ProfileInfo> OnvifClient::get_profiles() {
    const soap::Node body = _call(_media_url, soap::NS_MEDIA, soap::get_profiles(), true,
                                  WaitMode::Interruptible, _options.deadline);
    return read_reply(QStringLiteral("GetProfiles"), [&] { return soap::read_profiles(body); });
}

// Remembers the count of stops at the time of the call. Taken at 4, the predicate turns false as
// soon as stop() makes it 5, and stays so as the count rises. It refers to this client and must
// not outlive it.
std::function<bool()> OnvifClient::no_stop_since() const {
    return [this, stops = _stops] { return _stops == stops; };
}

void OnvifClient::continuous_move(const QString& profile_token,
                                  std::optional<std::pair<double, double>> pan_tilt,
                                  std::optional<double> zoom) {
    // A move repeated after a Stop would set the camera going again with nothing left to halt it,
    // so the resend depends on the predicate.
    _call(_ptz_url, soap::NS_PTZ, soap::continuous_move(profile_token, pan_tilt, zoom), true,
          WaitMode::Interruptible, _options.deadline, no_stop_since());
}

void OnvifClient::stop(const QString& profile_token, WaitMode mode,
                       std::optional<std::chrono::milliseconds> deadline) {
    // Counted before the request goes out, because the event loop inside _call can also drive a
    // pending move, whose resend must already be barred by then. The count stands even if this
    // Stop fails.
    ++_stops;
    // Halts pan/tilt and zoom together. No predicate is passed, so a Stop may always be sent
    // again.
    _call(_ptz_url, soap::NS_PTZ, soap::stop(profile_token, true, true), true, mode,
          deadline.value_or(_options.deadline));
}

std::vector<soap::PresetInfo> OnvifClient::get_presets(const QString& profile_token) {
    const soap::Node body = _call(_ptz_url, soap::NS_PTZ, soap::get_presets(profile_token), true,
                                  WaitMode::Interruptible, _options.deadline);
    return read_reply(QStringLiteral("GetPresets"), [&] { return soap::read_presets(body); });
}

void OnvifClient::goto_preset(const QString& profile_token, const QString& preset_token) {
    // Going to a preset moves the camera too, so it is held back after a Stop just like a
    // continuous move.
    _call(_ptz_url, soap::NS_PTZ, soap::goto_preset(profile_token, preset_token), true,
          WaitMode::Interruptible, _options.deadline, no_stop_since());
}

std::optional<QString> OnvifClient::set_preset(const QString& profile_token, const QString& preset_name,
                                               const std::optional<QString>& preset_token) {
    // Storing a preset moves nothing, so a Stop in between does not prevent a resend.
    const soap::Node body =
        _call(_ptz_url, soap::NS_PTZ, soap::set_preset(profile_token, preset_name, preset_token), true,
              WaitMode::Interruptible, _options.deadline);
    return read_reply(QStringLiteral("SetPreset"), [&] { return soap::read_set_preset(body); });
}

}  // namespace spotwright::video::ptz
