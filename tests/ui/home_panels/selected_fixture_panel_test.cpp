// The QML selected-fixture panel over the real host and bridge: it loads without a QML warning,
// showing a fixture calls none of the bridge's slots, and the XY pad and the sliders reach the
// bridge from the pointer and the keyboard.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "selected_fixture_test_support.h"
#include "support/qml_page.h"
#include "ui/qml_shell/registry.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::selected_fixture;
using ui::qml_shell::QmlHomeSelectedFixtureHost;

class SelectedFixturePanel : public ::testing::Test {
protected:
    void SetUp() override {
        page.publish(QString::fromLatin1(ui::qml_shell::SELECTED_FIXTURE_CONTEXT_NAME), published());
        ASSERT_NO_FATAL_FAILURE(
            page.load(QStringLiteral("spotwright/home/HomeSelectedFixturePanel.qml"), QSize(340, 900)));
    }
    // What the page publishes under the panel's name.
    virtual QObject* published() { return host.bridge(); }
    QQuickItem* item(const QString& name) {
        (void)view.grabWindow();  // lays out the rows
        return page.item(name);
    }
    QPoint centre_of(QQuickItem* it) {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }

    std::shared_ptr<FixtureCatalog> catalog = std::make_shared<FixtureCatalog>(catalog_of({spot_type()}));
    QmlHomeSelectedFixtureHost host{nullptr, provider_of(catalog)};
    test::QmlPage page;
    QQuickView& view = page.view;
};

TEST_F(SelectedFixturePanel, ShowingAFixtureCallsNoSlot) {
    QSignalSpy state(&host, &QmlHomeSelectedFixtureHost::state_changed);
    host.set_fixture(patch_row("1", "spot", "Default", "Spot L1"));
    host.update_attr_display("pan", 1000);
    host.update_attr_display("tilt", 65535);
    host.set_attr_visual_value("intensity", 12);
    host.set_fixture(patch_row("9", "gone"));
    EXPECT_TRUE(item("definitionNotice")->isVisible());
    host.set_fixture(patch_row("1", "spot", "Default", "Spot L1"));
    EXPECT_EQ(item("fixtureName")->property("text").toString(), "Spot L1");
    EXPECT_EQ(item("value_pan")->property("text").toString(), "1000");
    EXPECT_EQ(item("slider_tilt")->property("value").toDouble(), 65535.0);
    EXPECT_FALSE(item("definitionNotice")->isVisible());
    EXPECT_TRUE(item("xyPad")->isVisible());
    host.set_fixture(core::Json());
    EXPECT_EQ(state.count(), 0);
}

// Under the fixture's name its type reads as maker and model, never as the type id; a type the
// library lacks is named once, in the notice that says what to do.
TEST_F(SelectedFixturePanel, TheTypeReadsAsMakerAndModel) {
    Json named = spot_type();
    named.as_object().set("fixture_type_id", "acme_beam_7");
    named.as_object().set("manufacturer", "Acme");
    named.as_object().set("model", "Beam 7");
    catalog->set("acme_beam_7", std::make_shared<Json>(named));
    host.bridge()->reload_fixture_catalog();
    host.set_fixture(patch_row("1", "acme_beam_7", "Default", "Spot L1"));
    EXPECT_TRUE(item("fixtureType")->isVisible());
    EXPECT_EQ(item("fixtureType")->property("text").toString(), u"Acme \u2014 Beam 7"_qs);

    host.set_fixture(patch_row("9", "gone"));
    EXPECT_FALSE(item("fixtureType")->isVisible());
    EXPECT_TRUE(item("definitionNotice")->isVisible());
}

TEST_F(SelectedFixturePanel, AnXYDragMovesPanAndTiltOnceForEachMove) {
    host.set_fixture(patch_row("1"));
    QQuickItem* pad = item("xyPad");
    ASSERT_TRUE(pad && pad->isVisible());
    QSignalSpy state(&host, &QmlHomeSelectedFixtureHost::state_changed);
    QPoint at = centre_of(pad);
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    for (int i = 0; i < 3; ++i) {
        at += QPoint(12, -12);  // right and up
        QTest::mouseMove(&view, at);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
    EXPECT_EQ(state.count(), 3);
    EXPECT_GT(*host.get_attr_value("pan"), 32768);
    EXPECT_GT(*host.get_attr_value("tilt"), 32768);
    EXPECT_EQ(item("value_pan")->property("text").toString().toLongLong(), *host.get_attr_value("pan"));

    // The keyboard: the pad has the focus after the drag; Left lowers pan, Down lowers tilt.
    const std::int64_t pan = *host.get_attr_value("pan");
    const std::int64_t tilt = *host.get_attr_value("tilt");
    state.clear();
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(state.count(), 2);
    EXPECT_LT(*host.get_attr_value("pan"), pan);
    EXPECT_LT(*host.get_attr_value("tilt"), tilt);

    // The mode switch.
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre_of(item("xyFine")));
    EXPECT_FALSE(host.bridge()->xyModeCoarse());
    EXPECT_EQ((*host.state_map().find("1"))->xy_mode, "fine");
}

