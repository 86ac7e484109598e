#include "ui/qml_shell/bridge/source_texts.h"

#include <QRegularExpression>
#include <array>

#include "video/url_masking.h"

namespace spotwright::ui::qml_shell {

namespace {

constexpr std::array TERMINAL_PREFIXES{"RTSP connection timed out after ", "RTSP connection timed out.",
                                       "RTSP authentication failed.", "RTSP connection was refused.",
                                       "RTSP stream could not be opened."};

struct Headline {
    std::initializer_list<const char*> words;
    const char* message;
};

const std::array<Headline, 5>& headlines() {
    static const std::array<Headline, 5> rules{{
        {{"401 unauthorized", "authorization failed", "unauthorized"}, "RTSP authentication failed."},
        {{"timed out", "timeout"}, "RTSP connection timed out."},
        {{"connection refused", "refused"}, "RTSP connection was refused."},
        {{"failed to open stream"}, "RTSP stream could not be opened."},
        {{"error", "failed", "denied", "invalid", "unable", "unreachable", "not found", "disconnect",
          "closed", "password", "auth"},
         "Video source error."},
    }};
    return rules;
}

// The lower-cased openings of the PTZ controller's success and state texts.
constexpr std::array PTZ_SUCCESS_PREFIXES{
    "ptz disabled.",    "onvif configured.", "connected to onvif camera", "loaded ",
    "recalled preset ", "stored preset ",    "ptz disconnected."};

const std::array<Headline, 4>& ptz_headlines() {
    static const std::array<Headline, 4> rules{{
        {{"authority failure", "auth", "unauthorized"}, "PTZ authentication failed."},
        {{"connection refused", "newconnectionerror"}, "PTZ connection was refused."},
        {{"timed out", "timeout"}, "PTZ connection timed out."},
        {{"onvif connection failed"}, "PTZ connection failed."},
    }};
    return rules;
}

QString with_details(const char* headline, const QString& msg) {
    return QLatin1String(headline) + QStringLiteral("\n\nDetails: ") + msg;
}

}  // namespace

bool is_terminal_rtsp_startup_error(const QString& text) {
    const QString t = text.trimmed();
    for (const char* prefix : TERMINAL_PREFIXES)
        if (t.startsWith(QLatin1String(prefix))) return true;
    return false;
}

QString format_source_error(const QString& text) {
    const QString msg = text.trimmed();
    if (msg.isEmpty()) return {};
    if (is_terminal_rtsp_startup_error(msg)) return msg;
    const QString lower = msg.toLower();
    for (const Headline& rule : headlines())
        for (const char* word : rule.words)
            if (lower.contains(QLatin1String(word))) return with_details(rule.message, msg);
    return {};
}

QString format_ptz_error(const QString& text) {
    const QString msg = text.trimmed();
    if (msg.isEmpty()) return {};
    const QString lower = msg.toLower();
    for (const char* prefix : PTZ_SUCCESS_PREFIXES)
        if (lower.startsWith(QLatin1String(prefix))) return {};
    for (const Headline& rule : ptz_headlines())
        for (const char* word : rule.words)
            if (lower.contains(QLatin1String(word))) return with_details(rule.message, msg);
    return with_details("PTZ error.", msg);
}

QString mask_source_secrets(const QString& text) {
    static const QRegularExpression passphrase(QStringLiteral("(passphrase=)[^&\\s]+"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString masked = video::mask_url_passwords(text);
    masked.replace(passphrase, QStringLiteral("\\1***"));
    return masked;
}

}  // namespace spotwright::ui::qml_shell
