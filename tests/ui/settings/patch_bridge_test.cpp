// The patch bridge: the page's catalog text, loading and saving the section, the announcements of
// its properties, the transient error, adding blocks with automatic addressing, suggestions and row
// edits.
#include "ui/qml_shell/bridge/settings/patch_bridge.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>
#include <random>

#include "support/log_capture.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::fixture_catalog::FixtureCatalog;
using core::patching::PatchedFixture;

// Exercises the patch bridge without a page: small JSON texts become a fixture catalog and a
// section, a bridge is built over both, and the tests call its methods and read back the rows, the
// error text and the signals. The helpers turn addresses into a section and rows back into address
// text, so that expectations read like "1.017". Each bridge gets its catalog through a callback
// rather than as a value. Most checks concern edge cases: input that cannot be read, addresses
// that run past channel 512, overlaps, and row lists with odd entries.
FixtureCatalog catalog_of(const std::vector<std::pair<std::string, std::string>>& types) {
    FixtureCatalog catalog;
    for (const auto& [id, record] : types)
        catalog.set(id, std::make_shared<core::Json>(core::parse_json(record)));
    return catalog;
}

// Two types: "spot" with modes of 16 and 8 channels, "wash" without modes.
FixtureCatalog test_catalog() {
    // The modes of 0 channels matter to the suggestion test: "Empty" can fall back to the first
    // mode of its type, while "dead" has no mode with channels to fall back to.
    return catalog_of({
        {"spot", R"({"fixture_type_id": "spot", "manufacturer": "Acme", "model": "Spot",
                     "modes": [{"name": "Std", "channels": 16}, {"name": "Basic", "channels": 8},
                               {"name": "Empty", "channels": 0}]})"},
        {"wash", R"({"fixture_type_id": "wash", "model": "Wash"})"},
        {"dead", R"({"fixture_type_id": "dead", "modes": [{"name": "A", "channels": 0}]})"},
    });
}

std::unique_ptr<PatchBridge> bridge_over(const std::string& section,
                                         FixtureCatalog catalog = test_catalog()) {
    // The lambda keeps its own copy of the catalog, so the bridge can ask for it after this
    // function has returned. There is no QObject parent, which leaves the unique_ptr as the sole
    // owner. Bad input throws out of this call.
    return std::make_unique<PatchBridge>(core::parse_json(section), nullptr, [catalog] { return catalog; });
}

// A section of 16-channel "spot" fixtures at the given (universe, channel) addresses, ids from 1.
std::string section_at(const std::vector<std::pair<std::int64_t, std::int64_t>>& addresses,
                       std::int64_t channels = 16) {
    // The addresses are written unchecked, so a test can pass universe 0 or channel 520. No name
    // is given, and the bridge then uses the id as the name: the first fixture is called "1".
    std::string text = R"({"fixtures": [)";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        text += (i ? ", " : "") + std::string(R"({"fixture_id": )") + std::to_string(i + 1) +
                R"(, "fixture_type_id": "spot", "mode_name": "Std", "channels": )" +
                std::to_string(channels) + R"(, "patch_universe": )" + std::to_string(addresses[i].first) +
                R"(, "patch_channel": )" + std::to_string(addresses[i].second) + "}";
    }
    return text + "]}";
}

// Lists the addresses in row order, with the channel padded to three digits: universe 1, channel
// 17 reads "1.017".
std::vector<std::string> addresses(const PatchBridge& bridge) {
    std::vector<std::string> out;
    for (const PatchedFixture& row : bridge.model()->to_list())
        out.push_back(core::patching::fmt_u_ch(row.patch_universe, row.patch_channel));
    return out;
}

// The bridge's notify signals, in the order they came.
struct Recorder {
    // The connections capture this and have no context object, so they last as long as the bridge.
    // A Recorder must therefore stay where it was built, and the bridge must not emit these
    // signals after it is gone.
    explicit Recorder(PatchBridge& bridge) {
        QObject::connect(&bridge, &PatchBridge::_hasConflictsChanged, [this] { seen.push_back("has"); });
        QObject::connect(&bridge, &PatchBridge::_canSaveChanged, [this] { seen.push_back("can"); });
    }
    // Hands over the list and leaves it empty, so each check sees just the signals since the
    // previous take.
    std::vector<std::string> take() { return std::exchange(seen, {}); }
    std::vector<std::string> seen;
};

