// The mode editor's attribute rows: the name and channel conflict check, the model's edits with
// their refusals, and what the views are told (rows, conflict marks, the conflict signal).
#include "ui/qml_shell/models/attr_editor_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace spotwright::ui::qml_shell {
namespace {

using core::fixture_builder::AttrDef;
using Rows = std::vector<AttrDef>;
constexpr std::nullopt_t NONE = std::nullopt;

AttrDef row(std::string name, std::optional<std::int64_t> coarse = NONE,
            std::optional<std::int64_t> fine = NONE, std::optional<std::int64_t> def = NONE) {
    return AttrDef{std::move(name), coarse, fine, def};
}

struct ConflictCase {
    const char* what;
    Rows rows;
    std::set<int> names;
    std::set<int> channels;
    std::vector<std::string> messages;
};

TEST(AttrConflicts, FindsMissingAndDuplicateNamesAndSharedChannels) {
    const ConflictCase cases[] = {
        {"duplicate name and a fresh row",
         {row("pan", 1, 2), row("tilt", 3, 4), row("dimmer", 5), row("dimmer", 6), row("")},
         {2, 3, 4},
         {},
         {"Missing attribute name", "Duplicate name: dimmer"}},
        {"fine on another row's coarse",
         {row("pan", 1, 2), row("tilt", 3, 4), row("dimmer", 4)},
         {},
         {1, 2},
         {"Duplicate channel(s): ch 4"}},
        {"all kinds together",
         {row("pan", 1, 2), row("tilt", 3, 4), row("zoom", 10), row("Focus", 3), row("zoom", 9, 9),
          row("Focus", 10), row(""), row("")},
         {2, 3, 4, 5, 6, 7},
         {1, 2, 3, 4, 5},
         {"Missing attribute names: 2 rows", "Duplicate name: Focus, zoom",
          "Duplicate channel(s): ch 3, ch 9, ch 10"}},
        {"no rows", {}, {}, {}, {}},
        {"one blank name", {row("  ")}, {0}, {}, {"Missing attribute name"}},
        {"two blank names are never a duplicate",
         {row(""), row(" \t")},
         {0, 1},
         {},
         {"Missing attribute names: 2 rows"}},
        {"surrounding blanks", {row(" zoom"), row("zoom")}, {0, 1}, {}, {"Duplicate name: zoom"}},
        {"case differs", {row("Pan"), row("pan")}, {}, {}, {}},
        {"fine on its own coarse", {row("pan", 7, 7)}, {}, {0}, {"Duplicate channel(s): ch 7"}},
        {"numeric channel order",
         {row("a", 10), row("b", 10), row("c", 9), row("d", NONE, 9)},
         {},
         {0, 1, 2, 3},
         {"Duplicate channel(s): ch 9, ch 10"}},
        {"unset channels occupy nothing", {row("a"), row("b")}, {}, {}, {}},
        {"defaults take no part", {row("a", 1, NONE, 5), row("b", 2, NONE, 5)}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AttrConflicts result = detail::compute_attr_conflicts(c.rows);
        EXPECT_EQ(result.name_conflict_rows, c.names);
        EXPECT_EQ(result.channel_conflict_rows, c.channels);
        EXPECT_EQ(result.messages, c.messages);
    }
}

// Every view notification of the model, in order.
class Recorder : public QObject {
public:
    explicit Recorder(AttrEditorModel& m) {
        connect(&m, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int) { log << "insert " + std::to_string(first); });
        connect(&m, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int) { log << "remove " + std::to_string(first); });
        connect(&m, &QAbstractItemModel::rowsAboutToBeMoved, this,
                [this](const QModelIndex&, int src, int, const QModelIndex&, int dst) {
                    log << "move " + std::to_string(src) + " before " + std::to_string(dst);
                });
        connect(&m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& at, const QModelIndex&, const QList<int>& roles) {
                    log << (roles == AttrEditorModel::CONFLICT_ROLES ? "marks " : "row ") +
                               std::to_string(at.row());
                });
        connect(&m, &AttrEditorModel::conflictsChanged, this, [this] { log << std::string("conflicts"); });
        connect(&m, &AttrEditorModel::editError, this,
                [this](const QString& text) { log << "error " + text.toStdString(); });
    }
    QList<std::string> take() { return std::exchange(log, {}); }
    QList<std::string> log;
};

std::vector<std::string> names(const AttrEditorModel& m) {
    std::vector<std::string> out;
    for (const AttrDef& a : m.to_attrs()) out.push_back(a.attr);
    return out;
}

class AttrEditorModelTest : public ::testing::Test {
protected:
    void build(const Rows& rows) {
        model = std::make_unique<AttrEditorModel>(rows);
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        recorder = std::make_unique<Recorder>(*model);
    }
    QVariant at(int r, int role) const { return model->data(model->index(r, 0), role); }

