// The fixture builder bridge: the fixture's lifecycle with its signal orders, the header fields,
// the dialog answers, the mode list and the mode editor with its summaries, and the host.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "fixture_builder_test_support.h"
#include "ui/qml_shell/pages/fixture_builder_host.h"

namespace spotwright::ui::qml_shell {
namespace {

using test::builder::BuilderRecorder;
using test::builder::fill_editor;
using test::builder::remove_mode;

// Drives the bridge by direct calls and checks its state together with the order of the signals it
// emits. The recorder notes signals under short names, and take() hands over what came since the
// last take, so a test calls it to drop signals it does not care about. Mode edits happen on a
// working copy: addMode and openModeEditor open it, saveModeEditor writes it into the fixture and
// closes it, closeModeEditor drops it. Removing a mode takes two steps, a request and the answer
// to its question, and the state may change between them. The host at the end owns one bridge and
// passes its signals on.
class FixtureBuilderBridgeTest : public ::testing::Test {
protected:
    // Both observers attach before the test body runs, so they see the first change of the bridge.
    // With Fatal, a model that breaks the item model rules ends the test program at that point.
    FixtureBuilderBridgeTest()
        : tester(bridge.modes_model(), QAbstractItemModelTester::FailureReportingMode::Fatal), rec(bridge) {}
    // Needs a fixture on the bridge: the result of fixture() is used without a check.
    std::string id() const { return bridge.fixture()->fixture_type_id; }
    // at() throws for a row past the end, and also for a negative one, which the cast turns into a
    // huge index.
    const core::fixture_builder::ModeDef& mode(int i) const {
        return bridge.fixture()->modes.at(static_cast<std::size_t>(i));
    }
    // Reads through the model's roles as a view does, so a test can compare what is listed with
    // what mode() finds in the fixture.
    QVariant listed(int row, int role) const {
        return bridge.modes_model()->data(bridge.modes_model()->index(row, 0), role);
    }

