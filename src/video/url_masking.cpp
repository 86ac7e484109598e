#include "video/url_masking.h"

namespace spotwright::video {

namespace {

const QString SCHEME_MARK = QStringLiteral("://");

bool ends_authority(QChar c, AuthorityEnd end) {
    if (c == u'/') return true;
    if (end == AuthorityEnd::Url) return c == u'?' || c == u'#';
    return c.isSpace();
}

}  // namespace

std::optional<UrlPasswordSpan> find_url_password(QStringView text, qsizetype begin, AuthorityEnd end) {
    qsizetype stop = begin;
    while (stop < text.size() && !ends_authority(text[stop], end)) ++stop;
    const QStringView authority = text.mid(begin, stop - begin);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at < 0) return std::nullopt;
    const qsizetype colon = authority.left(at).indexOf(u':');
    if (colon < 0) return std::nullopt;
    return UrlPasswordSpan{begin + colon, begin + at};
}

QString mask_url_passwords(const QString& text) {
    QString out = text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype mark = out.indexOf(SCHEME_MARK, from);
        if (mark < 0) return out;
        const qsizetype begin = mark + SCHEME_MARK.size();
        from = begin;
        const auto span = find_url_password(out, begin, AuthorityEnd::Message);
        if (!span) continue;
        const qsizetype length = span->at - span->colon - 1;
        out.replace(span->colon + 1, length, QStringLiteral("***"));
        from = span->colon + 1 + 3 + 1;  // past "***@"
    }
}

QString strip_url_password(const QString& url) {
    const qsizetype mark = url.indexOf(SCHEME_MARK);
    if (mark < 0) return url;
    const auto span = find_url_password(url, mark + SCHEME_MARK.size(), AuthorityEnd::Url);
    if (!span) return url;
    QString out = url;
    out.remove(span->colon, span->at - span->colon);
    return out;
}

}  // namespace spotwright::video
