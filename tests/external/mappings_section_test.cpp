/*
 * Checks how the external mappings section is read: loosely typed JSON goes in, and a section with
 * fixed keys, trimmed texts and numbers within range comes out. Most tests wrap a few bindings
 * into a section, normalise it and compare the dumped JSON text, which makes the order of the keys
 * part of the expectation. Bindings that cannot be used are dropped without failing the section,
 * and read_external_mappings_section also names what was left out. Only a section that is neither
 * a record nor empty throws. The last test covers the helpers for ids and for clamping MIDI
 * values.
 */
#include "external/mappings/mappings_section.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "core/loose_values.h"
#include "support/log_capture.h"

namespace spotwright::external {
namespace {

using core::Json;
using core::parse_json;

// Puts the list into an enabled MIDI side and returns what is left of it after normalising. The
// result is returned by value because the section it comes from is a temporary that ends with the
// return statement.
Json midi_bindings(const std::string& bindings_json) {
    return normalize_external_mappings_section(
               parse_json(R"({"midi": {"enabled": true, "bindings": )" + bindings_json + "}}"))
        .at("midi")
        .at("bindings");
}

// The same for the DMX side, where bindings follow other rules for kind and channel.
Json dmx_bindings(const std::string& bindings_json) {
    return normalize_external_mappings_section(
               parse_json(R"({"dmx_in": {"enabled": true, "bindings": )" + bindings_json + "}}"))
        .at("dmx_in")
        .at("bindings");
}

// The complete empty section, with both sides and all their keys present. A reader of the
// normalised section can therefore use at() without first asking whether a key exists.
const Json EMPTY = parse_json(
    R"({"midi": {"enabled": false, "device_name": "", "bindings": []}, "dmx_in": {"enabled": false, "bindings": []}})");

TEST(MappingsSection, EmptyValuesAndTheNewProjectDefaultGiveTheEmptySection) {
    // Values that count as empty, whatever their type, stand for a section that was never filled
    // in. The last one lacks the DMX bindings, which must be added.
    for (
        const char* value :
        {"null", "{}", "false", "0", "\"\"", "[]",
         R"({"midi": {"enabled": false, "device_name": "", "bindings": []}, "dmx_in": {"enabled": false}})"}) {
        const Json out = normalize_external_mappings_section(parse_json(value));
        EXPECT_EQ(core::dump_json(out), core::dump_json(EMPTY)) << value;
    }
}

TEST(MappingsSection, RefusesValuesThatAreNeitherRecordsNorEmpty) {
    // Values with content that are not records. Dropping them silently would lose data, so they
    // throw, while their empty counterparts above are accepted.
    for (const char* value : {"[1]", "\"x\"", "3", "true"}) {
        EXPECT_THROW(normalize_external_mappings_section(parse_json(value)), MappingsSectionError) << value;
    }
}

TEST(MappingsSection, EnabledAndDeviceName) {
    struct Case {
        const char* midi;
        bool enabled;
        const char* device;
    };
    // The numbers 1 and 0 work as switches, but texts do not. A device name is trimmed and must be
    // a text, so 7 gives an empty name. A side that is a list instead of a record is read as an
    // empty side and does not throw.
    const Case cases[] = {
        // A switch that is not true or false is off: "false" never turns a side on.
        {R"({"enabled": "false"})", false, ""},
        {R"({"enabled": "abc"})", false, ""},
        {R"({"enabled": 1})", true, ""},
        {R"({"enabled": 0})", false, ""},
        {R"({})", false, ""},
        {R"({"device_name": "  Launch Control XL "})", false, "Launch Control XL"},
        {R"({"device_name": 7})", false, ""},
        {R"([1, 2])", false, ""},
    };
    for (const Case& c : cases) {
        const Json out =
            normalize_external_mappings_section(parse_json(std::string(R"({"midi": )") + c.midi + "}"));
        EXPECT_EQ(out.at("midi").at("enabled").as_bool(), c.enabled) << c.midi;
        EXPECT_EQ(out.at("midi").at("device_name").as_string(), c.device) << c.midi;
    }
}

TEST(MappingsSection, MidiBindingsTable) {
    struct Case {
        const char* binding;
        const char* expected;  // the stored binding, or "" when it is dropped
    };
    // Types, kinds, attributes and offsets are trimmed and put in lower case. A missing channel
    // becomes 1 and a missing number 0, but a value that is present and wrong drops the binding.
    // Channels run from 1 to 16 and numbers from 0 to 127. "3" and 16.0 are whole numbers, 16.9
    // and true are not, and 4294967297 must not wrap round to 1. Keys outside the known ones
    // disappear. A preset with an id always gets a name, if only an empty one.
    const Case cases[] = {
        {R"({"target": {"type": " PRESET ", "name": " Intro "}, "input": {"kind": "CC", "channel": "3", "number": 7}})",
         R"({"target": {"type": "preset", "name": "Intro"}, "input": {"kind": "cc", "channel": 3, "number": 7}})"},
        {R"({"target": {"type": "preset", "preset_id": "12"}, "input": {"kind": "note"}})",
         R"({"target": {"type": "preset", "preset_id": "12", "name": ""}, "input": {"kind": "note", "channel": 1, "number": 0}})"},
        {R"({"target": {"type": "preset", "preset_id": "p", "name": null}, "input": {"kind": "cc", "channel": 16.0, "number": 0}})",
         R"({"target": {"type": "preset", "preset_id": "p", "name": ""}, "input": {"kind": "cc", "channel": 16, "number": 0}})"},
        // Names are texts and numbers whole within their range: nothing is read as something else.
        {R"({"target": {"type": "preset", "preset_id": 12}, "input": {"kind": "note"}})", ""},
        {R"({"target": {"type": "preset", "preset_id": null}, "input": {"kind": "cc"}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "channel": 16.9}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "channel": true}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "number": 4294967297}})", ""},
        {R"({"target": {"type": "fixture_attr", "fixture_id": "F1", "attr": "PAN"}, "input": {"kind": "cc", "channel": 1, "number": 1, "x": 1}, "extra": 2})",
         R"({"target": {"type": "fixture_attr", "fixture_id": "F1", "attr": "pan"}, "input": {"kind": "cc", "channel": 1, "number": 1}})"},
        {R"({"target": {"type": "fixture_offset", "fixture_id": "F1", "offset": "TILT_OFFSET"}, "input": {"kind": "cc", "number": 127}})",
         R"({"target": {"type": "fixture_offset", "fixture_id": "F1", "offset": "tilt_offset"}, "input": {"kind": "cc", "channel": 1, "number": 127}})"},
        {R"({"target": {"type": "fixture_offset", "fixture_id": "F1", "offset": "zoom"}, "input": {"kind": "cc"}})",
         ""},
        {R"({"target": {"type": "fixture_attr", "fixture_id": " ", "attr": "pan"}, "input": {"kind": "cc"}})",
         ""},
        {R"({"target": {"type": "gobo", "name": "x"}, "input": {"kind": "cc"}})", ""},
        {R"({"target": {"type": "preset"}, "input": {"kind": "cc"}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "channel": 0}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "channel": 17}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "number": 128}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "pitch"}})", ""},
        {R"({"target": {"type": "preset", "name": "a"}, "input": "cc"})", ""},
        {R"({"target": [], "input": {"kind": "cc"}})", ""},
        {R"("text")", ""},
    };
    for (const Case& c : cases) {
        const Json out = midi_bindings(std::string("[") + c.binding + "]");
        // An empty expected text marks a binding that must vanish from the list; it is not parsed
        // as JSON.
        if (*c.expected == '\0') {
            EXPECT_EQ(out.size(), 0u) << c.binding;
        } else {
            // Has to be an ASSERT: the next check reads element 0, which a dropped binding would
            // not leave there.
            ASSERT_EQ(out.size(), 1u) << c.binding;
            EXPECT_EQ(core::dump_json(out.at(0)), core::dump_json(parse_json(c.expected))) << c.binding;
        }
    }
}

// What the reader leaves out is named once, under its side and place, with the value as the section
// holds it.
TEST(MappingsSection, EachValueLeftOutIsNamed) {
    // The first binding has a bad channel, so it does not claim the target "a" and the second is
    // kept. The third names the same preset in capitals and is therefore a duplicate.
    const MappingsSectionRead read = read_external_mappings_section(parse_json(R"({
        "midi": {"enabled": "abc", "device_name": 7, "bindings": [
            {"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "channel": "x"}},
            {"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "channel": 2}},
            {"target": {"type": "preset", "name": "A"}, "input": {"kind": "cc", "channel": 3}},
            5]},
        "dmx_in": {"enabled": true, "bindings": {"not": "a list"}}})"));
    // Problems come in the reader's order and not in the order of the text: device_name precedes
    // enabled, and the MIDI side precedes the DMX side. The index is the place in the list as
    // given, so the dropped first entry does not shift the later ones.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected{
        {"midi", "device_name: 7", "not a text"},
        {"midi", "enabled: \"abc\"", "not true or false"},
        {"midi bindings[0]",
         R"({"target": {"type": "preset", "name": "a"}, "input": {"kind": "cc", "channel": "x"}})",
         "channel not a number"},
        {"midi bindings[2]",
         R"({"target": {"type": "preset", "name": "A"}, "input": {"kind": "cc", "channel": 3}})",
         "a second binding of the same target"},
        {"midi bindings[3]", "5", "not a record"},
        {"dmx_in bindings", R"({"not": "a list"})", "not a list"},
    };
    // Stops on a different length, since the loop indexes both lists by the same number.
    ASSERT_EQ(read.problems.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read.problems[i].entry, std::get<0>(expected[i])) << i;
        EXPECT_EQ(read.problems[i].value, std::get<1>(expected[i])) << i;
        EXPECT_EQ(read.problems[i].why, std::get<2>(expected[i])) << i;
    }
    EXPECT_EQ(read.section.at("midi").at("bindings").size(), 1u);
    EXPECT_FALSE(read.section.at("midi").at("enabled").as_bool());
    // A bindings value of the wrong type costs only the bindings; the switch beside it keeps its
    // value.
    EXPECT_TRUE(read.section.at("dmx_in").at("enabled").as_bool());
}

TEST(MappingsSection, DmxBindingsTable) {
    struct Case {
        const char* input;
        int channel;  // 0: dropped
    };
    // DMX channels run from 1 to 512 and default to 1. The kind has no default here, so an input
    // without one is dropped, as is a MIDI kind. A number is left out of the result because a DMX
    // input has only a channel.
    const Case cases[] = {{R"({"kind": "DMX", "channel": 512, "number": 9})", 512},
                          {R"({"kind": "dmx"})", 1},
                          {R"({"kind": "dmx", "channel": 513})", 0},
                          {R"({"kind": "dmx", "channel": 0})", 0},
                          {R"({"channel": 4})", 0},
                          {R"({"kind": "cc", "channel": 4})", 0}};
    for (const Case& c : cases) {
        const Json out = dmx_bindings(
            std::string(R"([{"target": {"type": "preset", "name": "a"}, "input": )") + c.input + "}]");
        if (c.channel == 0) {
            EXPECT_EQ(out.size(), 0u) << c.input;
        } else {
            ASSERT_EQ(out.size(), 1u) << c.input;
            EXPECT_EQ(core::dump_json(out.at(0).at("input")),
                      core::dump_json(
                          parse_json(R"({"kind": "dmx", "channel": )" + std::to_string(c.channel) + "}")));
        }
    }
}

TEST(MappingsSection, OneBindingPerTargetFirstValidWins) {
    // "INTRO" repeats "Intro" and is dropped. The first p1 has number 200, which is out of range,
    // so the second p1 wins with 3 and the third is a duplicate. The preset named "A" is a target
    // of its own, as one with an id is known by the id and not by its name. It may use number 3
    // too: targets must be unique, inputs need not be.
    const Json out = midi_bindings(R"([
        {"target": {"type": "preset", "name": "Intro"}, "input": {"kind": "cc", "number": 1}},
        {"target": {"type": "preset", "name": "INTRO"}, "input": {"kind": "cc", "number": 2}},
        {"target": {"type": "preset", "preset_id": "p1", "name": "A"}, "input": {"kind": "cc", "number": 200}},
        {"target": {"type": "preset", "preset_id": "p1", "name": "B"}, "input": {"kind": "cc", "number": 3}},
        {"target": {"type": "preset", "preset_id": "p1", "name": "C"}, "input": {"kind": "cc", "number": 4}},
        {"target": {"type": "preset", "name": "A"}, "input": {"kind": "cc", "number": 3}},
        {"target": {"type": "preset", "preset_id": 12}, "input": {"kind": "cc", "number": 5}},
        {"target": {"type": "preset", "preset_id": "12"}, "input": {"kind": "cc", "number": 6}}])");
    std::vector<std::int64_t> numbers;
    for (const Json& b : out.as_array()) numbers.push_back(b.at("input").at("number").as_int());
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 3, 3, 6}));  // the id 12 is no text
}

