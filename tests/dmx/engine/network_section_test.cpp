// The network section as the engine, the Network page and the check of an opened file read it: each
// row typed once, on exactly when it can be sent as the file says, with every value it does not
// take named in the words of the load warnings; the control input the control receiver listens to;
// and a row's record form.
#include <gtest/gtest.h>

#include "core/loose_values.h"
#include "engine_test_support.h"

namespace spotwright::dmx::engine::testing {
namespace {

// A complete Art-Net output row with `fields` put in or over its own.
core::Json row_with(const std::string& fields) {
    // The base row holds every key a row must have to be sent, so each case below turns on its own
    // fields alone. It leaves out user_enabled, and the first case shows that this is neither a
    // problem nor a missing key.
    core::Json row = J(R"({"name": "Rig", "enabled": true, "direction": "out", "protocol": "artnet",
        "mode": "broadcast", "destination_ip": "", "local_universe": 1, "amount": 1, "protocol_universe": 0,
        "priority": 100})");
    // `fields` is the inside of a JSON object without its braces: an empty text gives {} and
    // leaves the base row as it is.
    const core::Json extra = J("{" + fields + "}");
    // A key the base row has is replaced, so "enabled": 0 takes the place of true; one it lacks,
    // such as user_enabled, is added.
    for (const auto& [key, value] : extra.as_object()) row.as_object().set(key, value);
    return row;
}

// `on` and `problems` are independent: a row can be off with no problem ("enabled": 0) and on with
// one ("name": 7).
struct RowCase {
    const char* fields;  // put into a complete output row
    bool on;             // whether the row read is on
    // The whole of problems_text(): "key: value reason" for each problem, joined by "; ", or empty
    // when there is none. The problem of enabled comes before that of local_universe even where
    // the case gives them the other way round.
    const char* problems;
};

// Numbers meet a general range first and the protocol's range after: for Art-Net, -1 is told 0 to
// 63999, but 40000 is told 0 to 32767. Runs must fit as a whole: 3 universes from 32766 would need
// 32768, so only 2 fit. Whether a bad value turns the row off depends on whether the row uses it:
// priority "high" stops an sACN row but not an Art-Net one, and an input row stays on with a bad
// mode and has no word on its destination.
const RowCase ROW_CASES[] = {
    // What the engine can send as it stands; numeric texts and whole floats are numbers.
    {"", true, ""},
    {R"("local_universe": "4", "amount": 2.0, "protocol_universe": " 7 ")", true, ""},
    {R"("protocol": "sacn", "mode": "multicast", "protocol_universe": 1, "priority": 200)", true, ""},
    {R"("protocol": "sacn", "mode": "unicast", "destination_ip": "10.0.0.9", "protocol_universe": 63999)",
     true, ""},
    {R"("enabled": 0)", false, ""},
    {R"("enabled": 1, "protocol_universe": 32767)", true, ""},
    // Values of the wrong type, out of range, NaN, empty: the row is off and says why.
    {R"("enabled": "abc")", false, R"(enabled: "abc" is not true or false)"},
    {R"("enabled": null)", false, "enabled: null is not true or false"},
    {R"("direction": 12345)", false, R"(direction: 12345 is not "out" or "in")"},
    {R"("direction": "OUT")", false, R"(direction: "OUT" is not "out" or "in")"},
    {R"("protocol": "")", false, R"(protocol: "" is not "artnet" or "sacn")"},
    {R"("mode": ["x"])", false, R"(mode: ["x"] is not a text)"},
    {R"("mode": "x")", false, R"(mode: "x" is not "broadcast", "unicast" or "multicast")"},
    {R"("destination_ip": 5)", false, "destination_ip: 5 is not a text"},
    {R"("destination_ip": "10.0.0")", false, R"(destination_ip: "10.0.0" is not an IPv4 address)"},
    {R"("mode": "unicast")", false,
     R"(destination_ip: "" is empty, and the row sends only to its destination)"},
    {R"("protocol": "sacn", "mode": "broadcast", "protocol_universe": 1)", false,
     R"(destination_ip: "" is empty, and the row sends only to its destination)"},
    {R"("local_universe": -1)", false, "local_universe: -1 is not between 1 and 63999"},
    {R"("local_universe": NaN)", false, "local_universe: NaN is not a finite number"},
    {R"("local_universe": 1e308)", false, "local_universe: 1e+308 is not between 1 and 63999"},
    {R"("local_universe": 2.9)", false, "local_universe: 2.9 is not a whole number"},
    {R"("local_universe": "1.5")", false, R"(local_universe: "1.5" is not a whole number)"},
    {R"("amount": 4294967297)", false, "amount: 4294967297 is not between 1 and 63999"},
    {R"("amount": 0)", false, "amount: 0 is not between 1 and 63999"},
    {R"("amount": null)", false, "amount: null is not a number"},
    {R"("protocol_universe": -1)", false, "protocol_universe: -1 is not between 0 and 63999"},
    {R"("protocol_universe": 40000)", false, "protocol_universe: 40000 is not between 0 and 32767"},
    {R"("protocol": "sacn", "mode": "multicast", "protocol_universe": 0)", false,
     "protocol_universe: 0 is not between 1 and 63999"},
    {R"("protocol_universe": 32766, "amount": 3)", false,
     "amount: 3 is more than the 2 Art-Net universes from universe 32766 on"},
    {R"("local_universe": 63999, "amount": 2, "protocol_universe": 5)", false,
     "amount: 2 is more than the 1 local universe from universe 63999 on"},
    {R"("protocol": "sacn", "mode": "multicast", "protocol_universe": 1, "priority": "high")", false,
     R"(priority: "high" is not a number)"},
    {R"("protocol": "sacn", "mode": "multicast", "protocol_universe": 1, "priority": 300)", false,
     "priority: 300 is not between 0 and 200"},
    {R"("local_universe": -1, "enabled": "x")", false,
     R"(enabled: "x" is not true or false; local_universe: -1 is not between 1 and 63999)"},
    // Values the row is not sent by: named, and the row goes on as the file says.
    {R"("name": 7)", true, "name: 7 is not a text"},
    {R"("user_enabled": "yes")", true, R"(user_enabled: "yes" is not true or false)"},
    {R"("priority": "high")", true, R"(priority: "high" is not a number)"},
    {R"("direction": "in", "mode": 5, "destination_ip": "x")", true, "mode: 5 is not a text"},
};

// The problem texts are compared in full, so a reworded reason or a second, unexpected problem
// fails the case as much as a wrong on or off.
TEST(NetworkRowRead, ARowIsOnExactlyWhenItIsSentAsTheFileSays) {
    for (const RowCase& c : ROW_CASES) {
        SCOPED_TRACE(c.fields);
        const NetworkRow row = NetworkRow::from_record(row_with(c.fields));
        EXPECT_EQ(row.enabled, c.on);
        EXPECT_EQ(row.problems_text(), c.problems);
        // A key that is there with a bad value is a problem, never a missing key; that holds for
        // null too, as in "enabled": null.
        EXPECT_TRUE(row.missing_keys.empty());
    }
    // A value not taken leaves the field at its default; the others are the file's.
    const NetworkRow row = NetworkRow::from_record(row_with(R"("local_universe": -1, "amount": 3)"));
    // This 1 is the field's default: the base row's own 1 was overwritten with -1 before the row
    // was read.
    EXPECT_EQ(row.local_universe, 1);
    EXPECT_EQ(row.amount, 3);
    ASSERT_EQ(row.problems.size(), 1u);
    EXPECT_EQ(row.problems[0].key, "local_universe");
    // Tells a problem that switches the row off from one that is only named, as a bad name is.
    EXPECT_TRUE(row.problems[0].turns_off);

    // What is no record is a row of defaults that is off, named by its printed form.
    const NetworkRow list = NetworkRow::from_record(J("[1, 2]"));
    EXPECT_FALSE(list.enabled);
    // With no record there is no key to name, so the text starts with the value itself.
    EXPECT_EQ(list.problems_text(), "[1, 2] is not a record");
}

// Only the keys that decide whether and how a row is sent count as missing. The empty record also
// lacks local_universe, amount and the rest, and those are not listed.
TEST(NetworkRowRead, ARowThatLacksWhetherOrHowItIsSentIsOff) {
    const struct {
        const char* record;
        std::vector<std::string> missing;
    } cases[] = {
        {"{}", {"enabled", "direction", "protocol", "mode"}},
        {R"({"direction": "out", "protocol": "artnet", "mode": "broadcast"})", {"enabled"}},
        {R"({"enabled": true, "protocol": "artnet", "mode": "broadcast"})", {"direction"}},
        {R"({"enabled": true, "direction": "out"})", {"protocol", "mode"}},
        {R"({"enabled": true, "direction": "in"})", {"protocol"}},  // input takes no mode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const NetworkRow row = NetworkRow::from_record(J(c.record));
        // Off even in the three cases whose record says "enabled": true.
        EXPECT_FALSE(row.enabled);
        // A row that is off is neither output nor input, whatever direction it gives.
        EXPECT_FALSE(row.is_output() || row.is_input());
        EXPECT_EQ(row.missing_keys, c.missing);
        EXPECT_EQ(row.problems_text(), "");  // what is missing is not guessed at
    }
}

// The page edits a row with typed values; a key it sets is neither missing nor a problem any more.
TEST(NetworkRowRead, AFieldThePageSetsIsTheRowsOwn) {
    // Two things keep this row off at the start: enabled is missing and local_universe is out of
    // range. Both have to be set before it becomes an output; the bad name does not hold it off.
    NetworkRow row =
        NetworkRow::from_record(J(R"({"direction": "out", "protocol": "artnet", "mode": "broadcast",
        "local_universe": -1, "name": 7})"));
    ASSERT_EQ(row.missing_keys, std::vector<std::string>{"enabled"});
    ASSERT_EQ(row.problems.size(), 2u);
    EXPECT_TRUE(row.set_field("local_universe", core::Json(4)));
    EXPECT_EQ(row.local_universe, 4);
    // Setting a key clears the problem of that key alone, so the one about the name stays.
    EXPECT_EQ(row.problems_text(), "name: 7 is not a text");
    EXPECT_TRUE(row.set_field("enabled", core::Json(true)));
    EXPECT_TRUE(row.missing_keys.empty());
    EXPECT_TRUE(row.is_output());
    // Unlike from_record, which notes a bad value and goes on, set_field throws on one.
    EXPECT_THROW(row.set_field("amount", core::Json("abc")), core::ConversionError);
    // A key the row does not know is answered with false, not with an exception.
    EXPECT_FALSE(row.set_field("colour", core::Json(1)));
}

TEST(NetworkRowRecord, DefaultsRoundTripAndKeyOrder) {
    // to_record writes every key, so a default row reads back as on, while an empty record reads
    // as off.
    const NetworkRow defaults = NetworkRow::from_record(NetworkRow{}.to_record());
    EXPECT_EQ(defaults, NetworkRow{});
    EXPECT_EQ(core::dump_json(defaults.to_record()),
              R"({"name": "Universe", "enabled": true, "user_enabled": true, "direction": "out", )"
              R"("protocol": "artnet", "mode": "broadcast", "destination_ip": "", "local_universe": 1, )"
              R"("amount": 1, "protocol_universe": 0, "priority": 100})");

    // The keys stand out of order, and extra, x and y are none of the row's own.
    const core::Json stored = core::parse_json(R"({"extra": 1, "priority": 7, "name": "A", "enabled": false,
        "user_enabled": true, "direction": "in", "protocol": "sacn", "mode": "unicast",
        "destination_ip": "10.0.0.9", "local_universe": 3, "amount": 2, "protocol_universe": 9,
        "x": null, "y": []})");
    const NetworkRow row = NetworkRow::from_record(stored);
    // Unknown keys are passed over without a problem.
    EXPECT_TRUE(row.problems.empty());
    EXPECT_EQ(NetworkRow::from_record(row.to_record()), row);
    // The record is written from the fields in a fixed order, so the unknown keys are gone and the
    // stored order is not kept.
    EXPECT_EQ(row.to_record().as_object().keys(),
              (std::vector<std::string>{"name", "enabled", "user_enabled", "direction", "protocol", "mode",
                                        "destination_ip", "local_universe", "amount", "protocol_universe",
                                        "priority"}));
    // A row is the same row whatever the order of its fields.
    const NetworkRow reordered = NetworkRow::from_record(J(R"({"priority": 7, "protocol_universe": 9,
        "amount": 2, "local_universe": 3, "destination_ip": "10.0.0.9", "mode": "unicast",
        "protocol": "sacn", "direction": "in", "user_enabled": true, "enabled": false, "name": "A"})"));
    EXPECT_EQ(reordered, row);
    EXPECT_EQ(reordered.identity(), row.identity());
}