TEST(PatchCatalog, GoldenText) {
    const FixtureCatalog catalog = catalog_of({
        {"b", R"({"fixture_type_id": "b", "manufacturer": "Ünïcode — Co", "model": "Say \"hi\"\\n",
                  "modes": [{"channels": 4}, {"name": "Ext"}]})"},
        {"a", R"({"fixture_type_id": "a", "model": "— Æther —", "modes": []})"},
        {"c", R"({"fixture_type_id": "c", "manufacturer": "acme\u0001"})"},
        {"d", R"({"fixture_type_id": "d", "manufacturer": "ACME\u0001", "modes": null})"},
        {"e", R"({"fixture_type_id": "e"})"},
    });
    // Entries are sorted by label, not by id, and without regard to case: "acme" and "ACME" tie
    // and stay as c, d, where a bytewise sort would put d first. The dashes around "Æther" are
    // trimmed, while the one inside "Ünïcode — Co" stays. A mode without a name becomes "Default",
    // one without channels gets 0, and null or absent modes give an empty list. Control characters
    // are escaped; other non-ASCII text is written as it is.
    EXPECT_EQ(patch_catalog_json(catalog),
              R"([{"fixture_type_id": "e", "label": "", "modes": []}, )"
              R"({"fixture_type_id": "c", "label": "acme\u0001", "modes": []}, )"
              R"({"fixture_type_id": "d", "label": "ACME\u0001", "modes": []}, )"
              R"({"fixture_type_id": "a", "label": "Æther", "modes": []}, )"
              R"({"fixture_type_id": "b", "label": "Ünïcode — Co — Say \"hi\"\\n", )"
              R"("modes": [{"name": "Default", "channels": 4}, {"name": "Ext", "channels": 0}]}])");
    EXPECT_EQ(patch_catalog_json(FixtureCatalog{}), "[]");
    const auto empty = bridge_over("{}", FixtureCatalog{});
    EXPECT_EQ(empty->fixtureCatalog(), u"[]"_qs);
}

TEST(PatchCatalog, LabelJoinsWhatIsThere) {
    // The dash appears just where both parts are present; with one part the label is that part,
    // trimmed.
    EXPECT_EQ(patch_catalog_label(core::parse_json(R"({"manufacturer": "Acme", "model": "Spot"})")),
              "Acme — Spot");
    EXPECT_EQ(patch_catalog_label(core::parse_json(R"({"model": "Spot"})")), "Spot");
    EXPECT_EQ(patch_catalog_label(core::parse_json(R"({"manufacturer": " Acme "})")), "Acme");
    EXPECT_EQ(patch_catalog_label(core::parse_json(R"({})")), "");
}

// A section whose shape cannot be read (or a catalog) throws before anything is built; an entry the
// engine cannot place is no row of the page either.
TEST(PatchBridgeSection, BadInputThrowsFromTheConstructor) {
    // What fails here is a wrong shape: fixtures that are not a list, or a section that is an
    // array. A section that is null as a whole is accepted, as the save test shows.
    for (const char* section : {R"({"fixtures": "x"})", R"({"fixtures": null})", "[1]"})
        EXPECT_THROW(bridge_over(section), std::runtime_error) << section;
    // Of the four entries three are dropped: one has no type, one is a bare number and one has an
    // id that is not a number. Id 2 is the row that remains.
    const auto skipped = bridge_over(R"({"fixtures": [{"fixture_id": 1}, 7,
        {"fixture_id": "one", "fixture_type_id": "s"}, {"fixture_id": 2, "fixture_type_id": "s"}]})");
    ASSERT_EQ(skipped->model()->rowCount(), 1);
    EXPECT_EQ(skipped->model()->to_list().at(0).fixture_id, 2);
    QObject host;
    const FixtureCatalog catalog = test_catalog();
    // The bridge is given a parent here, so a failed constructor could leave a child behind in
    // host.
    EXPECT_THROW(
        PatchBridge(core::parse_json(R"({"fixtures": {"a": 7}})"), &host, [catalog] { return catalog; }),
        std::runtime_error);
    EXPECT_TRUE(host.children().isEmpty());  // nothing half-built stays behind
    // The section is empty but valid, so the exception comes from the catalog: the constructor
    // already reads it.
    EXPECT_THROW(bridge_over("{}", catalog_of({{"x", R"({"modes": {"name": "A"}})"}})), std::runtime_error);
    EXPECT_THROW(bridge_over("{}", catalog_of({{"x", R"({"modes": [{"channels": "many"}]})"}})),
                 std::runtime_error);
}

