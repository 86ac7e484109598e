// The QML video feed page over a real bridge, with the window's dialog layer: zone editing through
// the dialogs, a refused name keeping its question open, the delete confirmations, the preview item
// showing the attached receiver's frames, and the source error in view. Zero QML warnings.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "../server_window_support.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video_feed_page_support.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using core::parse_json;
using test::shown_dialog;

Json zone(const char* id, const char* name, const char* calibration = "{}") {
    return JsonObject{
        {"id", id},
        {"name", name},
        {"video_feed",
         parse_json(R"j({"protocol": "ndi", "ndi": {"source_name": "PC (Cam)", "stream_name": "Cam"}})j")},
        {"calibration", parse_json(calibration)}};
}

class VideoFeedPage : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.set_manager(&port);
        window = test::load_video_feed_page(loaded, dir, bridge);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { loaded.guard(); }

    void click(const char* name) {
        test::quick::click_item(test::quick::item(window, QString::fromLatin1(name)));
    }
    // Repeater delegates have no object parent: the tab is found among the row's items.
    QQuickItem* tab(int index) {
        test::quick::settle(window);
        for (QQuickItem* child : test::quick::item(window, u"zoneTabs"_qs)->childItems())
            if (child->objectName() == u"zoneTab%1"_qs.arg(index)) return child;
        ADD_FAILURE() << "no tab " << index;
        return nullptr;
    }
    // Types the answer into the shown question and accepts it.
    void answer(const QString& text) {
        QObject* frame = window->findChild<QObject*>(u"dialogFrame"_qs);
        frame->setProperty("inputText", text);
        test::click_answer(window, u"dialogAccept"_qs);
        test::quick::settle(window);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Json& z : bridge.zones().as_array()) out.push_back(z.at("name").as_string());
        return out;
    }
    QRgb preview_centre() {
        QQuickItem* item = test::quick::item(window, u"videoPreview"_qs);
        const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return window->grabWindow().pixel(c.toPoint());
    }

    QTemporaryDir dir;
    test::RecordingPort port;
    VideoFeedBridge bridge;
    test::LoadedWindow loaded;
    QQuickWindow* window = nullptr;
};

TEST_F(VideoFeedPage, AddingAndRenamingThroughTheDialogs) {
    bridge.load_zones(JsonArray{zone("A", "Feed 1"), zone("B", "Stage")});
    test::quick::settle(window);
    click("addZoneButton");
    auto shown = shown_dialog(window);
    EXPECT_TRUE(shown.input);
    EXPECT_EQ(shown.title, "New Feed");
    EXPECT_EQ(window->findChild<QObject*>(u"dialogFrame"_qs)->property("inputPlaceholder"), "Feed 3");

    for (const char* refused : {"   ", " stage "}) {
        answer(QString::fromLatin1(refused));
        EXPECT_EQ(shown_dialog(window).title,
                  *refused == ' ' && refused[1] == ' ' ? "Invalid Feed Name" : "Duplicate Feed");
        test::click_answer(window, u"dialogAccept"_qs);  // dismisses the alert
        shown = shown_dialog(window);
        EXPECT_TRUE(shown.open && shown.input) << "the question stays open after " << refused;
        EXPECT_EQ(shown.title, "New Feed");
    }
    answer(u"Feed 3"_qs);
    EXPECT_FALSE(shown_dialog(window).open);
    EXPECT_EQ(names(), (std::vector<std::string>{"Feed 1", "Stage", "Feed 3"}));
    ASSERT_NE(tab(2), nullptr);
    EXPECT_EQ(tab(2)->property("text"), "Feed 3");
    EXPECT_TRUE(tab(2)->property("checked").toBool());

    test::quick::click_item(tab(1));
    click("renameZoneButton");
    EXPECT_EQ(window->findChild<QObject*>(u"dialogFrame"_qs)->property("inputText"), "Stage");
    answer(u"STAGE"_qs);
    EXPECT_EQ(names(), (std::vector<std::string>{"Feed 1", "STAGE", "Feed 3"}));
}

TEST_F(VideoFeedPage, DeletingAsksWithWhatGoesAndRemovesTheRowAsked) {
    struct Case {
        const char* calibration;
        const char* title;
        const char* body_start;
    };
    const Case cases[] = {
        {R"({"completed_fixtures": ["f"]})", "Delete Feed?", "'Cam' has fixture calibration."},
        {R"({"mesh_points": [[0.1, 0.2]]})", "Delete Feed?", "'Cam' has a calibration mesh."},
        {"{}", "Delete Feed", "Delete feed 'Cam'? This cannot be undone."},
    };
    for (const Case& c : cases) {
        bridge.load_zones(JsonArray{zone("A", "Cam", c.calibration)});
        test::quick::settle(window);
        click("deleteZoneButton");
        const auto shown = shown_dialog(window);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_TRUE(shown.body.startsWith(QString::fromLatin1(c.body_start))) << shown.body.toStdString();
        EXPECT_EQ(shown.accept, "Delete");
        EXPECT_EQ(shown.severity, "danger");
        test::click_answer(window, u"dialogReject"_qs);
        EXPECT_EQ(names(), std::vector<std::string>{"Cam"});
    }

    bridge.load_zones(JsonArray{zone("A", "One"), zone("B", "Two"), zone("C", "Three")});
    test::quick::settle(window);
    test::quick::click_item(tab(1));
    click("deleteZoneButton");
    test::click_answer(window, u"dialogAccept"_qs);
    bridge.handleConfirmAccepted();  // a second accept finds nothing pending
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(bridge.currentZoneIndex(), 1);
}

TEST_F(VideoFeedPage, ThePreviewShowsTheReceiversFramesAndTheErrorStandsOut) {
    test::IdleReceiver receiver;
    port.receivers["A"] = &receiver;
    bridge.load_zones(JsonArray{zone("A", "Stage")});
    test::quick::settle(window);
    EXPECT_EQ(test::quick::text(window, u"previewOverlay"_qs), "Connecting to preview the feed.");
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    emit receiver.frame_ready(1, red);
    test::deliver_queued();
    test::quick::settle(window);
    EXPECT_FALSE(test::quick::item(window, u"previewOverlay"_qs)->isVisible());
    EXPECT_EQ(test::quick::text(window, u"previewState"_qs), "Live");
    EXPECT_EQ(qRed(preview_centre()), 255);
    EXPECT_EQ(qGreen(preview_centre()), 0);

    emit receiver.status_changed(u"Connection refused"_qs);
    test::deliver_queued();
    test::quick::settle(window);
    QQuickItem* error = test::quick::item(window, u"sourceError"_qs);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->property("text").toString().startsWith("RTSP connection was refused."));
    EXPECT_EQ(error->property("color").value<QColor>(), QColor("#ef4444"));
    // The broken feed is said once: what to do over the picture, why below it, and no second state.
    EXPECT_EQ(test::quick::text(window, u"previewOverlay"_qs),
              "No picture. Check that the camera is on and reachable.");
    EXPECT_FALSE(test::quick::item(window, u"previewState"_qs)->isVisible());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
