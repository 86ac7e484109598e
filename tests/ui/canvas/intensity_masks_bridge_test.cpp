// The masks editor's working copy: limits, selection, and the two-way sync with a real home canvas
// model whose runtime sink records what the canvas was told.
#include "ui/qml_shell/bridge/canvas/intensity_masks_bridge.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/overlay_calls.h"
#include "tracking/canvas/model.h"

namespace {

using spotwright::core::IntensityMask;
using spotwright::core::masks_to_json;
using spotwright::tracking::canvas::HomeCanvasModel;
using spotwright::ui::qml_shell::IntensityMasksBridge;

// NaN compares false with every number, so a limit check built from plain less-than tests can let
// it through. The setter table expects it to come out as the upper limit.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Fields not named here take the defaults of IntensityMask. The ids are fixed, so two calls give
// equal lists and a test can compare whole masks with a fresh call.
std::vector<IntensityMask> three_masks() {
    return {IntensityMask{.id = "aaaa0001", .name = "A", .cx = 0.2, .width = 0.2},
            IntensityMask{.id = "aaaa0002", .name = "B", .cy = 0.7, .rotation = 45.0},
            IntensityMask{.id = "aaaa0003", .name = "C", .feather = 0.9}};
}

// A missing or wrongly typed argument does not fail here: value(0) gives an invalid QVariant and
// the cast an empty list. Such a push would show in the log as "set_intensity_masks 0".
std::vector<IntensityMask> args_masks(const QVariantList& args) {
    return qvariant_cast<std::vector<IntensityMask>>(args.value(0));
}

// One ordered log of what the bridge's model, the bridge and the canvas's sink report, as short
// lines: "reset", "insert 3", "remove 0", "data 1", "selected 2", "set_intensity_masks 3" (the number
// of masks sent), "select_mask -1".
class Recorder {
public:
    // The sink's callback captures this, so a recorder has to stay at the address where it was
    // built while the canvas can still report to it.
    explicit Recorder(HomeCanvasModel& canvas)
        : _runtime([this](const QString& kind, const QVariantList& args) {
              if (kind == u"set_intensity_masks") {
                  // The log line carries only the count, so the masks themselves are kept here for
                  // tests that compare contents. Each push replaces the list, and take() does not
                  // clear it.
                  sent_masks = args_masks(args);
                  lines.push_back("set_intensity_masks " + std::to_string(sent_masks.size()));
              } else {
                  lines.push_back(kind.toStdString() + " " + args.value(0).toString().toStdString());
              }
          }) {
        canvas.set_overlay_runtime(&_runtime);
    }

    // Call it once per bridge, since a second call would log each signal twice. The connections
    // have no context object and last until the bridge or its model is destroyed, so the recorder
    // must outlive the bridge it watches.
    void watch(IntensityMasksBridge& bridge) {
        auto* model = bridge.model();
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { lines.push_back("reset"); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int) {
                             lines.push_back("insert " + std::to_string(first));
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int) {
            lines.push_back("remove " + std::to_string(first));
        });
        // Only the top row of the changed range is logged. One signal covering rows 0 to 2 would
        // read as a single "data 0", so the three lines expected after a canvas drag also require
        // one signal per row.
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& at) {
            lines.push_back("data " + std::to_string(at.row()));
        });
        // The index is read back while the signal is being delivered, so the bridge has to store
        // the new selection before it emits.
        QObject::connect(&bridge, &IntensityMasksBridge::_selectedIndexChanged, [this, &bridge] {
            lines.push_back("selected " + std::to_string(bridge.selectedIndex()));
        });
    }

    // Returns the log and leaves it empty, so a test can call it to drop the lines of its setup
    // and then see just what the next step caused.
    std::vector<std::string> take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;
    std::vector<IntensityMask> sent_masks;

private:
    spotwright::test::OverlayCalls _runtime;
};

// The canvas is declared before the recorder because the recorder's constructor attaches its sink
// to it. Bridges are locals of the tests, so they are destroyed before both.
class IntensityMasksBridgeTest : public ::testing::Test {
protected:
    HomeCanvasModel canvas;
    Recorder recorder{canvas};
};