TEST(PatchBridgeSection, SaveKeepsOtherKeysAndRefusesWhileInConflict) {
    // The id "12" and the channel count 16.0 are normalised to whole numbers on load. The missing
    // name becomes the id, the mode "Default" and the address 1.001, and the other keys keep their
    // places around the fixtures.
    const auto bridge = bridge_over(
        R"({"version": 3, "fixtures": [{"fixture_id": "12", "fixture_type_id": "spot", "channels": 16.0}], "z": [1]})");
    QSignalSpy saved(bridge.get(), &PatchBridge::saved);
    bridge->save();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(
        core::dump_json(saved[0][0].value<core::Json>()),
        R"({"version": 3, "fixtures": [{"fixture_id": 12, "name": "12", "fixture_type_id": "spot", )"
        R"("mode_name": "Default", "channels": 16, "patch_universe": 1, "patch_channel": 1}], "z": [1]})");

    // Fixture 12 covers channels 1 to 16, so a new one at 10 shares 10 to 16 with it. It is added
    // all the same, with the next id, 13; saving is what the conflict blocks.
    bridge->addFixtures(u"spot"_qs, u"Std"_qs, 16, 1, u"Spot"_qs, 1, 10);
    EXPECT_TRUE(bridge->hasConflicts());
    EXPECT_FALSE(bridge->canSave());
    EXPECT_EQ(bridge->errorText(), u"Fixtures 12 and 13: patch overlap on universe 1."_qs);
    bridge->save();
    // Still the one signal from the first save: the refused save emits nothing.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(bridge->errorText(), u"Fixtures 12 and 13: patch overlap on universe 1."_qs);

    bridge->removeRows({1});
    bridge->save();
    EXPECT_EQ(saved.count(), 2);
    // A section that is null, one without fixtures and one with an empty list are all saved in the
    // same form.
    for (const char* empty : {"null", "{}", R"({"fixtures": []})"}) {
        const auto fresh = bridge_over(empty);
        QSignalSpy fresh_saved(fresh.get(), &PatchBridge::saved);
        fresh->save();
        ASSERT_EQ(fresh_saved.count(), 1);
        EXPECT_EQ(core::dump_json(fresh_saved[0][0].value<core::Json>()), R"({"fixtures": []})") << empty;
    }
}

TEST(PatchBridgeSignals, OneModelChangeAnnouncesInOrder) {
    const auto bridge = bridge_over(section_at({{1, 1}, {1, 100}}));
    Recorder recorder(*bridge);
    bridge->setName(1, u"Renamed"_qs);  // no conflict changes: the row's dataChanged alone
    // One dataChanged from the model gives the triple has, can, has.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"has", "can", "has"}));
    bridge->setPatch(1, u"1.010"_qs);  // the row, then its mark and row 0's, then conflictsChanged
    // Three dataChanged signals give three triples, and conflictsChanged adds the closing pair
    // has, can: eleven entries in all.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"has", "can", "has", "has", "can", "has", "has",
                                                         "can", "has", "has", "can"}));
    EXPECT_TRUE(bridge->hasConflicts());
    bridge->removeRows({1});
    EXPECT_FALSE(bridge->hasConflicts());
    EXPECT_TRUE(bridge->canSave());
    EXPECT_EQ(bridge->errorText(), QString());
    const std::vector<std::string> after_removal = recorder.take();
    // The removal also sends signals of its own; the test fixes just the last two, which tell of
    // the conflict change.
    EXPECT_EQ(std::vector<std::string>(after_removal.end() - 2, after_removal.end()),
              (std::vector<std::string>{"has", "can"}));
}