    std::unique_ptr<AttrEditorModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<Recorder> recorder;
};

TEST_F(AttrEditorModelTest, ConstructionLowersNamesLocksRequiredRowsAndEmitsOnce) {
    AttrEditorModel probe({});
    EXPECT_FALSE(probe.has_conflicts());
    EXPECT_EQ(probe.conflict_message(), QString());

    build({row("Pan", 1), row("TILT", 2), row("Dimmer", 3, NONE, 0)});
    EXPECT_EQ(names(*model), (std::vector<std::string>{"pan", "tilt", "dimmer"}));
    EXPECT_TRUE(at(0, AttrEditorModel::IsRequiredRole).toBool());
    EXPECT_FALSE(at(2, AttrEditorModel::IsRequiredRole).toBool());
    EXPECT_TRUE(model->isRowRequired(1));
    EXPECT_FALSE(model->isRowRequired(3));
    EXPECT_EQ(at(2, AttrEditorModel::FineRole).toInt(), -1);
    EXPECT_EQ(at(2, AttrEditorModel::DefaultRole).toInt(), 0);
    EXPECT_FALSE(at(0, Qt::DisplayRole).isValid());
    EXPECT_FALSE(at(3, AttrEditorModel::AttrRole).isValid());
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    EXPECT_EQ(model->roleNames().value(AttrEditorModel::DefaultRole), "defaultVal");
}