    // Declared first because the tester and the recorder are built from it; members go in reverse
    // order, so the bridge also outlives both.
    FixtureBuilderBridge bridge;
    QAbstractItemModelTester tester;
    BuilderRecorder rec;
};

TEST_F(FixtureBuilderBridgeTest, NewFixtureHeaderFieldsAndClearingInTheirSignalOrder) {
    EXPECT_FALSE(bridge.hasFixture());
    // Without a fixture there is no header to edit, so the call is dropped without a signal.
    bridge.setManufacturer(u"Acme"_qs);
    EXPECT_TRUE(rec.take().isEmpty());

    // With both names empty the model becomes a placeholder, and the id and the source id follow
    // from it.
    bridge.newFixture(QString(), QString());
    EXPECT_EQ(rec.take(), (QStringList{"reset", "state"}));
    EXPECT_EQ(bridge.model(), u"New Fixture"_qs);
    EXPECT_EQ(id(), "new_fixture");
    EXPECT_EQ(bridge.source_id(), std::optional<std::string>("new_fixture"));
    EXPECT_TRUE(bridge.hasFixture());
    EXPECT_FALSE(bridge.canExport());

    // Leaves an error for the next newFixture to clear. That is why its signals have "error"
    // between reset and state, which the first newFixture did not.
    bridge._set_error(u"old failure"_qs);
    rec.take();
    // Names are trimmed. A blank model beside a given manufacturer stays empty, with no
    // placeholder, and the id ends in "fixture" instead.
    bridge.newFixture(u"  Acme Lighting "_qs, u"   "_qs);
    EXPECT_EQ(rec.take(), (QStringList{"reset", "error", "state"}));
    EXPECT_EQ(bridge.manufacturer(), u"Acme Lighting"_qs);
    EXPECT_EQ(bridge.model(), QString());
    EXPECT_EQ(id(), "acme_lighting_fixture");
    EXPECT_EQ(bridge.errorText(), QString());

    bridge.setModel(u" Spot 1 "_qs);
    EXPECT_EQ(id(), "acme_lighting_spot_1");
    // The same manufacturer again still reports the state, so the two header edits give two
    // entries.
    bridge.setManufacturer(u"Acme Lighting"_qs);
    EXPECT_EQ(rec.take(), (QStringList{"state", "state"}));
    // The header edits moved the id on, but the source id keeps the one the fixture started with.
    EXPECT_EQ(bridge.source_id(), std::optional<std::string>("acme_lighting_fixture"));

    bridge._set_error(u"x"_qs);
    // An unchanged error text is not reported again: two calls, one entry.
    bridge._set_error(u"x"_qs);
    EXPECT_EQ(rec.take(), QStringList{"error"});
    bridge.clearFixture();
    EXPECT_EQ(rec.take(), (QStringList{"reset", "editor", "error", "state"}));
    EXPECT_FALSE(bridge.hasFixture());
    EXPECT_EQ(bridge.source_id(), std::nullopt);
    // Clearing an empty bridge still reports reset, editor and state; "error" is missing because
    // its text was already empty.
    bridge.clearFixture();
    EXPECT_EQ(rec.take(), (QStringList{"reset", "editor", "state"}));
    EXPECT_EQ(bridge.modesModel().value<QObject*>(), bridge.modes_model());
}

TEST_F(FixtureBuilderBridgeTest, ConfirmAndInputAnswersRunTheLatestCallbacksOnce) {
    QStringList calls;
    // The callback copies the pointer to the literal and refers to the list, so it stays valid
    // after note returns but must not outlive the test body.
    const auto note = [&](const char* what) { return [&calls, what] { calls << what; }; };

    bridge._confirm(u"T"_qs, u"B"_qs, note("first accept"), u"Go"_qs, u"warning"_qs, note("first cancel"));
    // A second request replaces both callbacks of the first, which then run on neither answer.
    bridge._confirm(u"T"_qs, u"B"_qs, note("accept"), u"Confirm"_qs, u"danger"_qs, note("cancel"));
    bridge.handleConfirmAccepted();
    // The first answer used up the request, so a repeated accept or a late reject finds nothing to
    // run.
    bridge.handleConfirmAccepted();
    bridge.handleConfirmRejected();
    EXPECT_EQ(calls, QStringList{"accept"});
    EXPECT_EQ(rec.messages.last(), u"T|B|Confirm|danger"_qs);

    calls.clear();
    bridge._confirm(u"T"_qs, u"B"_qs, note("accept"));
    // This request has no cancel callback. Rejecting it must cope with that and still drop the
    // accept callback.
    bridge.handleConfirmRejected();
    bridge.handleConfirmAccepted();
    EXPECT_TRUE(calls.isEmpty());

    // A request raised from inside an accept callback is still pending afterwards.
    bridge._confirm(u"T"_qs, u"B"_qs, [&] { bridge._confirm(u"T2"_qs, u"B2"_qs, note("nested")); });
    // The bridge has to let go of the first request before it runs the callback. Clearing it
    // afterwards would wipe the nested request, and the second accept would do nothing.
    bridge.handleConfirmAccepted();
    EXPECT_TRUE(calls.isEmpty());
    bridge.handleConfirmAccepted();
    EXPECT_EQ(calls, QStringList{"nested"});

    QStringList typed;
    bridge.handleInputConfirmed(u"nothing pending"_qs);
    bridge._input(u"T"_qs, u"L"_qs, u"P"_qs, u"V"_qs, [&](const QString& text) { typed << text; });
    bridge.handleInputRejected();
    bridge.handleInputConfirmed(u"late"_qs);
    bridge._input(u"T"_qs, u"L"_qs, u"P"_qs, u"V"_qs, [&](const QString& text) { typed << text; });
    bridge.handleInputConfirmed(u"typed"_qs);
    EXPECT_EQ(typed, QStringList{"typed"});
    // Two requests give two "input" entries; the answers add none. The log also holds the confirm
    // requests from above, so the entries are counted, not compared.
    EXPECT_EQ(rec.take().count(u"input"_qs), 2);
}

TEST_F(FixtureBuilderBridgeTest, AddEditAndSaveAModeWithItsSignals) {
    bridge.addMode(u"Std"_qs);
    EXPECT_TRUE(rec.take().isEmpty());
    bridge.newFixture(u"Acme"_qs, u"Spot 1"_qs);
    // A blank name adds no mode; otherwise Std would not be mode 0 below.
    bridge.addMode(u"   "_qs);
    rec.take();

    bridge.addMode(u" Std "_qs);
    EXPECT_EQ(rec.take(), (QStringList{"reset", "state", "editor", "conflicts"}));
    EXPECT_EQ(bridge.modeEditorTitle(), u"Edit Mode \u2014 Std"_qs);
    EXPECT_EQ(mode(0).channels, 1);
    ASSERT_EQ(mode(0).attrs.size(), 2u);
    EXPECT_EQ(mode(0).attrs[1].default_, 128);
    EXPECT_EQ(bridge.computedChannels() + bridge.computedAssigned() + bridge.computedGaps(), 0);
    EXPECT_EQ(bridge.presetAttrs().toList().size(), 25);
    EXPECT_EQ(bridge.presetAttrs().toList().front().toString(), u"intensity"_qs);
    EXPECT_FALSE(bridge.presetAttrs().toStringList().contains(u"pan"_qs));

    // The new rows have no channel yet. The save stops at pan, leaves the stored mode at 1 channel
    // and keeps the editor open for a correction.
    bridge.saveModeEditor();
    EXPECT_EQ(bridge.editorError(), u"pan: assign at least Coarse or Fine channel."_qs);
    EXPECT_EQ(mode(0).channels, 1);
    EXPECT_TRUE(bridge.modeEditorOpen());

    // Two rows on one channel: refused, and the next row edit clears the line.
    AttrEditorModel* m = bridge.attr_model();
    m->setCoarse(0, 3);
    m->setCoarse(1, 3);
    EXPECT_TRUE(bridge.hasConflicts());
    EXPECT_EQ(bridge.conflictMessage(), u"Duplicate channel(s): ch 3"_qs);
    bridge.saveModeEditor();
    EXPECT_EQ(bridge.editorError(), u"Resolve conflicts before saving."_qs);
    // Both rows still sit on channel 3. The edit clears the message, not its cause.
    m->setDefault(0, 128);
    EXPECT_EQ(bridge.editorError(), QString());

    // A refused edit stays on the line through a move that changes no mark.
    m->setAttrName(0, u"x"_qs);
    EXPECT_EQ(bridge.editorError(), u"Cannot rename required attribute"_qs);
    m->moveRow(0, 1);
    EXPECT_EQ(bridge.editorError(), u"Cannot rename required attribute"_qs);
    m->moveRow(1, 0);

    fill_editor(bridge, {{"pan", 1, 2, 128}, {"tilt", 3, 4, 128}, {"intensity", 5, -1, 0}});
    // The editor now holds three rows, but the list reads the stored mode, which keeps its two
    // until the save.
    EXPECT_EQ(listed(0, FixtureModesModel::AttrCountRole).toInt(), 2);
    rec.take();
    bridge.saveModeEditor();
    EXPECT_EQ(rec.take(), (QStringList{"editor", "conflicts", "state"}));
    // The footprint comes from the rows: the highest channel is the intensity's 5, and -1 stands
    // for no fine channel.
    EXPECT_EQ(mode(0).channels, 5);
    EXPECT_EQ(mode(0).name, "Std");
    EXPECT_EQ(listed(0, FixtureModesModel::ChannelsRole).toInt(), 5);
    EXPECT_EQ(listed(0, FixtureModesModel::AttrCountRole).toInt(), 3);
    EXPECT_TRUE(bridge.canExport());
    EXPECT_EQ(bridge.attrModel().value<QObject*>(), nullptr);
    EXPECT_FALSE(bridge.hasConflicts());

    // Editing the copy and closing leaves the mode as it was.
    bridge.openModeEditor(0);
    bridge.attr_model()->removeAttr(2);
    bridge.closeModeEditor();
    EXPECT_EQ(mode(0).attrs.size(), 3u);
    rec.take();
    // With no editor open a close still reports "editor", but changes no conflicts or state.
    bridge.closeModeEditor();
    EXPECT_EQ(rec.take(), QStringList{"editor"});
    EXPECT_EQ(bridge.modeEditorTitle(), QString());
}

TEST_F(FixtureBuilderBridgeTest, CountsTheFootprintAssignedChannelsAndGaps) {
    struct Case {
        std::vector<test::builder::EditRow> rows;
        int channels, assigned, gaps;
    };
    // Channels is the highest channel in use, assigned counts distinct channels and gaps is the
    // difference. Pan on 1 and 2 with tilt on 5 gives 5, 3 and 2, the gaps being 3 and 4. Two rows
    // on channel 1 count it once.
    const Case cases[] = {
        {{{"pan", 1, 2, 128}, {"tilt", 3, 4, 128}}, 4, 4, 0},
        {{{"pan", 1, 2, 128}, {"tilt", 5, -1, 128}}, 5, 3, 2},
        {{{"pan", 3, -1, 128}, {"tilt", -1, 7, 128}}, 7, 2, 5},
        {{{"pan", 1, -1, 128}, {"tilt", 1, -1, 128}}, 1, 1, 0},
        {{{"pan", -1, -1, 128}, {"tilt", -1, -1, 128}}, 0, 0, 0},
    };
    bridge.newFixture(u"Acme"_qs, u"Spot"_qs);
    for (const auto& c : cases) {
        // The previous case was not saved; the editor moves to the added mode, and its counts come
        // from the new rows.
        bridge.addMode(u"M"_qs);
        fill_editor(bridge, c.rows);
        EXPECT_EQ(bridge.computedChannels(), c.channels);
        EXPECT_EQ(bridge.computedAssigned(), c.assigned);
        EXPECT_EQ(bridge.computedGaps(), c.gaps);
    }
    // Channels read from a file below 1 take no position of the footprint.
    core::fixture_builder::FixtureDef def{
        "f", "A", "F", {{"M", 3, {{"pan", 0, -2, 128}, {"tilt", 3, std::nullopt, 128}}}}};
    // Pan's 0 and -2 are skipped, so tilt on 3 is the one assigned channel and 1 and 2 are the
    // gaps.
    bridge._apply_fixture(def);
    bridge.openModeEditor(0);
    EXPECT_EQ(bridge.computedChannels(), 3);
    EXPECT_EQ(bridge.computedGaps(), 2);
}

TEST_F(FixtureBuilderBridgeTest, TheEditorStaysOnTheModeItOpened) {
    bridge.newFixture(u"Acme"_qs, u"Spot"_qs);
    bridge.addMode(u"A"_qs);
    bridge.addMode(u"B"_qs);
    bridge.addMode(u"C"_qs);
    // Rows -1 and 3 lie just outside the three modes; renaming or removing there changes nothing.
    bridge.setModeName(-1, u"x"_qs);
    bridge.setModeName(3, u"x"_qs);
    remove_mode(bridge, 3);
    EXPECT_EQ(bridge.fixture()->modes.size(), 3u);
    bridge.openModeEditor(1);
    fill_editor(bridge, {{"pan", 1, -1, 128}, {"tilt", 2, -1, 128}});

    // An earlier mode goes: the editor follows B and saves into it.
    remove_mode(bridge, 0);
    EXPECT_EQ(bridge.editing_row(), std::optional<int>(0));
    EXPECT_EQ(bridge.modeEditorTitle(), u"Edit Mode \u2014 B"_qs);
    bridge.saveModeEditor();
    EXPECT_EQ(mode(0).name, "B");
    // B has the two channels from the editor, while C, now in row 1, still has its initial one. A
    // save by the old row number would have hit C.
    EXPECT_EQ(mode(0).channels, 2);
    EXPECT_EQ(mode(1).channels, 1);

    // The open mode goes: the editor closes and nothing is written anywhere.
    bridge.openModeEditor(1);
    fill_editor(bridge, {{"pan", 1, -1, 128}, {"tilt", 2, -1, 128}});
    rec.take();
    // The request alone leaves the editor open; it closes when the answer removes the mode.
    bridge.removeMode(1);
    EXPECT_EQ(rec.take(), QStringList{"confirm"});
    bridge.handleConfirmAccepted();
    EXPECT_EQ(rec.take(), (QStringList{"reset", "editor", "conflicts", "state"}));
    EXPECT_FALSE(bridge.modeEditorOpen());
    bridge.saveModeEditor();
    ASSERT_EQ(bridge.fixture()->modes.size(), 1u);
    EXPECT_EQ(mode(0).attrs[0].coarse, 1);

    // A new fixture closes the editor of the old one.
    bridge.openModeEditor(0);
    bridge.newFixture(u"Other"_qs, u"One"_qs);
    EXPECT_FALSE(bridge.modeEditorOpen());
    EXPECT_EQ(bridge.attr_model(), nullptr);

    // A rename re-notifies the row even when the name stays.
    bridge.addMode(u"Std"_qs);
    QSignalSpy changed(bridge.modes_model(), &QAbstractItemModel::dataChanged);
    // A blank name is not stored, but the row is reported all the same, so a view showing the
    // typed blank reads the old name again.
    bridge.setModeName(0, u"  "_qs);
    bridge.setModeName(0, u" Wide "_qs);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(mode(0).name, "Wide");
}

TEST(FixtureBuilderLabels, DisplayNamesOfAttributes) {
    FixtureBuilderBridge bridge;
    // UV and CTB keep their capitals and COLOR_WHEEL gets a space, while prism_Fx shows the plain
    // rule: first letter raised, the rest lowered, underscore kept. A first letter outside ASCII
    // is raised too, and an empty name stays empty.
    const std::pair<QString, QString> cases[] = {
        {u"uv"_qs, u"UV"_qs},   {u"COLOR_WHEEL"_qs, u"Color Wheel"_qs}, {u"GOBO1"_qs, u"Gobo1"_qs},
        {u"Pan"_qs, u"Pan"_qs}, {u"prism_Fx"_qs, u"Prism_fx"_qs},       {QString(), QString()},
        {u"CTB"_qs, u"CTB"_qs}, {u"\u00e9clat"_qs, u"\u00c9clat"_qs},
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ(bridge.attrDisplayName(name), label) << name.toStdString();
}

TEST(FixtureBuilderHost, PublishesOneBridgeResetsItAndPassesItsSignalsOn) {
    auto host = std::make_unique<QmlFixtureBuilderHost>();
    const ContextProperties first = host->context_properties();
    // Asking for the properties again must hand out the same bridge, not make a second one.
    const ContextProperties second = host->context_properties();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].first, u"fixtureBridge"_qs);
    EXPECT_EQ(first[0].second.value<QObject*>(), host->bridge());
    EXPECT_EQ(second[0].second.value<QObject*>(), host->bridge());