TEST(PatchBridgeSignals, TransientErrorLifeCycle) {
    // Channels 1 to 16 and 10 to 25 overlap, so a lasting conflict text lies beneath the transient
    // errors and shows again whenever one of them is cleared.
    const auto bridge = bridge_over(section_at({{1, 1}, {1, 10}}));
    const QString overlap = u"Fixtures 1 and 2: patch overlap on universe 1."_qs;
    EXPECT_EQ(bridge->errorText(), overlap);
    Recorder recorder(*bridge);
    test::LogCapture log;

    bridge->setPatch(0, u"1.513"_qs);
    EXPECT_EQ(bridge->errorText(), u"Channel must be 1..512"_qs);
    // The refused edit leaves the model alone, so there is no full triple, just the one signal for
    // the changed text.
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"has"});
    EXPECT_EQ(addresses(*bridge)[0], "1.001");
    EXPECT_EQ(log.count("setPatch: invalid '1.513'"), 1);
    // 1.600 fails with the same message as 1.513. Signals follow a change of the text, not each
    // failed attempt.
    bridge->setPatch(0, u"1.600"_qs);  // the same text again: no announcement
    EXPECT_EQ(recorder.take(), std::vector<std::string>{});
    bridge->setPatch(0, u"x"_qs);
    EXPECT_EQ(bridge->errorText(), u"Invalid patch format. Use universe.channel (e.g. 1.001)"_qs);
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"has"});

    // Emitted by hand on the model, so that the conflict signal is tested without the dataChanged
    // that comes with a real edit.
    bridge->model()->conflictsChanged();  // a relayed conflict change keeps the error
    EXPECT_EQ(bridge->errorText(), u"Invalid patch format. Use universe.channel (e.g. 1.001)"_qs);
    recorder.take();

    bridge->setName(0, u"Other"_qs);  // any model change clears it
    EXPECT_EQ(bridge->errorText(), overlap);

    bridge->setPatch(0, u"0.1"_qs);
    EXPECT_EQ(bridge->errorText(), u"Universe must be >= 1"_qs);
    recorder.take();
    // Row 5 does not exist, so the model does not change. The text parses, though, and that alone
    // drops the old error.
    bridge->setPatch(5, u"2.001"_qs);  // valid text on a missing row: cleared without a word
    EXPECT_EQ(bridge->errorText(), overlap);
    EXPECT_EQ(recorder.take(), std::vector<std::string>{});
}

TEST(PatchBridgeAdding, PlacementsRunOnAndWrap) {
    struct Case {
        const char* name;
        int channels, qty, start_universe, start_channel;
        std::vector<std::string> placed;
    };
    // A fixture has to fit whole in its universe. From 1.497, 16 channels end exactly at 512 and
    // stay; from 1.500 they would end at 515, so the fixture moves to 2.001. With 200 channels the
    // third would need 401 to 600 and moves too. A footprint of 513 fits in no universe, and each
    // such fixture lands on channel 1 of every second one. With 0 channels the address does not
    // advance.
    const Case cases[] = {
        {"16 from 1.500", 16, 2, 1, 500, {"2.001", "2.017"}},
        {"16 from 1.497", 16, 2, 1, 497, {"1.497", "2.001"}},
        {"200 x 3", 200, 3, 1, 1, {"1.001", "1.201", "2.001"}},
        {"over 512", 513, 3, 1, 1, {"2.001", "4.001", "6.001"}},
        {"zero channels stay put", 0, 2, 3, 7, {"3.007", "3.007"}},
        {"start below 1", 16, 1, 0, -5, {"1.001"}},
        {"start past 512", 4, 1, 2, 600, {"3.001"}},
        {"quantity 0 adds one", 16, 0, 1, 1, {"1.001"}},
        {"quantity below 0 adds one", 16, -4, 1, 1, {"1.001"}},
    };
    for (const auto& c : cases) {
        // A fresh bridge for each case, so that ids and rows from one case cannot touch the next.
        const auto bridge = bridge_over("{}");
        bridge->addFixtures(u"spot"_qs, u"Std"_qs, c.channels, c.qty, QString(), c.start_universe,
                            c.start_channel);
        EXPECT_EQ(addresses(*bridge), c.placed) << c.name;
    }
}

