// Our ONVIF camera client: SOAP 1.2 over HTTP to one configured camera, only the operations the PTZ
// backend uses. Each request carries a WS-Security UsernameToken (PasswordDigest with a fresh nonce
// and Created in the camera's time) when a user name is set; an HTTP Digest challenge is answered,
// a camera offering only Basic authentication is refused (the password would cross the network in
// the clear). Requests go to the configured host alone: service addresses naming another host get
// the configured host and port, no proxy is used and no redirect is followed.
//
// Each exchange has a deadline from request to last byte; a reply body over MAX_REPLY_BYTES is
// aborted. A call waits in a local event loop of the calling thread, which QThread::quit also ends:
// the request is then aborted and the call fails with the Cancelled kind.
//
// Error texts never carry the password, a request body or an authenticated header. They carry the
// words the settings page classifies: "authentication failed", "connection refused", "timed out";
// a reply that cannot be read is an "invalid reply".
//
// Thread-safety: one client belongs to the thread that made it and is used from that thread only.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "video/ptz/onvif_soap.h"

class QNetworkAccessManager;

namespace spotwright::video::ptz {

inline constexpr qint64 MAX_REPLY_BYTES = 1024 * 1024;
inline constexpr std::chrono::milliseconds DEFAULT_EXCHANGE_DEADLINE{4000};
inline constexpr int NONCE_BYTES = 16;

class OnvifError : public std::runtime_error {
public:
    // Superseded: a move or preset recall that Qt would send again (the camera closed the connection
    // without an answer) after a Stop was sent; it is given up instead.
    enum class Kind {
        Network,
        Refused,
        Timeout,
        Authentication,
        Fault,
        InvalidReply,
        Http,
        Cancelled,
        Superseded
    };
    OnvifError(Kind kind, const std::string& message) : std::runtime_error(message), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

struct OnvifClientOptions {
    std::chrono::milliseconds deadline = DEFAULT_EXCHANGE_DEADLINE;
    // The local clock in UTC; the camera's offset from it is measured at open().
    std::function<QDateTime()> clock;
    // NONCE_BYTES fresh random bytes per call.
    std::function<QByteArray()> nonce;
};

// How a call waits for its reply.
enum class WaitMode {
    // A local event loop; QThread::quit ends it and the call fails as Cancelled.
    Interruptible,
    // Bounded by the deadline alone, also while the thread is quitting (for a last Stop).
    Uninterruptible,
};

class OnvifClient {
public:
    OnvifClient(QString host, int port, QString username, QString password, OnvifClientOptions options = {});
    ~OnvifClient();
    OnvifClient(const OnvifClient&) = delete;
    OnvifClient& operator=(const OnvifClient&) = delete;

    // GetSystemDateAndTime (unauthenticated; the camera's clock offset), then GetCapabilities for
    // the media and PTZ addresses. Throws OnvifError.
    void open();
    std::vector<soap::ProfileInfo> get_profiles();

    // A move or recall is never sent again (Qt's resend on a new connection, a challenge answered)
    // once a Stop has been sent after it: it fails as Superseded.
    void continuous_move(const QString& profile_token, std::optional<std::pair<double, double>> pan_tilt,
                         std::optional<double> zoom);
    void stop(const QString& profile_token, WaitMode mode = WaitMode::Interruptible,
              std::optional<std::chrono::milliseconds> deadline = std::nullopt);
    std::vector<soap::PresetInfo> get_presets(const QString& profile_token);
    void goto_preset(const QString& profile_token, const QString& preset_token);
    std::optional<QString> set_preset(const QString& profile_token, const QString& preset_name,
                                      const std::optional<QString>& preset_token);

    std::chrono::milliseconds deadline() const { return _options.deadline; }
    // Camera time minus local time, as measured at open().
    qint64 clock_offset_ms() const { return _clock_offset_ms; }

private:
    // `may_resend`, when given, is asked before the request goes out again.
    soap::Node _call(const QUrl& url, const char* action_ns, const soap::Element& body, bool authenticated,
                     WaitMode mode, std::chrono::milliseconds deadline,
                     const std::function<bool()>& may_resend = {});
    // True until the next Stop is sent.
    std::function<bool()> no_stop_since() const;
    std::optional<soap::UsernameToken> _token();

    QString _host;
    int _port;
    QString _username;
    QString _password;
    OnvifClientOptions _options;
    std::unique_ptr<QNetworkAccessManager> _nam;
    qint64 _clock_offset_ms = 0;
    bool _digest_offered = false;  // a 401 of this camera offered HTTP Digest
    quint64 _stops = 0;            // Stops sent: a move is never sent again after one
    QUrl _device_url;
    QUrl _media_url;
    QUrl _ptz_url;
};

}  // namespace spotwright::video::ptz
