// Passwords in URL texts that are shown or passed on. Both forms find the password the same way: in
// the authority that follows a "://", the last "@" ends the user information and its first ":"
// starts the password, so a password that itself holds an unescaped "@" or ":" is still covered
// whole. Everything else (user, host, IPv6 brackets, port, percent escapes) stays as typed.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace spotwright::video {

// Where an authority ends.
enum class AuthorityEnd {
    Url,      // a whole URL: at "/", "?", "#" or the end of the text
    Message,  // a URL inside a sentence: at "/", white space or the end of the text
};

// Positions in the text of the ":" before a password and of the "@" after it.
struct UrlPasswordSpan {
    qsizetype colon = 0;
    qsizetype at = 0;
};

// The password of the authority that begins at `begin` (just after its "://"); nothing when the
// authority has no "@" or its user information no ":". An empty password still gives a span.
std::optional<UrlPasswordSpan> find_url_password(QStringView text, qsizetype begin, AuthorityEnd end);

// The text with the password of every URL in it replaced by "***"; the ":" before it and the user
// name stay ("rtsp://admin:***@cam/s"). For status and error messages that name URLs.
QString mask_url_passwords(const QString& text);

// The URL of its first "://" without its password and the ":" before it ("rtsp://admin@cam/s"). A
// URL without user information, or with a user name only, comes back unchanged.
QString strip_url_password(const QString& url);

}  // namespace spotwright::video
