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
            if (lower.contains(QLatin1String(word)))
                return QLatin1String(rule.message) + QStringLiteral("\n\nDetails: ") + msg;
    return {};
}

QString mask_source_secrets(const QString& text) {
    static const QRegularExpression passphrase(QStringLiteral("(passphrase=)[^&\\s]+"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString masked = video::mask_url_passwords(text);
    masked.replace(passphrase, QStringLiteral("\\1***"));
    return masked;
}

}  // namespace spotwright::ui::qml_shell
