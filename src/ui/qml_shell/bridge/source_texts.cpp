/*
 * Turns raw receiver and PTZ controller texts into operator messages by searching the lower-cased
 * text for the words of an ordered rule table, where the first hit wins. A source text that hits
 * no rule counts as plain status and gives an empty result, while a PTZ text counts as an error
 * unless it opens like a known success. The formatters keep the trimmed original under "Details:"
 * with its secrets still in it, so their result has to pass mask_source_secrets before it is shown
 * or logged; source_failure_line does that itself.
 */
#include "ui/qml_shell/bridge/source_texts.h"

#include <QRegularExpression>
#include <array>

#include "core/video_source_kinds.h"
#include "video/rtsp/rtsp_failure_texts.h"
#include "video/url_masking.h"

namespace spotwright::ui::qml_shell {

namespace {

// The words must be lower case, since they are compared with lowered text. The list only refers to
// its words, so rows are written in place inside a static table; a list copied from a temporary
// row would dangle.
struct Headline {
    std::initializer_list<const char*> words;
    const char* message;
};

constexpr const char* GENERIC_HEADLINE = "Video source error.";

// The connection headlines carry the stream kind ("%1"); the last one is the generic headline.
const std::array<Headline, 7>& headlines() {
    // Order decides: "Failed to open stream: timed out" fits three rows and reads as a time-out
    // because that row comes first. The broad words of the last row would swallow every other case
    // if it moved up.
    static const std::array<Headline, 7> rules{{
        {{"401 unauthorized", "authorization failed", "unauthorized"}, "%1 authentication failed."},
        {{"404 not found"}, "%1 stream not found: check the stream path."},
        {{"is not rtsp"}, video::rtsp::NOT_RTSP_TEXT},
        {{"timed out", "timeout"}, "%1 connection timed out."},
        {{"connection refused", "refused"}, "%1 connection was refused."},
        {{"failed to open stream", "failed to open srt stream"}, "%1 stream could not be opened."},
        {{"error", "failed", "denied", "invalid", "unable", "unreachable", "not found", "disconnect",
          "closed", "password", "auth"},
         GENERIC_HEADLINE},
    }};
    return rules;
}

// Also collapses single line breaks and runs of spaces, so the result is one line:
// "A\nB\n\nDetails: C" gives "A B".
QString first_paragraph(const QString& text) {
    const qsizetype cut = text.indexOf(QStringLiteral("\n\n"));
    return (cut < 0 ? text : text.left(cut)).simplified();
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

QString with_details(const QString& headline, const QString& msg) {
    return headline + QStringLiteral("\n\nDetails: ") + msg;
}

}  // namespace

bool is_terminal_rtsp_startup_error(const QString& text) {
    const QString t = text.trimmed();
    for (const char* prefix : video::rtsp::FAILURE_HEADLINES)
        if (t.startsWith(QLatin1String(prefix))) return true;
    return false;
}

QString format_source_error(const QString& text) {
    return format_source_error(text, core::video_kind_text(core::VIDEO_KIND_RTSP));
}

QString format_source_error(const QString& text, const QString& protocol) {
    const QString msg = text.trimmed();
    if (msg.isEmpty()) return {};
    // Such a text already is operator wording; the word search below would wrap it in a second
    // headline and repeat it as its own details.
    if (is_terminal_rtsp_startup_error(msg)) return msg;
    const QString lower = msg.toLower();
    const core::VideoSourceKind* source = core::find_video_source_kind(protocol);
    // An unknown protocol, or a kind without a headline name, reads as RTSP.
    const QString kind = source && !source->headline_name.empty()
                             ? core::video_kind_text(source->headline_name)
                             : QStringLiteral("RTSP");
    // "Connection refused" from an "srt" source becomes "SRT connection was refused." with the
    // original as details. The kind is filled in before the details are added, so a "%1" inside
    // the receiver's text stays as it is.
    for (const Headline& rule : headlines())
        for (const char* word : rule.words)
            if (lower.contains(QLatin1String(word)))
                return with_details(QString::fromLatin1(rule.message).replace(QLatin1String("%1"), kind),
                                    msg);
    return {};
}

QString source_failure_line(const QString& text, const QString& protocol) {
    const QString message = format_source_error(text, protocol);
    if (message.isEmpty()) return {};
    const QString headline = first_paragraph(mask_source_secrets(message));
    // "invalid stream id" hits only the last rule, whose headline says nothing useful, so the
    // badge shows "invalid stream id" itself.
    if (headline != QLatin1String(GENERIC_HEADLINE)) return headline;
    return first_paragraph(mask_source_secrets(text.trimmed()));
}

QString format_ptz_error(const QString& text) {
    const QString msg = text.trimmed();
    if (msg.isEmpty()) return {};
    const QString lower = msg.toLower();
    // Tested before the error words, because a success text can carry a name that contains one:
    // "Recalled preset Author desk" holds "auth" and would read as an authentication failure.
    for (const char* prefix : PTZ_SUCCESS_PREFIXES)
        if (lower.startsWith(QLatin1String(prefix))) return {};
    for (const Headline& rule : ptz_headlines())
        for (const char* word : rule.words)
            if (lower.contains(QLatin1String(word))) return with_details(rule.message, msg);
    // Unlike a source text, an unrecognised PTZ text is reported, so a new success text of the
    // controller needs its opening added to PTZ_SUCCESS_PREFIXES.
    return with_details("PTZ error.", msg);
}

QString mask_source_secrets(const QString& text) {
    // A value ends at the next "&" or white space, so "passphrase=abc&mode=caller" becomes
    // "passphrase=***&mode=caller". The captured key is put back in its own letter case.
    static const QRegularExpression passphrase(QStringLiteral("(passphrase=)[^&\\s]+"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString masked = video::mask_url_passwords(text);
    masked.replace(passphrase, QStringLiteral("\\1***"));
    return masked;
}

}  // namespace spotwright::ui::qml_shell
