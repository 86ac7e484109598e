// The video feed page's preview on its own: what the attached receiver's reports make of the
// overlay and the source error, the count-down to a failed start's next try, and the item it binds.
#include "ui/qml_shell/bridge/video_feed/video_feed_preview.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/log_capture.h"
#include "video/rtsp/rtsp_failure_texts.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::JsonObject;
using test::IdleReceiver;

// A preview of one zone's drafts, read from `feed`, showing `receiver`.
struct Preview {
    SourceDrafts drafts;
    PtzDrafts ptz;
    bool loading = false;
    double now = 100.0;
    IdleReceiver receiver;
    VideoFeedPreview preview;
    explicit Preview(const char* feed)
        : preview({drafts, loading, [] { return QStringLiteral("Z"); },
                   [this] { return draft_preview_cfg(drafts, ptz); },
                   [this] { return is_source_connected(drafts, ptz); }, [] { return true; }, false,
                   [this] { return now; }}) {
        source_from_cfg(core::parse_json(feed), drafts, ptz);
        preview.attach(&receiver);
        test::deliver_queued();
    }
};

// A failed start that names its wait counts it down on the page, as the tile does, to the try; the
// count-down ends with the failure it belongs to.
TEST(VideoFeedPreview, TheNextTryCountsDownToTheTry) {
    Preview page(R"({"protocol": "rtsp", "rtsp": {"host": "10.0.0.7"}})");
    const QString failure = QStringLiteral(
        "RTSP connection was refused: no camera service on that port.\n\nDetails: Connection refused");
    const auto fail = [&](double wait) {
        emit page.receiver.runtime_event(JsonObject{
            {"kind", "startup_failed"},
            {"message", (failure + QStringLiteral("\n\nTrying again in %1 s.").arg(wait)).toStdString()},
            {"retry_in_s", wait}});
        test::deliver_queued();
    };
    // The line the page shows now, once the count-down has looked at the clock.
    const auto line_after = [&](double seconds, int wait_ms = 2000) {
        page.now += seconds;
        QSignalSpy changed(&page.preview, &VideoFeedPreview::state_changed);
        changed.wait(wait_ms);
        const QStringList lines = page.preview.source_error().split(QLatin1Char('\n'));
        return lines.size() > 4 ? lines[4] : QString();
    };
    fail(4.0);
    EXPECT_TRUE(
        page.preview.source_error().startsWith(failure + u"\n\nTrying again in 4 s.\nAddress tried: "_qs))
        << page.preview.source_error().toStdString();
    EXPECT_EQ(line_after(1.5), u"Trying again in 3 s."_qs);
    EXPECT_EQ(line_after(1.0), u"Trying again in 2 s."_qs);
    EXPECT_EQ(line_after(2.0), u"Trying again now\u2026"_qs);
    // A picture ends the failure and its count-down with it.
    fail(8.0);
    emit page.receiver.runtime_event(JsonObject{{"kind", "frame_ready"}});
    test::deliver_queued();
    EXPECT_EQ(line_after(3.0, 600), QString()) << "a count-down that no longer stands says nothing";
    EXPECT_EQ(page.preview.source_error(), "");
}

// A camera that takes the session but sends no picture connects again on every reconnection: the
// page goes on saying why there is no picture until one comes.
TEST(VideoFeedPreview, ASessionWithoutAPictureStandsOnThePageUntilAPictureComes) {
    Preview page(R"({"protocol": "rtsp", "rtsp": {"host": "10.0.0.7"}})");
    const std::string told = std::string(video::rtsp::NO_PICTURE_TEXT) + "\n\nDetails: nothing decodes";
    emit page.receiver.runtime_event(JsonObject{{"kind", "no_picture"}, {"message", told}});
    test::deliver_queued();
    EXPECT_TRUE(page.preview.source_error().startsWith(QLatin1String(video::rtsp::NO_PICTURE_TEXT)));
    EXPECT_TRUE(page.drafts.rtsp_connected);
    emit page.receiver.runtime_event(
        JsonObject{{"kind", "startup_connected"}, {"message", "Reconnected: rtsp://10.0.0.7:554"}});
    test::deliver_queued();
    EXPECT_TRUE(page.preview.source_error().startsWith(QLatin1String(video::rtsp::NO_PICTURE_TEXT)));
    emit page.receiver.runtime_event(JsonObject{{"kind", "frame_ready"}});
    test::deliver_queued();
    EXPECT_EQ(page.preview.source_error(), "");
}

TEST(VideoFeedPreview, AnItemThatIsNoPreviewItemDoesNotBind) {
    test::LogCapture log;
    Preview page(R"j({"protocol": "ndi", "ndi": {"source_name": "PC (Cam)", "stream_name": "Cam"}})j");
    QObject not_an_item;
    page.preview.set_item(&not_an_item);
    EXPECT_TRUE(log.contains("Failed to bind preview item"));
    QImage frame(8, 8, QImage::Format_RGB32);
    emit page.receiver.frame_ready(1, frame);
    test::deliver_queued();
    EXPECT_EQ(page.preview.text(), "");
    EXPECT_TRUE(page.preview.has_frame());
}

// Only the attached receiver counts: one let go of may still have reports queued, and a receiver
// taken over tells what it stands on once its queued reports have come.
TEST(VideoFeedPreview, OnlyTheAttachedReceiverIsHeard) {
    Preview page(R"({"protocol": "srt", "srt": {"mode": "listener", "port": "9000"}})");
    IdleReceiver other;
    emit page.receiver.status_changed("SRT connection timed out");
    page.preview.attach(&other);
    test::deliver_queued();
    EXPECT_EQ(page.preview.source_error(), "");
    emit other.status_changed("SRT connection timed out");
    test::deliver_queued();
    EXPECT_TRUE(page.preview.source_error().startsWith("SRT connection timed out."))
        << page.preview.source_error().toStdString();
    page.preview.attach(nullptr);
    EXPECT_EQ(page.preview.receiver(), nullptr);
    EXPECT_FALSE(page.preview.has_frame());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