// The order matters as much as the content: the model's rows change first, then the selection, and
// the canvas is told last, with the mask list ahead of the index that points into it.
TEST_F(IntensityMasksBridgeTest, EachOperationNotifiesInOrder) {
    using Run = std::function<void(IntensityMasksBridge&, HomeCanvasModel&)>;
    struct Case {
        const char* name;
        Run run;
        std::vector<std::string> expected;
    };
    // An edit resends the whole list and then the selection, even though the selection did not
    // change. It is -1 here because a new bridge starts with nothing selected.
    const std::vector<std::string> edited_row_1{"data 1", "set_intensity_masks 3", "select_mask -1"};
    // Operations started on the bridge end with a push to the canvas. The two that start on the
    // canvas update the bridge without a push, which would otherwise echo the change back. accept
    // and reject cause no line at all.
    const Case cases[] = {
        {"reload",
         [](auto& b, auto& c) { b.reload(three_masks(), &c); },
         {"reset", "selected -1", "set_intensity_masks 3", "select_mask -1"}},
        {"addMask",
         [](auto& b, auto&) { b.addMask(); },
         {"insert 3", "selected 3", "set_intensity_masks 4", "select_mask 3"}},
        {"removeMask",
         [](auto& b, auto&) { b.removeMask(0); },
         {"remove 0", "selected 0", "set_intensity_masks 2", "select_mask 0"}},
        {"renameMask", [](auto& b, auto&) { b.renameMask(1, "Stage"); }, edited_row_1},
        {"setWidth", [](auto& b, auto&) { b.setWidth(1, 0.5); }, edited_row_1},
        {"setHeight", [](auto& b, auto&) { b.setHeight(1, 0.5); }, edited_row_1},
        {"setRotation", [](auto& b, auto&) { b.setRotation(1, 10.0); }, edited_row_1},
        {"setFeather", [](auto& b, auto&) { b.setFeather(1, 0.5); }, edited_row_1},
        {"selectMask", [](auto& b, auto&) { b.selectMask(1); }, {"selected 1", "select_mask 1"}},
        {"canvas mask_selected", [](auto&, auto& c) { emit c.mask_selected(2); }, {"selected 2"}},
        {"canvas masks_changed",
         [](auto&, auto& c) { emit c.masks_changed(three_masks()); },
         {"data 0", "data 1", "data 2"}},
        {"accept", [](auto& b, auto&) { b.accept(); }, {}},
        {"reject", [](auto& b, auto&) { b.reject(); }, {}},
    };
    for (const Case& c : cases) {
        IntensityMasksBridge bridge(three_masks(), &canvas);
        // This checks the first push and also empties the log. The bridge is watched only
        // afterwards, so the case sees nothing from construction.
        EXPECT_EQ(recorder.take(), (std::vector<std::string>{"set_intensity_masks 3", "select_mask -1"}))
            << "construction, before " << c.name;
        recorder.watch(bridge);
        c.run(bridge, canvas);
        EXPECT_EQ(recorder.take(), c.expected) << c.name;
    }
}