TEST(MappingsSection, GoldenTextOfAMessySection) {
    // Mixes the repairs in one section. The id " Spot 1 " is trimmed but keeps its capitals, while
    // the attribute is also put in lower case. " 10 " and 60.0 become whole numbers, the stray 7
    // vanishes, and "yes" does not switch the DMX side on.
    const Json messy = parse_json(R"({
        "version": 3,
        "midi": {"enabled": 1, "device_name": " nanoKONTROL2 ", "port": 4, "bindings": [
            {"target": {"type": "Fixture_Attr", "fixture_id": " Spot 1 ", "attr": " Intensity ", "label": "x"},
             "input": {"kind": " Note ", "channel": " 10 ", "number": 60.0}},
            7,
            {"target": {"type": "preset", "preset_id": " A ", "name": " Walk "}, "input": {"kind": "cc", "channel": 2, "number": 7}}]},
        "dmx_in": {"enabled": "yes", "bindings": {"not": "a list"}}})");
    const Json out = normalize_external_mappings_section(messy);
    // Compared with literal text and not with parsed JSON, so a change in key order or number
    // format also fails here.
    EXPECT_EQ(core::dump_json(out),
              R"({"midi": {"enabled": true, "device_name": "nanoKONTROL2", "bindings": [)"
              R"({"target": {"type": "fixture_attr", "fixture_id": "Spot 1", "attr": "intensity"}, )"
              R"("input": {"kind": "note", "channel": 10, "number": 60}}, )"
              R"({"target": {"type": "preset", "preset_id": "A", "name": "Walk"}, )"
              R"("input": {"kind": "cc", "channel": 2, "number": 7}}]}, )"
              R"("dmx_in": {"enabled": false, "bindings": []}})");
}