TEST_F(AttrEditorModelTest, SettersAcceptCleanOrRefuseWithTheirText) {
    struct Case {
        const char* what;
        std::function<QString(AttrEditorModel&)> edit;
        QString result;
        std::string stored;
        std::function<std::string(const AttrEditorModel&)> read;
    };
    const auto name2 = [](const AttrEditorModel& m) { return m.to_attrs()[2].attr; };
    const auto coarse2 = [](const AttrEditorModel& m) {
        const auto c = m.to_attrs()[2].coarse;
        return c ? std::to_string(*c) : std::string("unset");
    };
    const auto default2 = [](const AttrEditorModel& m) {
        const auto d = m.to_attrs()[2].default_;
        return d ? std::to_string(*d) : std::string("unset");
    };
    const Case cases[] = {
        {"row -1", [](auto& m) { return m.setAttrName(-1, "zoom"); }, "Invalid row", "dimmer", name2},
        {"row at the count", [](auto& m) { return m.setCoarse(3, 4); }, "Invalid row", "5", coarse2},
        {"fine at the count", [](auto& m) { return m.setFine(3, 4); }, "Invalid row", "dimmer", name2},
        {"default at -1", [](auto& m) { return m.setDefault(-1, 4); }, "Invalid row", "0", default2},
        {"locked rename", [](auto& m) { return m.setAttrName(0, "pan"); }, "Cannot rename required attribute",
         "dimmer", name2},
        {"leading digit", [](auto& m) { return m.setAttrName(2, "2nd"); }, "Invalid attribute name: '2nd'",
         "dimmer", name2},
        {"single quote", [](auto& m) { return m.setAttrName(2, "it's"); }, "Invalid attribute name: \"it's\"",
         "dimmer", name2},
        {"both quotes", [](auto& m) { return m.setAttrName(2, "a\"b'c"); },
         "Invalid attribute name: 'a\"b\\'c'", "dimmer", name2},
        {"spaces cleaned", [](auto& m) { return m.setAttrName(2, "  color   wheel "); }, "", "color_wheel",
         name2},
        {"case kept", [](auto& m) { return m.setAttrName(2, "Zoom"); }, "", "Zoom", name2},
        {"blank clears", [](auto& m) { return m.setAttrName(2, "   "); }, "", "", name2},
        {"512 accepted", [](auto& m) { return m.setCoarse(2, 512); }, "", "512", coarse2},
        {"513 refused", [](auto& m) { return m.setCoarse(2, 513); }, "Coarse out of range (1..512)", "5",
         coarse2},
        {"fine 513 refused", [](auto& m) { return m.setFine(2, 513); }, "Fine out of range (1..512)",
         "dimmer", name2},
        {"0 clears", [](auto& m) { return m.setCoarse(2, 0); }, "", "unset", coarse2},
        {"-1 clears", [](auto& m) { return m.setCoarse(2, -1); }, "", "unset", coarse2},
        {"default clamps", [](auto& m) { return m.setDefault(2, 300); }, "", "255", default2},
        {"default -1 clears", [](auto& m) { return m.setDefault(2, -1); }, "", "unset", default2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        build({row("pan", 1, 2, 128), row("tilt", 3, 4, 128), row("dimmer", 5, NONE, 0)});
        EXPECT_EQ(c.edit(*model), c.result);
        EXPECT_EQ(c.read(*model), c.stored);
        const QList<std::string> log = recorder->take();
        if (c.result.isEmpty()) {
            EXPECT_FALSE(log.contains("error "));
            EXPECT_FALSE(log.isEmpty());
        } else {
            EXPECT_EQ(log, QList<std::string>{"error " + c.result.toStdString()});
        }
    }
}

TEST_F(AttrEditorModelTest, EditsReNotifyTheRowsWhoseMarksChange) {
    build({row("pan", 1, 2, 128), row("tilt", 3, 4, 128), row("dimmer", 5), row("dimmer", 6)});
    EXPECT_EQ(model->conflict_message(), QString("Duplicate name: dimmer"));

    // Both rows leave the duplicate group, though only one was edited.
    EXPECT_EQ(model->setAttrName(3, "zoom"), QString());
    EXPECT_EQ(recorder->take(), (QList<std::string>{"row 3", "marks 2", "marks 3", "conflicts"}));
    EXPECT_FALSE(model->has_conflicts());

    // A default never runs the check.
    model->setDefault(2, 10);
    EXPECT_EQ(recorder->take(), QList<std::string>{"row 2"});

    // Fine on its own coarse: accepted, and a channel conflict.
    EXPECT_EQ(model->setFine(2, 5), QString());
    EXPECT_EQ(recorder->take(), (QList<std::string>{"row 2", "marks 2", "conflicts"}));
    EXPECT_TRUE(at(2, AttrEditorModel::HasChannelConflictRole).toBool());
    EXPECT_FALSE(at(2, AttrEditorModel::HasNameConflictRole).toBool());

    // A row that stays in conflict but changes kind is re-announced.
    model->setFine(2, -1);
    model->setAttrName(3, "dimmer");
    model->setCoarse(3, 5);
    EXPECT_TRUE(at(2, AttrEditorModel::HasNameConflictRole).toBool());
    recorder->take();
    model->setAttrName(3, "zoom");
    EXPECT_EQ(recorder->take(), (QList<std::string>{"row 3", "marks 2", "marks 3", "conflicts"}));
    EXPECT_TRUE(at(2, AttrEditorModel::HasConflictRole).toBool());
    EXPECT_TRUE(at(2, AttrEditorModel::HasChannelConflictRole).toBool());
    EXPECT_FALSE(at(2, AttrEditorModel::HasNameConflictRole).toBool());

    // Two messages, one per line.
    model->addAttr();
    EXPECT_EQ(model->conflict_message(), QString("Missing attribute name\nDuplicate channel(s): ch 5"));
    EXPECT_EQ(recorder->take(), (QList<std::string>{"insert 4", "marks 4", "conflicts"}));
    EXPECT_EQ(at(4, AttrEditorModel::AttrRole).toString(), QString());
    EXPECT_EQ(at(4, AttrEditorModel::CoarseRole).toInt(), -1);
    EXPECT_TRUE(at(4, AttrEditorModel::HasConflictRole).toBool());
    EXPECT_FALSE(at(4, AttrEditorModel::IsRequiredRole).toBool());
}

TEST_F(AttrEditorModelTest, MovesAndRemovesRowsWithTheirLocks) {
    build({row("a", 1), row("b", 2), row("c", 3)});
    EXPECT_TRUE(model->moveRow(0, 2));
    EXPECT_EQ(names(*model), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(model->moveRow(2, 0));
    EXPECT_EQ(names(*model), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(recorder->take(), (QList<std::string>{"move 0 before 3", "move 2 before 0"}));
    EXPECT_FALSE(model->moveRow(1, 1));
    EXPECT_FALSE(model->moveRow(0, 5));
    EXPECT_FALSE(model->moveRow(-1, 0));
    EXPECT_TRUE(recorder->take().isEmpty());

    build({row("pan", 1, NONE, 128), row("tilt", 2), row("zoom")});
    EXPECT_TRUE(model->moveRow(1, 2));
    EXPECT_TRUE(model->isRowRequired(2));
    EXPECT_FALSE(model->isRowRequired(1));
    const Rows after = model->to_attrs();
    EXPECT_EQ(after[2].attr, "tilt");
    EXPECT_EQ(after[1].coarse, NONE);
    EXPECT_EQ(after[1].default_, NONE);
    EXPECT_FALSE(model->removeAttr(2));
    EXPECT_FALSE(model->removeAttr(3));
    EXPECT_TRUE(model->removeAttr(1));
    EXPECT_EQ(names(*model), (std::vector<std::string>{"pan", "tilt"}));

    // Marks left from before a removal are compared by position and never announced past the end.
    build({row("pan", 1), row("tilt", 1), row("x", 2), row("y", 2)});
    recorder->take();
    EXPECT_TRUE(model->removeAttr(3));
    EXPECT_EQ(recorder->take(), (QList<std::string>{"remove 3", "marks 2", "conflicts"}));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