    host->reset();
    EXPECT_FALSE(host->bridge()->hasFixture());
    host->bridge()->newFixture(u"A"_qs, u"B"_qs);
    host->reset();
    EXPECT_FALSE(host->bridge()->hasFixture());

    // Both arrive within the bridge's own emission.
    QSignalSpy cancelled(host.get(), &QmlFixtureBuilderHost::cancelled);
    QSignalSpy saved(host.get(), &QmlFixtureBuilderHost::librarySaved);
    host->bridge()->cancel();
    emit host->bridge()->librarySaved();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(saved.count(), 1);

    QPointer<FixtureBuilderBridge> bridge = host->bridge();
    // The QPointer turns null when its object is destroyed, which shows that the bridge goes with
    // its host.
    host.reset();
    EXPECT_TRUE(bridge.isNull());
}

// A removed mode cannot be had back: the bridge asks first, and the answer removes only the mode it
// asked about, where the list still holds it.
TEST_F(FixtureBuilderBridgeTest, RemovingAModeAsksFirstAndTakesOnlyTheModeAskedAbout) {
    bridge.newFixture(u"Acme"_qs, u"Spot"_qs);
    for (const QString& name : {u"A"_qs, u"B"_qs, u"C"_qs}) {
        bridge.addMode(name);
        // addMode leaves the editor open. Closing it keeps editor signals out of the removals
        // below.
        bridge.closeModeEditor();
    }
    const auto names = [&] {
        QStringList out;
        for (const auto& m : bridge.fixture()->modes) out << QString::fromStdString(m.name);
        return out;
    };
    rec.take();
    rec.messages.clear();
    bridge.removeMode(1);
    EXPECT_EQ(rec.take(), QStringList{"confirm"});
    EXPECT_EQ(rec.messages.value(0).toStdString(),
              "Remove Mode|Remove the mode \u201cB\u201d (1 channel, 2 attributes) from the fixture type? This "
              "cannot be undone.|Remove|danger");
    EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));
    bridge.handleConfirmRejected();
    EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));

    // The mode asked about is no longer at its place, or the type was replaced: nothing goes.
    bridge.removeMode(1);
    // The rename comes between the question and the answer. Row 1 now holds B2, not the B that was
    // asked about, so the accept removes nothing.
    bridge.setModeName(1, u"B2"_qs);
    bridge.handleConfirmAccepted();
    EXPECT_EQ(names(), (QStringList{"A", "B2", "C"}));
    // Taken as a copy, because applying a type replaces the one the bridge holds.
    const core::fixture_builder::FixtureDef type = *bridge.fixture();
    bridge.removeMode(0);
    // Even an equal type counts as a replacement: A is back in row 0 with the same content, yet
    // the pending answer no longer applies to it.
    bridge._apply_fixture(type);
    bridge.handleConfirmAccepted();
    EXPECT_EQ(names(), (QStringList{"A", "B2", "C"}));

    remove_mode(bridge, 1);
    EXPECT_EQ(names(), (QStringList{"A", "C"}));
    rec.take();
    bridge.removeMode(5);
    EXPECT_FALSE(rec.take().contains(u"confirm"_qs)) << "no such mode: nothing asked";
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