// Random sections: a second pass changes nothing, and the result owns every record it holds.
TEST(MappingsSection, SeededSectionsAreAFixedPointAndShareNothing) {
    // The fixed seed makes a failure repeatable. The standard defines this generator's output, and
    // picking by remainder avoids the library distributions, whose results may differ between
    // platforms.
    std::mt19937 rng(53);
    const std::vector<Json> types = {"preset", " Preset", "fixture_attr", "fixture_offset", "x", Json()};
    // Valid, repairable and unusable values share one pool and are used for all fields. Many
    // bindings are therefore dropped, and others need trimming or defaults before they can be
    // kept.
    const std::vector<Json> values = {Json(),        0,   1,   16, 17, 200, "3", " a ", "pan_offset",
                                      "TILT_OFFSET", 2.5, true};
    const std::vector<Json> kinds = {"cc", "NOTE", "dmx", "x", 3};
    auto pick = [&](const std::vector<Json>& from) { return from[rng() % from.size()]; };
    for (int round = 0; round < 200; ++round) {
        core::JsonArray midi, dmx;
        // Odd turns go to the MIDI side and even ones to the DMX side, so each gets four bindings
        // per round, whatever kind was drawn.
        for (int i = 0; i < 8; ++i) {
            Json target = core::JsonObject{{"type", pick(types)},  {"preset_id", pick(values)},
                                           {"name", pick(values)}, {"fixture_id", pick(values)},
                                           {"attr", pick(values)}, {"offset", pick(values)}};
            Json input =
                core::JsonObject{{"kind", pick(kinds)}, {"channel", pick(values)}, {"number", pick(values)}};
            (i % 2 ? midi : dmx).push_back(core::JsonObject{{"target", target}, {"input", input}});
        }
        Json source =
            core::JsonObject{{"midi", core::JsonObject{{"enabled", pick(values)}, {"bindings", midi}}},
                             {"dmx_in", core::JsonObject{{"enabled", pick(values)}, {"bindings", dmx}}}};
        const Json before = source;
        Json once = normalize_external_mappings_section(source);
        EXPECT_EQ(source, before);
        // Normalising must settle in one pass. If a repaired value were repaired again, a section
        // would change each time it was read and stored.
        const Json twice = normalize_external_mappings_section(once);
        EXPECT_EQ(core::dump_json(twice), core::dump_json(once));
        // Changing the result leaves the source alone.
        for (Json& b : once["midi"]["bindings"].as_array()) b["target"]["type"] = "changed";
        EXPECT_EQ(source, before);
    }
}

