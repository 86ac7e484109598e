// The tracking settings panel's QML on a real bridge: it loads without a QML warning, shows the
// selected fixture or says there is none, and only the operator's own edits reach the bridge: a key
// press on a control is one call, while a fixture switch or a zone load writes nothing back.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "home_tracking_settings_test_support.h"
#include "support/qml_page.h"
#include "ui/qml_shell/pages/home_tracking_settings_host.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test::tracking_settings {
namespace {

using Host = ui::qml_shell::QmlHomeTrackingSettingsHost;

// Each test gets a fresh host, with its bridge published to a loaded QML page, and two spies on
// the bridge that count the edits reaching it.
class TrackingSettingsPanel : public ::testing::Test {
protected:
    void SetUp() override { load("spotwright/home/HomeTrackingSettingsPanel.qml", QSize(360, 1000)); }
    // It returns void because the ASSERT macros need that. A fatal failure here during SetUp keeps
    // the test body from running.
    void load(const char* file, QSize size) {
        host = std::make_unique<Host>(nullptr, recording_window(window));
        page = std::make_unique<QmlPage>();
        // Published before the load, so that the name already resolves when the QML bindings are
        // first evaluated.
        page->publish(QStringLiteral("trackingSettingsBridge"), host->bridge());
        ASSERT_NO_FATAL_FAILURE(page->load(QString::fromLatin1(file), size));
        // The spies are made after the load, so their counts start from a page that is already up.
        offsets = std::make_unique<QSignalSpy>(host->bridge(), &TrackingSettingsBridge::offsetsChanged);
        settings =
            std::make_unique<QSignalSpy>(host->bridge(), &TrackingSettingsBridge::globalSettingsChanged);
    }
    // The page goes first, while the host and the bridge its bindings read are still alive.
    void TearDown() override { page.reset(); }

    QQuickItem* item(const char* name) const { return page->item(QString::fromLatin1(name)); }
    QVariant prop(const char* name, const char* property) const {
        return page->prop(QString::fromLatin1(name), property);
    }
    void press(const char* name, Qt::Key key) { page->press(QString::fromLatin1(name), key); }