// Each setter stores the nearest limit instead of refusing the value: 0.02 to 1 for width and
// height, -180 to 180 for rotation, 0 to 1 for feather.
TEST_F(IntensityMasksBridgeTest, SettersClampToTheLimits) {
    using Setter = void (IntensityMasksBridge::*)(int, double);
    using Getter = double (IntensityMasksBridge::*)(int) const;
    struct Case {
        const char* field;
        Setter set;
        Getter get;
        double given;
        double stored;
    };
    // Rotation is clamped and not wrapped: -270 becomes -180, not the equivalent 90, and 200
    // becomes 180, not -160. Infinities go to the limit on their side, and 0.37 shows that a value
    // in range is stored unchanged.
    const Case cases[] = {
        {"width", &IntensityMasksBridge::setWidth, &IntensityMasksBridge::widthForIndex, 0.0, 0.02},
        {"width", &IntensityMasksBridge::setWidth, &IntensityMasksBridge::widthForIndex, 5.0, 1.0},
        {"width", &IntensityMasksBridge::setWidth, &IntensityMasksBridge::widthForIndex, 0.37, 0.37},
        {"width", &IntensityMasksBridge::setWidth, &IntensityMasksBridge::widthForIndex, NaN, 1.0},
        {"width", &IntensityMasksBridge::setWidth, &IntensityMasksBridge::widthForIndex, INF, 1.0},
        {"width", &IntensityMasksBridge::setWidth, &IntensityMasksBridge::widthForIndex, -INF, 0.02},
        {"height", &IntensityMasksBridge::setHeight, &IntensityMasksBridge::heightForIndex, 0.0, 0.02},
        {"height", &IntensityMasksBridge::setHeight, &IntensityMasksBridge::heightForIndex, NaN, 1.0},
        {"height", &IntensityMasksBridge::setHeight, &IntensityMasksBridge::heightForIndex, INF, 1.0},
        {"height", &IntensityMasksBridge::setHeight, &IntensityMasksBridge::heightForIndex, -INF, 0.02},
        {"rotation", &IntensityMasksBridge::setRotation, &IntensityMasksBridge::rotationForIndex, -270.0,
         -180.0},
        {"rotation", &IntensityMasksBridge::setRotation, &IntensityMasksBridge::rotationForIndex, 200.0,
         180.0},
        {"rotation", &IntensityMasksBridge::setRotation, &IntensityMasksBridge::rotationForIndex, NaN, 180.0},
        {"rotation", &IntensityMasksBridge::setRotation, &IntensityMasksBridge::rotationForIndex, INF, 180.0},
        {"rotation", &IntensityMasksBridge::setRotation, &IntensityMasksBridge::rotationForIndex, -INF,
         -180.0},
        {"feather", &IntensityMasksBridge::setFeather, &IntensityMasksBridge::featherForIndex, -0.5, 0.0},
        {"feather", &IntensityMasksBridge::setFeather, &IntensityMasksBridge::featherForIndex, NaN, 1.0},
        {"feather", &IntensityMasksBridge::setFeather, &IntensityMasksBridge::featherForIndex, INF, 1.0},
        {"feather", &IntensityMasksBridge::setFeather, &IntensityMasksBridge::featherForIndex, -INF, 0.0},
    };
    for (const Case& c : cases) {
        IntensityMasksBridge bridge(three_masks(), &canvas);
        (bridge.*c.set)(1, c.given);
        // Exact comparison works because a clamp returns either the given number or the limit
        // itself, with no arithmetic in between.
        EXPECT_EQ((bridge.*c.get)(1), c.stored) << c.field << " " << c.given;
        EXPECT_EQ(bridge.selectedIndex(), -1) << "a setter leaves the selection alone";
    }

    IntensityMasksBridge bridge(three_masks(), &canvas);
    recorder.take();
    recorder.watch(bridge);
    // With three rows, -1 lies just before the first and 3 just past the last, so both edges of
    // the row check are covered.
    for (int bad : {-1, 3}) {
        bridge.setWidth(bad, 0.5);
        bridge.setHeight(bad, 0.5);
        bridge.setRotation(bad, 1.0);
        bridge.setFeather(bad, 0.5);
        bridge.renameMask(bad, "X");
        bridge.removeMask(bad);
    }
    EXPECT_TRUE(recorder.take().empty()) << "a bad row changes and sends nothing";
    EXPECT_EQ(bridge.result_masks(), three_masks());
    // Getters accept a bad row as well and answer with 0.0 or an empty string. That 0.0 lies below
    // the smallest width a setter stores.
    EXPECT_EQ(bridge.widthForIndex(-1), 0.0);
    EXPECT_EQ(bridge.nameForIndex(7), "");
    EXPECT_EQ(bridge.nameForIndex(1), "B");
}

// White space is cut at both ends but kept inside the name, as in "Down stage". A name of nothing
// but blanks is stored as empty; it is not refused and does not leave the old name in place.
TEST_F(IntensityMasksBridgeTest, RenameTrimsWhiteSpace) {
    const std::pair<QString, std::string> cases[] = {
        {" Stage ", "Stage"}, {"\t Down stage\n", "Down stage"}, {"   ", ""}, {"", ""}, {"A", "A"}};
    for (const auto& [given, stored] : cases) {
        IntensityMasksBridge bridge(three_masks(), &canvas);
        bridge.renameMask(0, given);
        EXPECT_EQ(bridge.result_masks()[0].name, stored) << given.toStdString();
        EXPECT_EQ(recorder.sent_masks[0].name, stored) << "the canvas gets the new name";
    }
}

