// A zone feed's health on a clock the test moves: connecting until the first picture, live with its
// rate, stalled once pictures stop for the stale limit, no signal with the receiver's start-up text,
// and each change logged once, a recovery with its outage and failed attempts.
#include "ui/qml_shell/bridge/canvas/feed_health.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/log_capture.h"
#include "video/stream/worker_api.h"

namespace spotwright::ui::qml_shell {
namespace {

using State = FeedHealth::State;

struct Rig {
    double now = 100.0;
    FeedHealth health{[this] { return now; }, 1.0};
    Rig() {
        health.set_zones({{u"cam"_qs, u"Front"_qs}});
        health.set_attached(u"cam"_qs, true);
    }
    FeedHealth::Zone zone() {
        health.update();
        return *health.zone(u"cam"_qs);
    }
    // `count` pictures over `seconds`.
    void frames(int count, double seconds) {
        for (int i = 0; i < count; ++i) {
            now += seconds / count;
            health.on_frame(u"cam"_qs);
        }
    }
};

TEST(FeedHealth, ConnectingLiveStalledAndBack) {
    test::LogCapture log;
    Rig rig;
    EXPECT_EQ(rig.zone().state, State::Connecting);
    rig.frames(25, 1.0);
    EXPECT_EQ(rig.zone().state, State::Live);
    EXPECT_EQ(rig.zone().fps, 25);
    EXPECT_EQ(rig.health.live_count(), 1);

    // The server dies: the picture stays, but the tile reads stalled within the stale limit.
    rig.now += 0.9;
    EXPECT_EQ(rig.zone().state, State::Live);
    rig.now += 0.2;
    EXPECT_EQ(rig.zone().state, State::Stalled);
    EXPECT_EQ(rig.health.published().value(u"cam"_qs).toMap().value(u"down"_qs), QVariant(true));
    for (int i = 0; i < 9; ++i) {
        rig.health.on_event(u"cam"_qs,
                            core::parse_json(R"({"kind": "reconnect_failed", "message": "refused"})"));
        rig.now += 0.3;
        EXPECT_EQ(rig.zone().state, State::Stalled);
    }
    EXPECT_EQ(rig.zone().text, u"Reconnecting\u2026"_qs);
    rig.frames(5, 0.2);
    EXPECT_EQ(rig.zone().state, State::Live);

    // One line per change (the stall, then its reason), however often the receiver repeated itself.
    EXPECT_EQ(log.count("Feed 'Front' (cam) is live"), 2);
    EXPECT_EQ(log.count("Feed 'Front' (cam) stalled"), 2);
    EXPECT_EQ(log.count("is live again after 2.9 s down and 9 failed attempt(s)"), 1);
}

TEST(FeedHealth, AStartThatFailsShowsNoSignalWithTheReceiversText) {
    const struct {
        const char* kind;
        const char* message;
        const char* shown;
    } cases[] = {
        {"startup_failed", "RTSP authentication failed.\n\nCheck the user name and password.",
         "RTSP authentication failed."},
        {"startup_failed", "RTSP stream not found.", "RTSP stream not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::LogCapture log;
        Rig rig;
        rig.health.on_event(u"cam"_qs,
                            core::Json(core::JsonObject{{"kind", c.kind}, {"message", c.message}}));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.zone().state, State::NoSignal);
        EXPECT_EQ(rig.zone().text, QString::fromUtf8(c.shown));
        EXPECT_EQ(log.count("has no signal"), 1);
        EXPECT_EQ(rig.health.live_count(), 0);
    }
    // A status text that tells of a failure counts as one too; a plain one is progress.
    Rig rig;
    rig.health.on_status(u"cam"_qs, u"Connecting to rtsp://cam/live"_qs);
    EXPECT_EQ(rig.zone().state, State::Connecting);
    rig.health.on_status(u"cam"_qs, u"Connection refused"_qs);
    EXPECT_EQ(rig.zone().state, State::NoSignal);
    EXPECT_EQ(rig.zone().text, u"RTSP connection was refused."_qs);
    // Without a receiver there is nothing to wait for.
    rig.health.set_attached(u"cam"_qs, false);
    EXPECT_EQ(rig.zone().state, State::NoSource);
}

// A failure the receiver tells as its status reads on the tile as the settings page heads it, in
// the words of the zone's kind; where the page has only "Video source error." to say, the tile
// shows the receiver's own words, which name what is missing.
TEST(FeedHealth, AFailedStatusReadsAsItsHeadlineOrAsWhatIsMissing) {
    const struct {
        const char* protocol;
        const char* status;
        const char* shown;
    } cases[] = {
        {"srt", "Failed to open SRT stream. Retrying... (Connection setup failure: connection timed out)",
         "SRT connection timed out."},
        {"srt", "Failed to open SRT stream. Retrying... (Input/output error)",
         "SRT stream could not be opened."},
        {"rtsp",
         "RTSP authentication failed: wrong user name or password.\n\nDetails: 401\n\nTrying again every "
         "60 s.",
         "RTSP authentication failed: wrong user name or password."},
        {"ndi", "NDI runtime library not found.", "NDI runtime library not found."},
        {"camera", "Local video device not found.", "Local video device not found."},
        {"camera", "Local device error: rtsp://u:secret@x busy", "Local device error: rtsp://u:***@x busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.health.set_protocol(u"cam"_qs, QString::fromUtf8(c.protocol));
        rig.health.on_status(u"cam"_qs, QString::fromUtf8(c.status));
        EXPECT_EQ(rig.zone().state, State::NoSignal);
        EXPECT_EQ(rig.zone().text, QString::fromUtf8(c.shown));
    }
}

core::Json event(const char* kind, const char* message, double retry_in_s = -1.0) {
    core::JsonObject e{{"kind", kind}, {"message", message}};
    if (retry_in_s >= 0.0) e.set("retry_in_s", retry_in_s);
    return e;
}

// A failed start says when the next try comes, counting down on the tile's clock; the count-down
// is no new reason to log. A receiver taken over while its failure stands gives its own words on
// its tries instead.
TEST(FeedHealth, AFailedStartCountsDownToItsNextTry) {
    test::LogCapture log;
    Rig rig;
    const char* missing =
        "RTSP stream not found: check the stream path.\n\nDetails: 404\n\nTrying again every 60 s.";
    rig.health.on_event(u"cam"_qs, event("startup_failed", missing, 60.0));
    EXPECT_EQ(rig.zone().text, u"RTSP stream not found: check the stream path."_qs);
    EXPECT_EQ(rig.zone().next_try, u"Next try in 60 s"_qs);
    rig.now += 0.5;
    EXPECT_EQ(rig.zone().next_try, u"Next try in 60 s"_qs);
    rig.now += 29.5;
    EXPECT_EQ(rig.zone().next_try, u"Next try in 30 s"_qs);
    EXPECT_EQ(rig.health.published().value(u"cam"_qs).toMap().value(u"retry"_qs),
              QVariant(u"Next try in 30 s"_qs));
    rig.now += 30.0;
    EXPECT_EQ(rig.zone().next_try, u"Trying again now\u2026"_qs);
    rig.health.on_event(u"cam"_qs, event("startup_failed", missing, 60.0));
    EXPECT_EQ(rig.zone().next_try, u"Next try in 60 s"_qs);
    EXPECT_EQ(log.count("has no signal"), 1);

    Rig late;
    late.health.on_status(u"cam"_qs, QString::fromUtf8(missing));
    EXPECT_EQ(late.zone().state, State::NoSignal);
    EXPECT_EQ(late.zone().next_try, u"Trying again every 60 s."_qs);
}

// A failed start ends with the next connection; a session that connects without a picture does
// not, since the camera connects on every reconnection: only a picture ends it.
TEST(FeedHealth, ASessionWithoutAPictureStandsThroughItsReconnections) {
    const char* no_picture = "Connected, but no picture from the camera.\n\nDetails: nothing decodes";
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "taken over late" : "told");
        Rig rig;
        rig.health.on_event(u"cam"_qs, event("startup_connected", "Connected: rtsp://cam"));
        if (late) {
            rig.health.on_status(u"cam"_qs, QString::fromUtf8(no_picture));
        } else {
            rig.health.on_event(u"cam"_qs, event("no_picture", no_picture));
        }
        for (const char* kind : {"stream_lost", "reconnect_attempt", "startup_connected"}) {
            rig.health.on_event(u"cam"_qs, event(kind, "Stream stalled. Reconnecting..."));
            EXPECT_EQ(rig.zone().state, State::NoSignal) << kind;
            EXPECT_EQ(rig.zone().text, u"Connected, but no picture from the camera."_qs) << kind;
            EXPECT_EQ(rig.zone().next_try, u"Reconnecting\u2026"_qs) << kind;
        }
        rig.frames(3, 0.1);
        EXPECT_EQ(rig.zone().state, State::Live);
    }
    Rig rig;
    rig.health.on_event(u"cam"_qs, event("startup_failed", "RTSP connection was refused: x.", 1.0));
    rig.health.on_event(u"cam"_qs, event("startup_connected", "Connected: rtsp://cam"));
    EXPECT_EQ(rig.zone().state, State::Connecting);
    EXPECT_EQ(rig.zone().next_try, u""_qs);
}

// A receiver that tells of a second stream from the camera's address: the live tile says so while
// the receiver goes on telling it, and no longer once it has stopped for the note's time.
TEST(FeedHealth, ALiveTileSaysASecondStreamCameWhileItIsTold) {
    Rig rig;
    rig.frames(30, 1.0);
    ASSERT_EQ(rig.zone().state, State::Live);
    EXPECT_EQ(rig.zone().text, QString());
    const core::Json told =
        core::parse_json(R"({"kind": "second_stream", "message": "refused: 127.0.0.1:5000"})");
    rig.health.on_event(u"cam"_qs, told);
    EXPECT_EQ(rig.zone().text, QString::fromLatin1(SECOND_STREAM_NOTE));
    EXPECT_EQ(rig.zone().state, State::Live) << "the picture still counts";
    for (int i = 0; i < 3; ++i) {
        rig.frames(300, 10.0);
        rig.health.on_event(u"cam"_qs, told);
        EXPECT_EQ(rig.zone().text, QString::fromLatin1(SECOND_STREAM_NOTE)) << i;
    }
    rig.frames(30 * 15, SECOND_STREAM_NOTE_S - 0.5);
    EXPECT_EQ(rig.zone().text, QString::fromLatin1(SECOND_STREAM_NOTE));
    rig.frames(30, 1.0);
    EXPECT_EQ(rig.zone().text, QString()) << "no longer told";
}

// A camera whose data does not decode: the worker says so once and holds its grey pictures back;
// the tile reads down for that reason and says it, the log once, however long it lasts, until a
// picture decodes again.
TEST(FeedHealth, DataThatCannotBeDecodedIsSaidOnTheTileAndLoggedOnce) {
    test::LogCapture log;
    Rig rig;
    rig.frames(30, 1.0);
    ASSERT_EQ(rig.zone().state, State::Live);
    rig.health.on_event(u"cam"_qs, event(video::stream::UNDECODABLE_EVENT, video::stream::UNDECODABLE_TEXT));
    for (int i = 0; i < 160; ++i) {
        rig.now += 0.25;
        if (i % 20 == 0) {
            rig.health.on_event(u"cam"_qs, event("status", "Connected: rtsp://cam"));
            rig.health.on_event(u"cam"_qs, event("startup_connected", "Connected: rtsp://cam"));
        }
        const FeedHealth::Zone zone = rig.zone();
        if (i < 4) continue;  // within the stale limit the last picture still counts
        EXPECT_EQ(zone.state, State::Stalled) << i;
        EXPECT_EQ(zone.text, QString::fromLatin1(video::stream::UNDECODABLE_TEXT)) << i;
    }
    EXPECT_EQ(log.count("cannot be decoded"), 1);
    EXPECT_EQ(log.count("is live again"), 0);
    rig.frames(5, 0.2);
    EXPECT_EQ(rig.zone().state, State::Live);
    EXPECT_EQ(rig.zone().text, QString());
}

// Pictures that reach the tile a bound or more after they came in from the camera (a receiver held
// behind): late, never live, and not counted as live; on time again, live.
TEST(FeedHealth, APictureOlderThanTheBoundIsShownLateNeverLive) {
    test::LogCapture log;
    Rig rig;
    rig.frames(30, 1.0);
    ASSERT_EQ(rig.zone().state, State::Live);
    for (int i = 0; i < 90; ++i) {
        rig.now += 1.0 / 30;
        rig.health.on_frame(u"cam"_qs, LATE_PICTURE_S + 1.0 + i / 30.0);
        const FeedHealth::Zone zone = rig.zone();
        EXPECT_EQ(zone.state, State::Late) << i;
        EXPECT_EQ(rig.health.live_count(), 0) << i;
    }
    EXPECT_GE(rig.zone().fps, 29) << "late pictures still count";
    EXPECT_TRUE(rig.zone().text.contains(u"5.0 s old"_qs)) << rig.zone().text.toStdString();
    EXPECT_EQ(rig.health.published().value(u"cam"_qs).toMap().value(u"state"_qs), QVariant(u"late"_qs));
    EXPECT_EQ(log.count("is late"), 1);
    // Just under the bound still counts as live.
    rig.now += 1.0 / 30;
    rig.health.on_frame(u"cam"_qs, LATE_PICTURE_S - 0.05);
    EXPECT_EQ(rig.zone().state, State::Live);
    EXPECT_EQ(rig.health.live_count(), 1);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
