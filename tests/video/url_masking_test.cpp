// URL passwords: masked in messages, left out of a shown URL, everything else kept as typed.
#include "video/url_masking.h"

#include <gtest/gtest.h>

namespace spotwright::video {
namespace {

struct Case {
    const char* text;
    const char* expected;
};

TEST(UrlMasking, MessagesShowThreeAsterisksForEveryPassword) {
    const Case cases[] = {
        {"Opening rtsp://admin:secret@10.0.0.5:554/live", "Opening rtsp://admin:***@10.0.0.5:554/live"},
        {"a rtsp://u:p@h/x, then rtsp://v:q@k", "a rtsp://u:***@h/x, then rtsp://v:***@k"},
        {"rtsp://admin:p:w%40x@[fe80::1]:554/s failed", "rtsp://admin:***@[fe80::1]:554/s failed"},
        // An unescaped "@" or ":" in the password is still hidden whole.
        {"rtsp://u:p@ss:w@host/", "rtsp://u:***@host/"},
        {"rtsp://u:@h", "rtsp://u:***@h"},
        {"rtsp://u:p@", "rtsp://u:***@"},
        // No password: a user alone, a port alone, an "@" past the path or past a blank.
        {"rtsp://admin@cam/s", "rtsp://admin@cam/s"},
        {"rtsp://cam:554/s", "rtsp://cam:554/s"},
        {"rtsp://cam/path@x:y", "rtsp://cam/path@x:y"},
        {"rtsp://cam:554 refused user@x", "rtsp://cam:554 refused user@x"},
        {"user:pw@host", "user:pw@host"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask_url_passwords(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(UrlMasking, ShownUrlLeavesOutThePasswordAndItsColon) {
    const Case cases[] = {
        {"rtsp://admin:p:w%40x@[fe80::1]:554/s", "rtsp://admin@[fe80::1]:554/s"},
        {"RTSP://User:Pa%3Ass@Cam.local:8554/Path%20x", "RTSP://User@Cam.local:8554/Path%20x"},
        {"rtsp://u:p@ss@h/", "rtsp://u@h/"},
        {"rtsp://u:@h/", "rtsp://u@h/"},
        {"rtsp://:p@h/", "rtsp://@h/"},
        // The authority ends at the path, the query or the fragment.
        {"rtsp://u:p@h?x=1@y", "rtsp://u@h?x=1@y"},
        {"rtsp://h#a:b@c", "rtsp://h#a:b@c"},
        {"rtsp://h/a:b@c", "rtsp://h/a:b@c"},
        {"rtsp://admin@cam/s", "rtsp://admin@cam/s"},
        {"rtsp://cam:554/s", "rtsp://cam:554/s"},
        {"u:p@h/s", "u:p@h/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_url_password(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(UrlMasking, FindsTheSpanOfOneAuthority) {
    const QString text = QStringLiteral("x rtsp://ab:cd@h/ y");
    const auto span = find_url_password(text, 9, AuthorityEnd::Message);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->colon, 11);
    EXPECT_EQ(span->at, 14);
    EXPECT_FALSE(find_url_password(text, 15, AuthorityEnd::Message));
}

}  // namespace
}  // namespace spotwright::video