// The selection afterwards depends on the removed row, not on what was selected: it is the smaller
// of the removed row and the new last row. Removing row 2 of 3 gives min(2, 1) = 1, and removing
// the only row gives min(0, -1) = -1, which means no selection.
TEST_F(IntensityMasksBridgeTest, RemovalMovesTheSelection) {
    struct Case {
        int rows;
        int selected;
        int removed;
        int selected_after;
    };
    const Case cases[] = {{3, 2, 0, 0}, {3, 2, 2, 1}, {3, 0, 1, 1}, {1, 0, 0, -1}, {3, -1, 1, 1}};
    for (const Case& c : cases) {
        std::vector<IntensityMask> masks = three_masks();
        // The row counts in the table are at most 3, so this only cuts the list short and adds no
        // default masks.
        masks.resize(static_cast<std::size_t>(c.rows));
        IntensityMasksBridge bridge(masks, &canvas);
        bridge.selectMask(c.selected);
        recorder.take();
        // The spy is created after selectMask so that the signal from the setup is not counted.
        QSignalSpy changed(&bridge, &IntensityMasksBridge::_selectedIndexChanged);
        bridge.removeMask(c.removed);
        EXPECT_EQ(bridge.model()->rowCount(), c.rows - 1);
        EXPECT_EQ(bridge.selectedIndex(), c.selected_after) << "removing " << c.removed;
        EXPECT_EQ(changed.count(), 1) << "removing " << c.removed << ", also when the number stays";
        EXPECT_EQ(recorder.take().back(), "select_mask " + std::to_string(c.selected_after));
    }

    IntensityMasksBridge bridge(three_masks(), &canvas);
    bridge.selectMask(2);
    recorder.take();
    QSignalSpy changed(&bridge, &IntensityMasksBridge::_selectedIndexChanged);
    // Row 5 does not exist, so the rule above must not apply: the selection stays at 2 and neither
    // a signal nor a push goes out.
    bridge.removeMask(5);
    EXPECT_EQ(bridge.model()->rowCount(), 3);
    EXPECT_EQ(bridge.selectedIndex(), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(IntensityMasksBridgeTest, SelectionFromTheWindowIsAlwaysSentToTheCanvas) {
    IntensityMasksBridge bridge(three_masks(), &canvas);
    bridge.selectMask(1);
    recorder.take();
    QSignalSpy changed(&bridge, &IntensityMasksBridge::_selectedIndexChanged);

    // Selecting the current row again emits no signal, since the number is the same, but the index
    // still goes to the canvas.
    bridge.selectMask(1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"select_mask 1"}));

    // An index without a row clears the selection and is not clamped to the last row. The canvas
    // receives the resulting -1, not the 99 that was asked for.
    bridge.selectMask(99);
    EXPECT_EQ(bridge.selectedIndex(), -1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"select_mask -1"}));
}