TEST(PatchBridgeAdding, IdsAndNamesFollowTheHighestId) {
    const auto bridge = bridge_over(
        R"({"fixtures": [{"fixture_id": 3, "fixture_type_id": "spot"}, {"fixture_id": 7, "fixture_type_id": "spot"}]})");
    bridge->addFixtures(u"wash"_qs, u"W"_qs, 4, 2, u" Spot "_qs, 1, 100);
    const auto rows = bridge->model()->to_list();
    ASSERT_EQ(rows.size(), 4u);
    // The ids go on from the highest, 7, and do not fill the gap at 4. The name is trimmed before
    // the id is added, and the second fixture starts 4 channels after the first.
    EXPECT_EQ(rows[2], (PatchedFixture{8, "Spot 8", "wash", "W", 4, 1, 100}));
    EXPECT_EQ(rows[3], (PatchedFixture{9, "Spot 9", "wash", "W", 4, 1, 104}));
    // Removes the fixture with id 9. The highest id is then 8, so 9 is given out again; the blank
    // name falls back to "Fixture".
    bridge->removeRows({3});
    bridge->addFixtures(u"wash"_qs, u"W"_qs, 4, 1, u"  "_qs, 1, 200);
    EXPECT_EQ(bridge->model()->to_list().back().name, "Fixture 9");

    const auto empty = bridge_over("{}");
    empty->addFixtures(u"spot"_qs, u"Std"_qs, 1, 3, QString(), 1, 1);
    std::vector<std::string> names;
    for (const auto& row : empty->model()->to_list())
        names.push_back(std::to_string(row.fixture_id) + " " + row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"1 Fixture 1", "2 Fixture 2", "3 Fixture 3"}));
}

TEST(PatchBridgeAdding, SuggestionReadsTheFootprintFromTheCatalog) {
    const auto bridge = bridge_over(section_at({{1, 1}}));  // 1..16 used
    struct Case {
        const char* type;
        const char* mode;
        int qty;
        const char* expected;
    };
    // A footprint of 16 or 8 starts after the used channels, at 1.017, while a footprint of 0
    // needs no room and gets 1.001. The quantity does not have to fit in one universe: of 32
    // fixtures, 31 fill channels 17 to 512 and the last runs on into universe 2.
    const Case cases[] = {
        {"spot", "Std", 1, "1.017"},    {"spot", "Basic", 1, "1.017"},
        {"spot", "Nope", 1, "1.017"},   // the first mode's 16
        {"spot", "Empty", 1, "1.017"},  // a mode of 0 channels falls back to the first
        {"spot", "std", 1, "1.017"},    {"wash", "W", 1, "1.001"},  // no modes: footprint 0
        {"missing", "Std", 1, "1.001"}, {"dead", "A", 1, "1.001"},
        {"spot", "Std", 32, "1.017"},   {"spot", "Std", 0, "1.017"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge->suggestPatch(QString::fromUtf8(c.type), QString::fromUtf8(c.mode), c.qty),
                  QString::fromUtf8(c.expected))
            << c.type << " " << c.mode;
    EXPECT_EQ(bridge_over("{}")->suggestPatch(u"spot"_qs, u"Std"_qs, 1), u"1.001"_qs);
    // Fixtures in universes 3 and 4 keep the answer in universe 3, although universe 1 is empty.
    EXPECT_EQ(bridge_over(section_at({{3, 1}, {4, 1}}))->suggestPatch(u"spot"_qs, u"Std"_qs, 1), u"3.017"_qs);
}

// A universe the page holds (typed, not stored: the file's universes end at 63999) may be the
// highest there is.
TEST(PatchBridgeAdding, TheHighestUniverseNeitherOverflowsNorStalls) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const auto at_max = [&](std::int64_t channels) {
        auto bridge = bridge_over("{}");
        // The row is put straight into the model, since a section with this universe would not get
        // past the limit on loading.
        bridge->model()->reset_rows({PatchedFixture{1, "", "spot", "Std", channels, max, 1}});
        return bridge;
    };
    const auto bridge = at_max(512);
    // The last argument is a quantity: 512 fixtures of 16 channels fill 16 universes. The highest
    // universe is full and adding 1 to it would overflow, so the search ends there and answers
    // with its first channel.
    EXPECT_EQ(bridge->suggestPatch(u"spot"_qs, u"Std"_qs, 512), u"9223372036854775807.001"_qs);
    bridge->addFixtures(u"spot"_qs, u"Std"_qs, 16, 2, u"S"_qs, 1, 1);
    // The two new fixtures use channels 1 to 32 of universe 1, and the suggestion now starts from
    // that universe.
    EXPECT_EQ(bridge->suggestPatch(u"spot"_qs, u"Std"_qs, 512), u"1.033"_qs);
    EXPECT_EQ(at_max(16)->suggestPatch(u"spot"_qs, u"Std"_qs, 4), u"9223372036854775807.017"_qs);
}