TEST_F(SelectedFixturePanel, SlidersInvertAndExtrasAnswerTheOperator) {
    host.set_fixture(patch_row("1"));
    QSignalSpy state(&host, &QmlHomeSelectedFixtureHost::state_changed);
    QQuickItem* zoom = item("slider_zoom");
    ASSERT_TRUE(zoom);
    zoom->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(host.get_attr_value("zoom"), 1);
    QTest::keyClick(&view, Qt::Key_Delete);  // back to the default
    EXPECT_EQ(host.get_attr_value("zoom"), 0);
    EXPECT_EQ(state.count(), 2);
    // The first press moves the slider half way; the double click then resets it.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, centre_of(zoom));
    EXPECT_EQ(host.get_attr_value("zoom"), 0);
    EXPECT_EQ(item("slider_zoom")->property("value").toDouble(), 0.0);

    QQuickItem* invert = item("invert_tilt");
    ASSERT_TRUE(invert && invert->isVisible());
    EXPECT_FALSE(item("invert_zoom")->isVisible());
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre_of(invert));
    EXPECT_EQ((*host.state_map().find("1"))->attrs.find("tilt")->invert, true);

    EXPECT_FALSE(item("extraRows")->isVisible());
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre_of(item("extrasToggle")));
    EXPECT_TRUE(item("extraRows")->isVisible());
    EXPECT_TRUE(item("slider_gobo1")->isVisible());
}

// What a console holds does not move for the operator: the held attribute's slider is off and the
// pad moves only the axis the console does not hold.
TEST_F(SelectedFixturePanel, AnAttributeTheConsoleHoldsDoesNotMove) {
    host.set_fixture(patch_row("1"));
    host.set_console_holds({{{"1", "zoom"}, 12}, {{"1", "pan"}, 13}});
    QSignalSpy state(&host, &QmlHomeSelectedFixtureHost::state_changed);
    QQuickItem* zoom = item("slider_zoom");
    ASSERT_TRUE(zoom);
    EXPECT_FALSE(zoom->isEnabled());
    QTest::mouseDClick(&view, Qt::LeftButton, {}, centre_of(zoom));
    host.bridge()->onSliderMoved(QStringLiteral("zoom"), 9);
    host.bridge()->onDoubleClickReset(QStringLiteral("zoom"));
    EXPECT_EQ(host.get_attr_value("zoom"), 0);
    EXPECT_EQ(state.count(), 0);

    const std::int64_t pan = *host.get_attr_value("pan");
    const std::int64_t tilt = *host.get_attr_value("tilt");
    QPoint at = centre_of(item("xyPad"));
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    at += QPoint(12, -12);
    QTest::mouseMove(&view, at);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
    EXPECT_EQ(*host.get_attr_value("pan"), pan);
    EXPECT_GT(*host.get_attr_value("tilt"), tilt);
}

// The pad is there for a fixture with pan and tilt only: not once the fixture is gone (a new or
// another opened show picks none), nor for a dimmer shown after a moving head.
TEST_F(SelectedFixturePanel, ThePadGoesWithThePanAndTiltItMoves) {
    catalog->set("dim",
                 std::make_shared<Json>(one_mode_type("dim", R"([{"attr": "intensity", "coarse": 1}])")));
    host.bridge()->reload_fixture_catalog();
    host.set_fixture(patch_row("1"));
    ASSERT_TRUE(item("xyPad")->isVisible());
    host.set_fixture(core::Json());
    EXPECT_FALSE(item("xyPad")->isVisible()) << "a pad for no fixture";
    EXPECT_FALSE(item("xyCoarse")->isVisible());
    host.set_fixture(patch_row("1"));
    EXPECT_TRUE(item("xyPad")->isVisible());
    host.set_fixture(patch_row("2", "dim"));
    EXPECT_FALSE(item("xyPad")->isVisible()) << "a pad for a dimmer";
}

// Another fixture picked shows from its name, wherever the form was scrolled to; the same one
// shown again stays where it was.
TEST_F(SelectedFixturePanel, AnotherFixtureShowsFromItsName) {
    view.resize(340, 260);
    host.set_fixture(patch_row("1", "spot", "Default", "Spot L1"));
    QQuickItem* form = item("selectedFixtureForm");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->height() < 260; }));
    const double bottom = form->property("contentHeight").toDouble() - form->height();
    ASSERT_GT(bottom, 100.0) << "the form must scroll";
    form->setProperty("contentY", bottom);
    host.set_fixture(patch_row("1", "spot", "Default", "Spot L1"));
    EXPECT_EQ(item("selectedFixtureForm")->property("contentY").toDouble(), bottom);
    host.set_fixture(patch_row("2", "spot", "Default", "Spot R1"));
    EXPECT_EQ(item("selectedFixtureForm")->property("contentY").toDouble(), 0.0)
        << "the new fixture's name is out of view";
    EXPECT_EQ(item("fixtureName")->property("text").toString(), "Spot R1");
}

// Before the home page has made its panels the name holds null: the panel shows no fixture and says
// nothing, and the pad and sliders have nothing to call.
class SelectedFixturePanelWithoutBridge : public SelectedFixturePanel {
protected:
    QObject* published() override { return nullptr; }
};

TEST_F(SelectedFixturePanelWithoutBridge, LoadsQuietly) {
    EXPECT_EQ(item("fixtureName")->property("text").toString(), "No fixture selected");
    EXPECT_FALSE(item("xyPad")->isVisible());
    EXPECT_FALSE(item("definitionNotice")->isVisible());
}

}  // namespace