TEST_F(IntensityMasksBridgeTest, CanvasDragsUpdateRowsByPosition) {
    IntensityMasksBridge bridge(three_masks(), &canvas);
    recorder.take();
    // Builds a canvas report of n masks whose ids and names differ from those of the bridge. A row
    // that took over either of them, or was matched by id, would fail the comparison below.
    auto dragged = [](int n) {
        std::vector<IntensityMask> out;
        for (int i = 0; i < n; ++i)
            out.push_back(IntensityMask{.id = "canvas0" + std::to_string(i),
                                        .name = "from canvas",
                                        .cx = 0.1 * (i + 1),
                                        .cy = 0.05,
                                        .width = 3.0,  // beyond the limits: taken as it comes
                                        .height = 0.01,
                                        .rotation = -400.0,
                                        .feather = 0.0});
        return out;
    };
    QSignalSpy changed(bridge.model(), &QAbstractItemModel::dataChanged);

    // Four reported masks meet three rows, so the surplus one is dropped and no row is added for
    // it.
    emit canvas.masks_changed(dragged(4));
    EXPECT_EQ(changed.count(), 3) << "the fourth mask has no row";
    std::vector<IntensityMask> rows = bridge.result_masks();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The expected row takes its geometry and feather from the canvas but keeps the bridge's
        // own id and name. The width of 3.0 and the rotation of -400 stay as sent, because the
        // setters' limits do not apply on this path.
        IntensityMask expected = dragged(3)[i];
        expected.id = three_masks()[i].id;
        expected.name = three_masks()[i].name;
        EXPECT_EQ(rows[i], expected) << "row " << i;
    }

    // The reload brings back the original values, so that row 2 can show it was not touched by a
    // report of only two masks. Clearing the spy starts the count again from zero.
    bridge.reload(three_masks(), &canvas);
    changed.clear();
    emit canvas.masks_changed(dragged(2));
    EXPECT_EQ(changed.count(), 2);
    rows = bridge.result_masks();
    // Row 1 gets cx = 0.1 * (1 + 1) = 0.2. That result is computed, so it is compared with a
    // tolerance.
    EXPECT_DOUBLE_EQ(rows[1].cx, 0.2);
    EXPECT_EQ(rows[1].name, "B");
    EXPECT_EQ(rows[2], three_masks()[2]) << "a row the canvas did not report keeps its values";

    // An empty report changes no row and removes none, so the count stays at the 2 from the report
    // before it.
    emit canvas.masks_changed({});
    EXPECT_EQ(changed.count(), 2);
    recorder.take();

    emit canvas.mask_selected(1);
    EXPECT_EQ(bridge.selectedIndex(), 1);
    emit canvas.mask_selected(5);
    EXPECT_EQ(bridge.selectedIndex(), -1);
    EXPECT_TRUE(recorder.take().empty()) << "the canvas's own changes are not sent back";
}

TEST_F(IntensityMasksBridgeTest, ReloadStartsAFreshCopyAndLeavesTheCallersMasks) {
    // Width 5.0 and feather 1.7 both lie outside the setters' limits, which shows what a reload
    // adjusts and what it takes over as it is.
    const std::vector<IntensityMask> project{IntensityMask{.id = "proj0001", .width = 5.0, .feather = 1.7},
                                             IntensityMask{.id = "proj0002", .name = "B"}};
    IntensityMasksBridge bridge({}, &canvas);
    EXPECT_EQ(bridge.selectedIndex(), -1);
    QSignalSpy changed(&bridge, &IntensityMasksBridge::_selectedIndexChanged);

    bridge.reload(project, &canvas);
    EXPECT_EQ(changed.count(), 1) << "also when nothing was selected";
    EXPECT_EQ(bridge.selectedIndex(), -1);
    EXPECT_EQ(bridge.featherForIndex(0), 1.0);
    EXPECT_EQ(bridge.widthForIndex(0), 5.0) << "only the feather is brought into range on the way in";
    // The canvas gets the bridge's adjusted copy, with feather 1.0, not the caller's list with
    // 1.7.
    EXPECT_EQ(recorder.sent_masks, bridge.result_masks());

    bridge.setWidth(1, 0.5);
    bridge.renameMask(0, "Edited");
    bridge.addMask();
    // This moves row 0 of the working copy to cx 0.9. The caller's mask must still have 0.5, just
    // as its second width must still be 0.15 after the setter stored 0.5 in the copy.
    emit canvas.masks_changed({IntensityMask{.cx = 0.9}});
    EXPECT_EQ(project[0].name, "");
    EXPECT_EQ(project[0].width, 5.0);
    EXPECT_EQ(project[0].feather, 1.7);
    EXPECT_DOUBLE_EQ(project[0].cx, 0.5);
    EXPECT_EQ(project[1].width, 0.15);

    std::vector<IntensityMask> result = bridge.result_masks();
    result[0].name = "changed outside";
    EXPECT_EQ(bridge.nameForIndex(0), "Edited") << "result_masks hands out copies";

    bridge.reject();
    // The three rows are the two loaded ones and the added one. The canvas report of a single mask
    // did not shorten the list.
    EXPECT_EQ(bridge.result_masks().size(), 3u) << "a reject keeps the edits until the next reload";
    EXPECT_EQ(bridge.nameForIndex(0), "Edited");

    recorder.take();
    changed.clear();
    // An empty list is pushed too; without that push the canvas would go on showing the old masks.
    bridge.reload({}, &canvas);
    EXPECT_EQ(bridge.model()->rowCount(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"set_intensity_masks 0", "select_mask -1"}));
}