// Three entries are read: a good row, one named "Side" with a bad universe, and the number 7,
// which is no record.
TEST(NetworkSection, RowsAndTheirProblemsAreNamedWhereTheyStand) {
    const NetworkSection section = NetworkSection::from_json(J(std::string(R"({"bind_ip": " 10.0.0.1 ",
        "universes": [)") + core::dump_json(row_with("")) + ", " +
                                                               core::dump_json(row_with(R"("name": "Side",
        "local_universe": -1)")) + R"(, 7]})"));
    EXPECT_EQ(section.bind_ip, "10.0.0.1");
    // A bad entry still takes its place in rows, so an index into rows is also the index in the
    // file's list.
    ASSERT_EQ(section.rows.size(), 3u);
    EXPECT_TRUE(section.rows[0].is_output());
    EXPECT_FALSE(section.rows[1].enabled);
    EXPECT_FALSE(section.rows[2].enabled);
    EXPECT_TRUE(section.has_output_row());
    EXPECT_FALSE(section.has_input_row());
    ASSERT_EQ(section.problems.size(), 2u);
    // The entry is named by its index, with the row's name added when the record gives one; the 7
    // has none and is plain universes[2].
    EXPECT_EQ(section.problems[0].entry.entry, R"(universes[1] "Side")");
    EXPECT_EQ(section.problems[0].entry.value, "local_universe: -1");
    EXPECT_EQ(section.problems[0].effect, EFFECT_ROW_OFF);
    EXPECT_EQ(section.problems[0].row, 1);
    EXPECT_EQ(section.problems[1].entry.entry, "universes[2]");
    EXPECT_EQ(section.problems[1].entry.value, "7");
    // Bad rows are switched off one by one; they do not make the section as a whole refused.
    EXPECT_FALSE(section.refusal);
    // Only the row that is on goes into the output key.
    EXPECT_EQ(section.output_key.size(), 2u);
}

TEST(NetworkSection, TheControlInputIsOnOnlyAsTheFileGivesIt) {
    const struct {
        const char* extra;
        // The universe the control receiver listens to, or none when the control input is off.
        std::optional<int> listened;
        const char* problem;
    } cases[] = {
        {"", std::nullopt, ""},
        {R"(, "control_protocol": "", "control_universe": 0)", std::nullopt, ""},
        {R"(, "control_protocol": "sacn", "control_universe": 0)", 1, ""},
        {R"(, "control_protocol": "artnet", "control_universe": "5")", 5, ""},
        {R"(, "control_protocol": "artnet", "control_universe": 32767)", 32767, ""},
        {R"(, "control_protocol": "artnet", "control_universe": "five")", std::nullopt,
         R"(control_universe "five" not a number the control input is off)"},
        {R"(, "control_protocol": "artnet", "control_universe": 40000)", std::nullopt,
         "control_universe 40000 not between 0 and 32767 the control input is off"},
        {R"(, "control_protocol": "sacn", "control_universe": -1)", std::nullopt,
         "control_universe -1 not between 0 and 63999 the control input is off"},
        {R"(, "control_protocol": "ArtNet", "control_universe": 5)", std::nullopt,
         R"(control_protocol "ArtNet" not "", "artnet" or "sacn" the control input is off)"},
        {R"(, "control_protocol": "", "control_universe": NaN)", std::nullopt,
         "control_universe NaN not a finite number the show opened without it"},
        {R"(, "nic_name": 5)", std::nullopt, "nic_name 5 not a text the show opened without it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        const NetworkSection section =
            NetworkSection::from_json(J(std::string(R"({"bind_ip": "10.0.0.1")") + c.extra + "}"));
        EXPECT_FALSE(section.empty);
        // Universe 0 with sACN gives 1, since sACN universes start at 1, and no problem is named
        // for it. That is why the range told for -1 still starts at 0.
        EXPECT_EQ(section.listened_control_universe(), c.listened);
        // All problems are run together without a separator, so an extra one would show up in the
        // comparison.
        std::string problems;
        for (const NetworkSection::Problem& p : section.problems)
            problems += p.entry.entry + " " + p.entry.value + " " + p.entry.why + " " + p.effect;
        EXPECT_EQ(problems, c.problem);
    }
    // An empty record and null both count as empty, while a section with just a bind address does
    // not.
    EXPECT_TRUE(NetworkSection::from_json(J("{}")).empty);
    EXPECT_TRUE(NetworkSection::from_json(core::Json()).empty);  // a new project's

    // The Art-Net input rows' runs, and the control universe when it comes over Art-Net.
    const NetworkSection section =
        NetworkSection::from_json(J(R"({"control_protocol": "artnet", "control_universe": 9,
        "universes": [
            {"enabled": true, "direction": "in", "protocol": "artnet", "protocol_universe": 2, "amount": 2},
            {"enabled": true, "direction": "in", "protocol": "sacn", "protocol_universe": 5},
            {"enabled": false, "direction": "in", "protocol": "artnet", "protocol_universe": 7},
            {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast",
             "protocol_universe": 8}]})"));
    // The run of 2 from universe 2 gives 2 and 3, and the control input adds 9. The sACN row (5),
    // the row that is off (7) and the output row (8) stay out.
    EXPECT_EQ(section.artnet_received_universes(), (std::set<int>{2, 3, 9}));
}

// A section of the wrong shape runs nothing, and an opened file is refused for it.
TEST(NetworkSection, ASectionOfTheWrongShapeRunsNothing) {
    const struct {
        const char* section;
        // Empty when the section itself has the wrong shape, otherwise the key whose value has it.
        const char* entry;
        const char* why;
    } cases[] = {
        {"[]", "", "not a record"},
        {R"("abc")", "", "not a record"},
        {R"({"bind_ip": "10.0.0.1", "universes": "abc"})", "universes", "not a list"},
        {R"({"bind_ip": "10.0.0.1", "universes": null})", "universes", "not a list"},
        {R"({"bind_ip": "10.0.0.1", "universes": {"a": 1}})", "universes", "not a list"},
        {R"({"bind_ip": 5, "universes": []})", "bind_ip", "not a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const NetworkSection section = NetworkSection::from_json(J(c.section));
        // Has to stop the test here on failure, as the next lines read through the optional.
        ASSERT_TRUE(section.refusal);
        EXPECT_EQ(section.refusal->entry, c.entry);
        EXPECT_EQ(section.refusal->why, c.why);
        EXPECT_TRUE(section.rows.empty());
        // Nothing is kept from a refused section: the good address in the cases with bad universes
        // is dropped too.
        EXPECT_TRUE(section.bind_ip.empty());
    }
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
