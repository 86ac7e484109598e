// The intensity masks window over a real bridge and a real home canvas model whose runtime sink
// records what the canvas was told.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "support/overlay_calls.h"
#include "support/qml_page.h"
#include "support/qml_warnings.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/bridge/canvas/intensity_masks_bridge.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui {
namespace {

using core::IntensityMask;
using qml_shell::IntensityMasksBridge;

// Members are destroyed in reverse order of declaration: the engine with its window goes before
// the bridge its bindings read, and the bridge before the canvas. The warning guard is declared
// first and so outlasts them all.
class IntensityMasksWindow : public ::testing::Test {
protected:
    // The sink is attached before load() builds the bridge, so the push made during construction
    // is recorded as well.
    void SetUp() override { canvas.set_overlay_runtime(&runtime); }

    // The ASSERT macros need a function returning void, so the window is handed on through a
    // member. The guard watches the engine before the page loads, and the context properties are
    // set first as well, because bindings look them up during loading.
    void load(const std::vector<IntensityMask>& masks) {
        bridge = std::make_unique<IntensityMasksBridge>(masks, &canvas);
        engine = std::make_unique<QQmlApplicationEngine>();
        guard.watch(*engine);
        qml_shell::registry::configure_engine(*engine);
        engine->rootContext()->setContextProperty(u"uiTypography"_qs,
                                                  qml_shell::registry::typography_bridge());
        engine->rootContext()->setContextProperty(u"intensityMasksBridge"_qs, bridge.get());
        engine->load(
            QUrl::fromLocalFile(QDir(qml_shell::pages_dir()).filePath(u"IntensityMasksWindow.qml"_qs)));
        // A page that fails to load shows up only as an empty list of root objects, so this is
        // checked before the first one is taken.
        ASSERT_EQ(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        window->requestActivate();
        // Key events reach an item through the active focus, which needs an active window, so the
        // helper waits here before a test types anything.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Searched through the visual tree too: list entries have no QObject parent.
    static QQuickItem* find_item(QQuickItem* root, const QString& name) {
        return test::QmlPage::find_item(root, name);
    }
    // Records a failure for an unknown name but still returns null, since an ASSERT cannot be used
    // in a function that returns a value.
    QQuickItem* item(const QString& name) const {
        auto* found = find_item(window->contentItem(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    double value(const QString& name) const { return item(name)->property("value").toDouble(); }
    // The point is in the item's own coordinates and is mapped to the window. The visibility check
    // stops a click on a hidden item from landing on whatever lies in its place.
    void click_at(QQuickItem* target, QPointF local) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(local).toPoint());
    }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr);
        click_at(target, QPointF(target->width() / 2, target->height() / 2));
    }

    test::QmlWarningGuard guard;
    tracking::canvas::HomeCanvasModel canvas;
    // One entry per push, each holding the complete list. The size therefore counts pushes, and
    // back() is what the canvas was told last.
    std::vector<std::vector<IntensityMask>> sent;
    std::vector<int> sent_selection;
    test::OverlayCalls runtime{[this](const QString& kind, const QVariantList& args) {
        if (kind == u"set_intensity_masks")
            sent.push_back(qvariant_cast<std::vector<IntensityMask>>(args.value(0)));
        else if (kind == u"select_mask")
            sent_selection.push_back(args.value(0).toInt());
    }};
    std::unique_ptr<IntensityMasksBridge> bridge;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

// The third mask has no name on purpose, so that the list must show a label made from its
// position.
std::vector<IntensityMask> three_masks() {
    return {IntensityMask{.name = "Stage left", .width = 0.3},
            IntensityMask{.name = "Balcony", .width = 0.4, .height = 0.25, .rotation = 30.0, .feather = 0.5},
            IntensityMask{}};
}

TEST_F(IntensityMasksWindow, ShowsTheMasksAndTheSelectedOnesValues) {
    load(three_masks());
    EXPECT_TRUE(item(u"emptyState"_qs)->isVisible()) << "nothing selected yet";
    EXPECT_FALSE(item(u"maskEditor"_qs)->isVisible());
    EXPECT_FALSE(item(u"removeButton"_qs)->isEnabled());

    click(u"maskEntry1"_qs);
    EXPECT_EQ(bridge->selectedIndex(), 1);
    EXPECT_EQ(sent_selection.back(), 1);
    EXPECT_TRUE(item(u"maskEditor"_qs)->isVisible());
    EXPECT_FALSE(item(u"emptyState"_qs)->isVisible());
    EXPECT_EQ(item(u"nameField"_qs)->property("text").toString(), u"Balcony"_qs);
    // The bridge stores fractions and the controls show percent, so 0.4 reads 40 and a feather of
    // 0.5 reads 50. Rotation is in degrees on both sides.
    EXPECT_DOUBLE_EQ(value(u"widthSlider"_qs), 40.0);
    EXPECT_EQ(value(u"heightSpin"_qs), 25);
    EXPECT_DOUBLE_EQ(value(u"rotationSlider"_qs), 30.0);
    EXPECT_DOUBLE_EQ(value(u"featherSlider"_qs), 50.0);

    // The label is searched inside its own entry, because the other entries hold one of the same
    // name. Row 2 counts from zero and so reads "Mask 3".
    auto* unnamed = find_item(item(u"maskEntry2"_qs), u"maskLabel"_qs);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->property("text").toString(), u"Mask 3"_qs);

    emit canvas.mask_selected(0);
    EXPECT_EQ(item(u"nameField"_qs)->property("text").toString(), u"Stage left"_qs);
    EXPECT_DOUBLE_EQ(value(u"widthSlider"_qs), 30.0);

    // The report holds one mask, so only row 0 changes. The canvas signal alone must move both the
    // slider and the spin box, from 30 to 55.
    IntensityMask dragged = bridge->result_masks()[0];
    dragged.width = 0.55;
    emit canvas.masks_changed({dragged});
    EXPECT_DOUBLE_EQ(value(u"widthSlider"_qs), 55.0) << "a canvas drag shows live";
    EXPECT_EQ(value(u"widthSpin"_qs), 55);

    const std::size_t pushes = sent.size();
    // Delete removes the selected row 0, and "Balcony" moves up into its place. The index stays 0
    // but now means another mask, and the canvas gets one push for the whole step.
    QTest::keyClick(window, Qt::Key_Delete);
    EXPECT_EQ(bridge->model()->rowCount(), 2);
    EXPECT_EQ(sent.size(), pushes + 1);
    EXPECT_EQ(bridge->nameForIndex(0), u"Balcony"_qs);
    EXPECT_EQ(bridge->selectedIndex(), 0);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(bridge->selectedIndex(), 1);
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(bridge->selectedIndex(), 0);
}

TEST_F(IntensityMasksWindow, AddThenTheWidthSliderAtItsLeftEndSendsTheLowerLimit) {
    load({});
    EXPECT_TRUE(item(u"emptyState"_qs)->isVisible());
    EXPECT_TRUE(item(u"emptyState"_qs)->property("text").toString().contains(u"Add a mask"_qs));

    click(u"addButton"_qs);
    ASSERT_EQ(bridge->model()->rowCount(), 1);
    EXPECT_EQ(bridge->selectedIndex(), 0);
    ASSERT_FALSE(sent.empty());
    EXPECT_DOUBLE_EQ(value(u"widthSlider"_qs), 15.0);
    const std::size_t pushes = sent.size();

    QQuickItem* slider = item(u"widthSlider"_qs);
    // One pixel from the left edge asks for the smallest value the slider can give. The 0.02 must
    // arrive exactly, both in the bridge and in what the canvas was sent.
    click_at(slider, QPointF(1, slider->height() / 2));
    // Only an increase is required, because a single click may report more than one value change.
    ASSERT_GT(sent.size(), pushes);
    ASSERT_EQ(sent.back().size(), 1u);
    EXPECT_EQ(sent.back()[0].width, 0.02);
    EXPECT_EQ(bridge->widthForIndex(0), 0.02);
    EXPECT_EQ(sent_selection.back(), 0);
}

// Return in a field takes what was typed there and leaves the window open for the next field; Return
// anywhere else is OK, and OK takes a name still being typed. Escape is Cancel.
TEST_F(IntensityMasksWindow, ReturnInAFieldTakesItsValueAndElsewhereAccepts) {
    load(three_masks());
    QSignalSpy accepted(bridge.get(), &IntensityMasksBridge::_accepted);
    QSignalSpy rejected(bridge.get(), &IntensityMasksBridge::_rejected);
    click(u"maskEntry2"_qs);

    click(u"nameField"_qs);
    // The blanks around the name are typed on purpose: the bridge trims them, so "Pit" has to
    // reach both its row and the canvas.
    for (char c : std::string(" Pit ")) QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(bridge->nameForIndex(2), u"Pit"_qs);
    EXPECT_EQ(sent.back()[2].name, "Pit");
    EXPECT_TRUE(item(u"nameField"_qs)->hasActiveFocus()) << "the keys stay in the field";

    QQuickItem* spin = item(u"featherSpin"_qs);
    click_at(spin, QPointF(spin->width() / 3, spin->height() / 2));
    // Selecting the old number first makes the typed digits replace it instead of joining it. 80
    // percent is then stored as 0.8.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (char c : std::string("80")) QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Enter);
    EXPECT_DOUBLE_EQ(bridge->featherForIndex(2), 0.8);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(window->isVisible()) << "the window is still there for the next field";

    click(u"nameField"_qs);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    // No Return follows this name, so the click on OK is what has to bring it into the bridge.
    for (char c : std::string("Apron")) QTest::keyClick(window, c);
    click(u"okButton"_qs);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(bridge->nameForIndex(2), u"Apron"_qs) << "OK keeps the name being typed";

    // Clicking an entry takes the keys away from the name field. Return then counts as OK, where
    // inside the field it would only have taken the text.
    click(u"maskEntry0"_qs);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 2) << "Return on the list is OK";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(accepted.count(), 2);
}

}  // namespace
}  // namespace spotwright::ui