TEST(PatchBridgeAdding, SeededAddAtTheSuggestionSharesNoChannel) {
    // The seed is fixed, so a round named in a failure message can be repeated with the same
    // standard library; the distributions may map the numbers differently in another one.
    std::mt19937 random(20261222);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<std::int64_t, std::int64_t>> at;
        const int count = std::uniform_int_distribution<int>(0, 20)(random);
        // The ranges go past the valid ones on purpose: universe 0 and channels -1, 0 and 513 to
        // 520 can all occur.
        for (int i = 0; i < count; ++i)
            at.emplace_back(std::uniform_int_distribution<int>(0, 3)(random),
                            std::uniform_int_distribution<int>(-1, 520)(random));
        const int channels = std::uniform_int_distribution<int>(1, 512)(random);
        const int qty = std::uniform_int_distribution<int>(1, 6)(random);
        const auto footprint = std::uniform_int_distribution<int>(0, 64)(random);
        const auto bridge = bridge_over(section_at(at, footprint));
        const FixtureCatalog catalog = catalog_of(
            {{"t", R"({"modes": [{"name": "M", "channels": )" + std::to_string(channels) + "}]}"}});
        // A second bridge over the same rows, whose catalog holds type "t" with the footprint of
        // this round, so that suggestPatch and addFixtures work with the same channel count.
        const auto typed = std::make_unique<PatchBridge>(bridge->model()->to_section(), nullptr,
                                                         [catalog] { return catalog; });
        const auto start =
            core::patching::parse_u_ch(typed->suggestPatch(u"t"_qs, u"M"_qs, qty).toStdString());
        // Taken before the add, so the comparison below covers new fixtures against old ones and
        // not the new ones among themselves.
        const auto before = typed->model()->to_list();
        typed->addFixtures(u"t"_qs, u"M"_qs, channels, qty, u"N"_qs, static_cast<int>(start.first),
                           static_cast<int>(start.second));
        const auto after = typed->model()->to_list();
        ASSERT_EQ(after.size(), before.size() + static_cast<std::size_t>(qty));
        for (std::size_t n = before.size(); n < after.size(); ++n) {
            const PatchedFixture& added = after[n];
            for (const PatchedFixture& old : before) {
                // An old fixture without channels, or starting outside 1 to 512, occupies nothing
                // that could be shared.
                if (old.channels < 1 || old.patch_channel < 1 || old.patch_channel > 512) continue;
                if (old.patch_universe != added.patch_universe) continue;
                // An old fixture may run past the end of its universe: 16 channels from 510 count
                // as 510 to 512 here.
                const std::int64_t old_last =
                    std::min<std::int64_t>(old.patch_channel + old.channels - 1, 512);
                // Two ranges are apart when the new one ends before the old one starts, or starts
                // after the old one ends.
                EXPECT_TRUE(added.patch_channel + added.channels - 1 < old.patch_channel ||
                            added.patch_channel > old_last)
                    << "round " << round << ": fixture " << added.fixture_id << " meets " << old.fixture_id;
            }
        }
    }
}

TEST(PatchBridgeEditing, TypeAndModeChanges) {
    const auto bridge = bridge_over(section_at({{1, 1}, {1, 17}, {1, 33}, {1, 49}, {1, 65}}));
    // setMode takes the name and the channel count as given; neither has to be in the catalog.
    bridge->setMode(0, u"Odd"_qs, 0);
    EXPECT_EQ(bridge->model()->to_list()[0].mode_name, "Odd");
    bridge->setFixtureType(0, u"spot"_qs);  // the current type resets to its first mode
    EXPECT_EQ(bridge->model()->to_list()[0].mode_name, "Std");
    EXPECT_EQ(bridge->model()->to_list()[0].channels, 16);
    // An unknown type is ignored and the row keeps the one it had.
    bridge->setFixtureType(0, u"missing"_qs);
    EXPECT_EQ(bridge->getFixtureTypeId(0), u"spot"_qs);

    QSignalSpy changed(bridge->model(), &QAbstractItemModel::dataChanged);
    // The list mixes forms: the text "2" counts as the number and repeats row 2, and 99 is past
    // the end. What remains is changed once per row in ascending order, 0 and then 2, whatever the
    // order given.
    bridge->setFixtureTypeMulti({2, u"2"_qs, 0, 99}, u"wash"_qs);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 2);
    // "wash" has no modes, so the mode becomes "Default" with 0 channels; name and address are
    // kept.
    EXPECT_EQ(bridge->model()->to_list()[2], (PatchedFixture{3, "3", "wash", "Default", 0, 1, 33}));
    changed.clear();
    // Text is trimmed, 1.9 is cut to 1 and true counts as 1, which leaves rows 1 and 4.
    bridge->setModeMulti({u" 4 "_qs, 1.9, true}, u"Basic"_qs, 8);
    std::vector<int> rows;
    for (const auto& args : changed)
        if (args[2].value<QList<int>>().size() == 8) rows.push_back(args[0].toModelIndex().row());
    EXPECT_EQ(rows, (std::vector<int>{1, 4}));
    changed.clear();
    // A single entry that cannot be read as a row drops the whole call, so the valid row 0 stays
    // unchanged as well.
    bridge->setModeMulti({0, u"x"_qs}, u"Basic"_qs, 8);
    bridge->setFixtureTypeMulti({0, QVariantList{}}, u"spot"_qs);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(bridge->getFixtureTypeId(-1), QString());
    EXPECT_EQ(bridge->getFixtureTypeId(5), QString());
}