TEST_F(IntensityMasksBridgeTest, ReloadWithAnotherCanvasLeavesTheFirstBehind) {
    IntensityMasksBridge bridge(three_masks(), &canvas);
    HomeCanvasModel second;
    Recorder second_recorder(second);
    recorder.take();

    bridge.reload(three_masks(), &second);
    bridge.reload(three_masks(), &second);  // the same canvas again: still one connection
    emit canvas.masks_changed({IntensityMask{.cx = 0.9}});
    emit canvas.mask_selected(1);
    EXPECT_EQ(bridge.result_masks(), three_masks()) << "the replaced canvas's drags reach nothing";
    EXPECT_EQ(bridge.selectedIndex(), -1);
    bridge.addMask();
    EXPECT_TRUE(recorder.take().empty()) << "nothing is pushed to the replaced canvas";

    // Two reloads with the same canvas must leave one connection. A second one would handle the
    // same report twice and give a count of 2.
    QSignalSpy changed(bridge.model(), &QAbstractItemModel::dataChanged);
    emit second.masks_changed({IntensityMask{.cx = 0.9}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(bridge.result_masks()[0].cx, 0.9);
    // The last line comes from addMask, which selected the new fourth row. The drag reported after
    // it was not sent back. Taking the log here also empties it for the check at the end.
    EXPECT_EQ(second_recorder.take().back(), "select_mask 3");

    // With a null canvas the bridge goes on working alone: addMask selects row 3, and a signal
    // from the old canvas that was still heard would move the selection to 0.
    bridge.reload(three_masks(), nullptr);
    bridge.addMask();
    emit second.mask_selected(0);
    EXPECT_EQ(bridge.selectedIndex(), 3) << "without a canvas nothing is pushed or heard";
    EXPECT_TRUE(second_recorder.take().empty());
}

TEST_F(IntensityMasksBridgeTest, ACanvasDestroyedFirstIsNeverTouched) {
    auto doomed = std::make_unique<HomeCanvasModel>();
    IntensityMasksBridge bridge(three_masks(), doomed.get());
    // The bridge was given a plain pointer to this canvas. The next three calls each push when a
    // canvas is attached, so they would reach the destroyed object if the bridge still used it.
    doomed.reset();
    bridge.addMask();
    bridge.setWidth(0, 0.5);
    bridge.selectMask(1);
    bridge.reload(three_masks(), &canvas);
    // Exactly the two lines of the reload are expected, so the earlier edits were not saved up for
    // the next canvas.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"set_intensity_masks 3", "select_mask -1"}));

    IntensityMasksBridge lonely({});
    EXPECT_EQ(lonely.model()->rowCount(), 0);
    EXPECT_EQ(lonely.selectedIndex(), -1);
    lonely.addMask();
    EXPECT_EQ(lonely.selectedIndex(), 0);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(IntensityMasksBridgeTest, AnEditedNewMaskWritesItsRecord) {
    IntensityMasksBridge bridge({}, &canvas);
    bridge.addMask();
    bridge.setWidth(0, 0.0);
    bridge.setRotation(0, -270.0);
    bridge.renameMask(0, "Stage");
    // The id is generated and differs from run to run, so only its form is checked, eight
    // lowercase hex digits, and the value is then spliced into the expected text.
    const std::string id = bridge.result_masks().at(0).id;
    EXPECT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // The text is compared as a whole, so the order of the keys and the way numbers are written
    // count too. Width and rotation appear as the clamped 0.02 and -180.0.
    EXPECT_EQ(
        spotwright::core::dump_json(masks_to_json(bridge.result_masks())),
        R"([{"id": ")" + id +
            R"(", "name": "Stage", "cx": 0.5, "cy": 0.5, "width": 0.02, "height": 0.1, "rotation": -180.0, "feather": 0.3}])");
}

TEST(IntensityMasksBridgeModel, IsPublishedAsAConstantModel) {
    IntensityMasksBridge bridge({});
    EXPECT_EQ(qvariant_cast<QObject*>(bridge.property("maskModel")), bridge.model());
    // The bridge is the model's QObject parent, so the model is deleted together with it and must
    // not be deleted by a caller.
    EXPECT_EQ(bridge.model()->parent(), &bridge);
    EXPECT_EQ(bridge.property("selectedIndex").toInt(), -1);
}

}  // namespace