TEST(MappingsSection, TargetIdInputIdAndClamp) {
    // An unknown type has no id at all, while a known type with missing fields still gets its
    // separators. A blank preset id falls back to the name in lower case. The fixture id keeps its
    // capitals, and the offset does not. A numeric id is turned into text here, although the
    // section reader refuses it.
    const std::pair<const char*, const char*> ids[] = {
        {R"({"type": "gobo"})", ""},
        {R"({"type": "fixture_attr"})", "fixture_attr::"},
        {R"({"type": "preset", "preset_id": " ", "name": ""})", "preset_name:"},
        {R"({"type": "preset", "name": " Intro "})", "preset_name:intro"},
        {R"({"type": "preset", "preset_id": 12, "name": "x"})", "preset:12"},
        {R"({"type": " FIXTURE_OFFSET ", "fixture_id": "Ab", "offset": "Pan_Offset"})",
         "fixture_offset:Ab:pan_offset"},
    };
    for (const auto& [target, id] : ids) EXPECT_EQ(mapping_target_id(parse_json(target)), id) << target;
    // Missing parts use the defaults of a binding, channel 1 and number 0, and leave the kind
    // empty. A channel that is present but unreadable throws and is not replaced by the default.
    EXPECT_EQ(detail::input_id(parse_json("{}")), ":1:0");
    EXPECT_EQ(detail::input_id(parse_json(R"({"kind": "Note", "channel": 1, "number": 60})")), "note:1:60");
    EXPECT_THROW(detail::input_id(parse_json(R"({"kind": "cc", "channel": "x"})")), core::ConversionError);

    // Conversion comes before clamping: "64" is read as a number and 12.7 is cut to 12. Values
    // outside 0 to 127 move to the nearer end.
    const std::pair<Json, int> clamps[] = {{-5, 0}, {200, 127}, {"64", 64}, {12.7, 12}, {127, 127}};
    for (const auto& [value, expected] : clamps)
        EXPECT_EQ(detail::clamp_midi(value), expected) << core::dump_json(value);
    // Created before the two calls whose messages it has to count. Values that cannot be converted
    // give 0 and one log line each, which shows null as None.
    test::LogCapture log;
    EXPECT_EQ(detail::clamp_midi(Json()), 0);
    EXPECT_EQ(detail::clamp_midi("loud"), 0);
    EXPECT_EQ(log.count("Cannot convert MIDI value to int: None"), 1);
    EXPECT_EQ(log.count("Cannot convert MIDI value to int: 'loud'"), 1);
}

}  // namespace
}  // namespace spotwright::external