TEST(PatchBridgeEditing, NamesAndRemovals) {
    const auto bridge = bridge_over(section_at({{1, 1}, {1, 17}, {1, 33}, {1, 49}}));
    bridge->setName(0, u"  "_qs);
    // A blank name falls back to the fixture's id.
    EXPECT_EQ(bridge->model()->to_list()[0].name, "1");
    bridge->setName(0, u" Spot 1 "_qs);
    bridge->setName(1, u"SPOT 1"_qs);
    EXPECT_EQ(bridge->model()->to_list()[0].name, "Spot 1");
    // Names are compared without regard to case, and the message quotes the spelling of the first
    // row.
    EXPECT_EQ(bridge->errorText(), u"Duplicate fixture name \"Spot 1\"."_qs);

    test::LogCapture log;
    // One bad entry refuses the whole removal, row 0 included, and leaves a line in the log.
    bridge->removeRows({0, u"two"_qs});
    EXPECT_EQ(bridge->model()->rowCount(), 4);
    EXPECT_EQ(log.count("removeRows: bad"), 1);
    QSignalSpy removed(bridge->model(), &QAbstractItemModel::rowsRemoved);
    // The repeated 2 counts once and 5 is past the end. Rows go from the highest down, so that
    // removing row 2 does not shift the index of row 0.
    bridge->removeRows({0, 2, 2, 5});
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[1][1].toInt(), 0);
    // Rows 1 and 3 of the original four are left.
    EXPECT_EQ(addresses(*bridge), (std::vector<std::string>{"1.017", "1.049"}));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

namespace spotwright::ui::qml_shell {
namespace {

// After an Add the form's start moves on: right after the fixtures added, or, where the same block
// would land on other fixtures, to the first free address; a second Add never overlaps the first.
TEST(PatchBridgeAdding, AnAddAnswersTheNextFreeStart) {
    const auto bridge = bridge_over(section_at({{1, 40}}, 16));  // one fixture at 1.040-1.055
    // The two fixtures take channels 1 to 32. The same block again would cover 33 to 64 and meet
    // the fixture at 40 to 55, so the answer is the first address after it.
    EXPECT_EQ(bridge->addFixtures(u"spot"_qs, u"Std"_qs, 16, 2, u"S"_qs, 1, 1), u"1.056"_qs)
        << "1.033 would meet the fixture at 1.040";
    EXPECT_EQ(bridge->addFixtures(u"spot"_qs, u"Std"_qs, 16, 1, u"S"_qs, 1, 56), u"1.072"_qs);
    EXPECT_FALSE(bridge->hasConflicts());
    // A footprint that no longer fits at the end of a universe moves on to the next one.
    const auto full = bridge_over("{}");
    // Channels 497 to 512 fill the universe to its last channel, so the next start is in universe
    // 2.
    EXPECT_EQ(full->addFixtures(u"spot"_qs, u"Std"_qs, 16, 1, u"S"_qs, 1, 497), u"2.001"_qs);
    // Added where the user asked, overlapping or not; the next start is free all the same.
    const auto again = bridge_over(section_at({{1, 1}}, 16));
    const QString next = again->addFixtures(u"spot"_qs, u"Std"_qs, 16, 1, u"S"_qs, 1, 1);
    EXPECT_TRUE(again->hasConflicts());
    // The old and the new fixture both cover channels 1 to 16, so 17 is the first free one.
    EXPECT_EQ(next, u"1.017"_qs);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