    RecordingBeamWindow* window = nullptr;
    std::unique_ptr<Host> host;
    std::unique_ptr<QmlPage> page;
    std::unique_ptr<QSignalSpy> offsets;
    std::unique_ptr<QSignalSpy> settings;
};

TEST_F(TrackingSettingsPanel, WithoutAFixtureItSaysSoAndOffersOnlyTheFollowSettings) {
    EXPECT_EQ(prop("trackingFixtureName", "text").toString(), QStringLiteral("No fixture selected"));
    EXPECT_FALSE(prop("trackingPanOffsetSlider", "enabled").toBool());
    EXPECT_FALSE(prop("trackingMaskSwitch", "enabled").toBool());
    EXPECT_FALSE(prop("trackingBeamCalibrate", "enabled").toBool());
    // The follow settings are not tied to a fixture, so they stay usable with none selected.
    EXPECT_TRUE(prop("trackingSmoothingSlider", "enabled").toBool());
    EXPECT_EQ(prop("trackingRiseSensitivityField", "value").toInt(), 200);
}

TEST_F(TrackingSettingsPanel, AKeyPressOnAControlIsOneCallOfItsSlot) {
    press("trackingSmoothingSlider", Qt::Key_Right);
    // The field is bound to the same value as the slider. If its update wrote back to the bridge,
    // this count could exceed one.
    EXPECT_EQ(settings->count(), 1);
    EXPECT_EQ(host->bridge()->smoothing(), 1);
    EXPECT_EQ(prop("trackingSmoothingField", "value").toInt(), 1);

    press("trackingCrossfadeField", Qt::Key_Up);
    EXPECT_EQ(settings->count(), 2);
    EXPECT_EQ(host->bridge()->crossfade(), 1);

    host->set_current_fixture(QStringLiteral("7"), QStringLiteral("Spot 7"));
    press("trackingPanOffsetField", Qt::Key_Down);
    press("trackingMaskSwitch", Qt::Key_Space);
    // One for the pan step and one for the mask; selecting the fixture adds none.
    EXPECT_EQ(offsets->count(), 2);
    // The record holds just the edited keys: the tilt was not touched and does not appear, not
    // even as 0.
    EXPECT_EQ(compact(host->bridge()->get_fixture_offsets()),
              QStringLiteral(R"({"7":{"pan_offset":-1,"mask_enabled":true}})"));
    EXPECT_EQ(settings->count(), 2);
}

TEST_F(TrackingSettingsPanel, AFixtureSwitchOrALoadOnlyShowsValuesAndWritesNothingBack) {
    host->load_save_data(
        core::parse_json(R"({"fixture_offsets": {"7": {"pan_offset": 300, "mask_enabled": true}},
        "global_settings": {"smoothing": 40, "crossfade_time": 1.5, "trackpad_xy_fine_sensitivity": 2.5}})"));
    host->set_current_fixture(QStringLiteral("7"), QStringLiteral("Spot 7"));
    EXPECT_EQ(prop("trackingFixtureName", "text").toString(), QStringLiteral("Spot 7"));
    EXPECT_EQ(prop("trackingPanOffsetSlider", "value").toDouble(), 300.0);
    EXPECT_TRUE(prop("trackingMaskSwitch", "checked").toBool());
    EXPECT_EQ(prop("trackingSmoothingField", "value").toInt(), 40);
    EXPECT_EQ(prop("trackingCrossfadeField", "displayText").toString(), QStringLiteral("1.5"));
    // The slider works in hundredths: the stored 2.5 is shown as 250.
    EXPECT_EQ(prop("trackingXyFineSlider", "value").toDouble(), 250.0);

    // The fixture stays selected through the zone load, so the slider must move from 300 to -20
    // without a new selection.
    host->load_zone(core::parse_json(R"({"fixture_offsets": {"7": {"pan_offset": -20}}})"));
    EXPECT_EQ(prop("trackingPanOffsetSlider", "value").toDouble(), -20.0);
    // An empty id means no fixture, and the slider drops to 0 instead of keeping the last
    // fixture's -20.
    host->set_current_fixture(QString());
    EXPECT_EQ(prop("trackingPanOffsetSlider", "value").toDouble(), 0.0);
    // The sliders were moved from code several times above. Any handler that reacted to plain
    // value changes, and not to the operator's input, would show up in these counts.
    EXPECT_EQ(offsets->count(), 0);
    EXPECT_EQ(settings->count(), 0);
}

TEST_F(TrackingSettingsPanel, AnOffsetAConsoleHoldsSaysSoForTheShownFixtureOnly) {
    host->set_current_fixture(QStringLiteral("7"), QStringLiteral("Spot 7"));
    EXPECT_FALSE(prop("trackingPanOffsetConsoleHold", "visible").toBool());
    QSignalSpy holds(host->bridge(), &TrackingSettingsBridge::_consoleHoldsChanged);
    // Each hold is keyed by fixture and offset name and carries the DMX value shown in the text.
    // Both holds arrive in one call and give one signal.
    host->set_console_holds({{{"7", "pan_offset"}, 12}, {{"8", "tilt_offset"}, 13}});
    EXPECT_EQ(holds.count(), 1);
    EXPECT_TRUE(prop("trackingPanOffsetConsoleHold", "visible").toBool());
    EXPECT_EQ(prop("trackingPanOffsetConsoleHold", "text").toString(),
              QStringLiteral("Console holds it · DMX 12"));
    // The tilt hold belongs to fixture 8, so it must not show while fixture 7 is selected.
    EXPECT_FALSE(prop("trackingTiltOffsetConsoleHold", "visible").toBool());
    // A held value does not move: its field, slider and reset are off, and a step that reaches the
    // bridge anyway is refused; the offset it does not hold still answers.
    for (const char* control :
         {"trackingPanOffsetField", "trackingPanOffsetSlider", "trackingPanOffsetReset"})
        EXPECT_FALSE(prop(control, "enabled").toBool()) << control;
    // Calling the slots directly goes past the disabled controls, so this tests the bridge's own
    // refusal: the value stays 0 and nothing is announced.
    host->bridge()->onPanOffset(5);
    host->bridge()->onPanReset();
    EXPECT_EQ(host->bridge()->panOffset(), 0);
    EXPECT_EQ(offsets->count(), 0);
    press("trackingTiltOffsetField", Qt::Key_Up);
    EXPECT_EQ(host->bridge()->tiltOffset(), 1);
    EXPECT_EQ(offsets->count(), 1);
    // Counting starts again here, so the final zero covers both the switch to fixture 8 and the
    // release of the holds.
    offsets->clear();
    host->set_current_fixture(QStringLiteral("8"), QStringLiteral("Spot 8"));
    EXPECT_FALSE(prop("trackingPanOffsetConsoleHold", "visible").toBool());
    // Fixture 7's pan is still held at this point; the controls follow the holds of the fixture on
    // show.
    EXPECT_TRUE(prop("trackingPanOffsetField", "enabled").toBool());
    EXPECT_EQ(prop("trackingTiltOffsetConsoleHold", "text").toString(),
              QStringLiteral("Console holds it · DMX 13"));
    // The console gone: nothing holds it any more.
    host->set_console_holds({});
    EXPECT_FALSE(prop("trackingTiltOffsetConsoleHold", "visible").toBool());
    EXPECT_EQ(offsets->count(), 0);
}

TEST_F(TrackingSettingsPanel, TheHomeViewShowsThePanelInItsSideColumnOnceTheBridgeIsPublished) {
    // SetUp has already loaded the panel alone. That page must go before load() replaces the host,
    // or it would be left bound to a destroyed bridge.
    page.reset();
    load("spotwright/home/HomeView.qml", QSize(1600, 900));
    QQuickItem* panel = item("homeTrackingSettingsPanel");
    ASSERT_NE(panel, nullptr);
    // For a Qt Quick item this also takes its parents into account, so a hidden side column would
    // fail here. The height check then rules out a panel that is visible but squeezed flat by the
    // layout.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->height(), 400);
}

}  // namespace
}  // namespace spotwright::test::tracking_settings
