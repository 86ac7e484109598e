// The fixture type records, their dictionary form, names and ids, and the mode and type checks.
#include "core/fixtures/fixture_builder.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "fixture_test_print.h"

namespace spotwright::core::fixture_builder {
namespace {

// One short name for an absent value in the tables below. It converts to an optional number and to
// an optional message alike, so it stands for "no channel" as well as for "no problem found".
constexpr std::nullopt_t NONE = std::nullopt;

// The default value is 0 unless a test passes NONE, because validate_mode refuses an attribute
// without one. The reading tests write their AttrDef directly, since an attribute read from JSON
// without a default has none.
AttrDef attr(std::string name, std::optional<std::int64_t> coarse, std::optional<std::int64_t> fine = NONE,
             std::optional<std::int64_t> def = 0) {
    return AttrDef{std::move(name), coarse, fine, def};
}

// With 512 channels no attribute in the range 1 to 512 lies beyond the mode, so a case about
// something else does not run into the channel count check.
ModeDef mode(std::vector<AttrDef> attrs, std::int64_t channels = 512) {
    return ModeDef{"Default", channels, std::move(attrs)};
}

FixtureDef from_text(std::string_view json) {
    return FixtureDef::from_dict(parse_json(json).as_object());
}

// The one attribute of the one mode of a definition built around an attribute map.
AttrDef read_attr(std::string_view attr_json) {
    // The text is placed in the smallest definition that can hold it, one mode with one attribute.
    const FixtureDef def =
        from_text(std::string(R"({"modes":[{"attributes":[)") + std::string(attr_json) + "]}]}");
    // at() throws if the reader dropped the mode or the attribute. The attribute is returned by
    // value because def ends with this function.
    return def.modes.at(0).attrs.at(0);
}

TEST(FixtureDefFromDict, EmptyMapGivesDefaults) {
    const FixtureDef def = from_text("{}");
    // The model falls back to "Fixture" and the id is then built from it, while the manufacturer
    // stays empty.
    EXPECT_EQ(def, (FixtureDef{"fixture", "", "Fixture", {}}));
    const FixtureDef bare_mode = from_text(R"({"modes":[{}]})");
    EXPECT_EQ(bare_mode.modes, (std::vector<ModeDef>{ModeDef{"Default", 1, {}}}));
}

TEST(FixtureDefFromDict, ReadsModeNamesAndChannelCounts) {
    struct Case {
        std::string mode_json;
        std::string name;
        std::int64_t channels;
    };
    // A channel count is at least 1, so 0 and -4 both become 1. A fraction is cut, 9.9 to 9, and
    // true counts as 1. The name falls back to "Default" only when the key is missing: an empty
    // name stays empty, and spaces around a name are kept.
    const Case cases[] = {
        {R"({"channels":0})", "Default", 1},
        {R"({"channels":-4})", "Default", 1},
        {R"({"channels":"12"})", "Default", 12},
        {R"({"channels":" +12 "})", "Default", 12},
        {R"({"channels":9.9})", "Default", 9},
        {R"({"channels":true})", "Default", 1},
        {R"({"name":"","channels":3})", "", 3},
        {R"({"name":"  Std  "})", "  Std  ", 1},
        {R"({"name":16})", "16", 1},
    };
    for (const auto& c : cases) {
        const FixtureDef def = from_text(R"({"modes":[)" + c.mode_json + "]}");
        EXPECT_EQ(def.modes.at(0).name, c.name) << c.mode_json;
        EXPECT_EQ(def.modes.at(0).channels, c.channels) << c.mode_json;
    }
}

TEST(FixtureDefFromDict, ReadsAttributeNamesAndNumbers) {
    struct Case {
        std::string attr_json;
        AttrDef expected;
    };
    // A name that is valid once trimmed keeps its case, as "Pan" does. Any other is rebuilt: "Pan
    // Tilt" becomes pan_tilt, and "2nd" gets a prefix because a name cannot start with a digit.
    // Numbers are cut toward zero, -2.9 to -2, and are not checked for range here; that is left to
    // validate_mode. A null means no channel, while 0 and false stay as 0.
    const Case cases[] = {
        {R"({"attr":"Pan"})", {"Pan", NONE, NONE, NONE}},
        {R"({"attr":" tilt "})", {"tilt", NONE, NONE, NONE}},
        {R"({"attr":"Pan Tilt"})", {"pan_tilt", NONE, NONE, NONE}},
        {R"({"attr":"2nd"})", {"attr_2nd", NONE, NONE, NONE}},
        {R"({"attr":""})", {"attr", NONE, NONE, NONE}},
        {R"({})", {"attr", NONE, NONE, NONE}},
        {R"({"attr":0})", {"attr", NONE, NONE, NONE}},
        {R"({"attr":"gobo-1/rot"})", {"gobo-1/rot", NONE, NONE, NONE}},
        {R"({"attr":"a\\b"})", {"a\\b", NONE, NONE, NONE}},
        {R"({"attr":"x","coarse":"7"})", {"x", 7, NONE, NONE}},
        {R"({"attr":"x","coarse":7.9,"fine":-2.9})", {"x", 7, -2, NONE}},
        {R"({"attr":"x","coarse":null,"fine":0,"default":false})", {"x", NONE, 0, 0}},
        {R"({"attr":"x","coarse":" -3 ","default":true})", {"x", -3, NONE, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_attr(c.attr_json), c.expected) << c.attr_json;
}

TEST(FixtureDefFromDict, EmptyListValuesMeanNone) {
    // An empty value of any JSON type stands for an empty list. The next test has the other side:
    // 3, true, "x" or a filled object in the same place is refused.
    for (const char* empty : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
        EXPECT_TRUE(from_text(std::string(R"({"modes":)") + empty + "}").modes.empty()) << empty;
        EXPECT_TRUE(
            from_text(std::string(R"({"modes":[{"attributes":)") + empty + "}]}").modes.at(0).attrs.empty())
            << empty;
    }
}

TEST(FixtureDefFromDict, RefusesValuesItCannotRead) {
    // A channel count of null is refused although a missing one reads as 1, and although null is
    // allowed for coarse, fine and default. The last text has twenty digits, more than 64 bits can
    // hold, and is refused instead of wrapping to some other channel.
    const char* cases[] = {
        R"({"modes":{"a":1}})",
        R"({"modes":"x"})",
        R"({"modes":3})",
        R"({"modes":true})",
        R"({"modes":[1]})",
        R"({"modes":[{"attributes":{"attr":"pan"}}]})",
        R"({"modes":[{"attributes":["pan"]}]})",
        R"({"modes":[{"channels":null}]})",
        R"({"modes":[{"channels":"12a"}]})",
        R"({"modes":[{"attributes":[{"attr":"x","coarse":"abc"}]}]})",
        R"({"modes":[{"attributes":[{"attr":"x","fine":[1]}]}]})",
        R"({"modes":[{"attributes":[{"attr":"x","default":NaN}]}]})",
        R"({"modes":[{"attributes":[{"attr":"x","coarse":"99999999999999999999"}]}]})",
    };
    for (const char* c : cases) EXPECT_THROW(from_text(c), FixtureDefError) << c;
}

TEST(FixtureDefFromDict, TrimsIdentityAndBuildsAMissingId) {
    // A blank id counts as missing and is built from the trimmed manufacturer and model.
    EXPECT_EQ(from_text(R"({"fixture_type_id":"  ","manufacturer":" Acme ","model":" Spot 300 "})"),
              (FixtureDef{"acme_spot_300", "Acme", "Spot 300", {}}));
    // An id that is given is only trimmed; its capitals and inner space stay.
    EXPECT_EQ(from_text(R"({"fixture_type_id":" My Type ","model":"  "})").fixture_type_id, "My Type");
    EXPECT_EQ(from_text(R"({"manufacturer":"Acme","model":"   "})"),
              (FixtureDef{"acme_fixture", "Acme", "Fixture", {}}));
    // A null manufacturer counts as empty and adds nothing to the id, and the number 7 is read as
    // the text "7".
    EXPECT_EQ(from_text(R"({"manufacturer":null,"model":7})").fixture_type_id, "7");
}

TEST(FixtureDefDict, WritesKeysInOrderAndReadsBack) {
    const FixtureDef def{"acme_spot",
                         "Acme",
                         "Spot",
                         {ModeDef{"Std", 3, {attr("pan", 1, 2, 128), attr("tilt", 3, NONE, NONE)}}}};
    // The text is compared whole, so the key order is part of the check. An absent fine channel or
    // default is written as null; the key is not left out.
    EXPECT_EQ(
        dump_json(Json(def.to_dict())),
        R"({"fixture_type_id": "acme_spot", "manufacturer": "Acme", "model": "Spot", "modes": [{"name": "Std", )"
        R"("channels": 3, "attributes": [{"attr": "pan", "coarse": 1, "fine": 2, "default": 128}, )"
        R"({"attr": "tilt", "coarse": 3, "fine": null, "default": null}]}]})");
    EXPECT_EQ(FixtureDef::from_dict(def.to_dict()), def);
    // Copies fields as they are: a stale channel count and an untrimmed name survive.
    const FixtureDef raw{" id ", "", "", {ModeDef{"", 0, {attr(" bad name", NONE)}}}};
    // Only from_dict tidies. Reading this dictionary back would turn the channel count 0 into 1,
    // so a definition survives the round trip unchanged only if it was tidy before.
    const JsonObject d = raw.to_dict();
    EXPECT_EQ(d.at("fixture_type_id").as_string(), " id ");
    EXPECT_EQ(d.at("modes").at(0).at("channels").as_int(), 0);
    EXPECT_EQ(d.at("modes").at(0).at("attributes").at(0).at("attr").as_string(), " bad name");
}

TEST(FixtureNames, SlugsAndIds) {
    // Letters become lower case, also beyond ASCII, and each run of other characters becomes one
    // underscore, with none left at the ends. In "Spot-300 (16 bit)" the space and the bracket
    // together give one underscore and the closing bracket gives none. A text with nothing left
    // becomes "fixture".
    const std::pair<std::string, std::string> slugs[] = {
        {"Acme Lighting", "acme_lighting"},
        {"Spot-300 (16 bit)", "spot_300_16_bit"},
        {"Über", "über"},
        {"--!!--", "fixture"},
        {"", "fixture"},
        {"  _A__b_ ", "a_b"},
        {"ΑΒΓ 2", "αβγ_2"},
    };
    for (const auto& [text, slug] : slugs) EXPECT_EQ(detail::slug(text), slug) << text;

    struct IdCase {
        std::string manufacturer, model, id;
    };
    // A blank manufacturer is left out, but a blank model is replaced by "fixture". "!!" is not
    // blank, so it goes through the slug and comes back as "fixture", which gives fixture_x.
    const IdCase ids[] = {
        {"Acme", "Spot 300", "acme_spot_300"},
        {"", "Spot 300", "spot_300"},
        {"Acme", "", "acme_fixture"},
        {"", "", "fixture"},
        {"  ", " ", "fixture"},
        {"!!", "X", "fixture_x"},
        {"Über Licht", "Spot", "über_licht_spot"},
    };
    for (const auto& c : ids)
        EXPECT_EQ(build_fixture_id(c.manufacturer, c.model), c.id) << c.manufacturer << "|" << c.model;
}

TEST(FixtureNames, AttributeNameHelpers) {
    // Only spaces are changed: those at the ends go, and an inner run becomes one underscore. Case
    // is kept, and so is a tab.
    const std::pair<std::string, std::string> cleaned[] = {
        {"  Color  Wheel ", "Color_Wheel"}, {"a\tb", "a\tb"}, {"gobo 1 rot", "gobo_1_rot"}, {"", ""}};
    for (const auto& [in, out] : cleaned) EXPECT_EQ(clean_attr_input(in), out) << in;

    // Unlike the slug, this keeps ASCII letters and digits only. In "Ünïcode" the first letter
    // turns into a leading underscore, which is stripped, and the ï into the one that stays. The
    // result can be empty.
    const std::pair<std::string, std::string> normalised[] = {{"Color Wheel 1", "color_wheel_1"},
                                                              {"Pan/Tilt Speed", "pan_tilt_speed"},
                                                              {"__Dimmer__", "dimmer"},
                                                              {"Ünïcode", "n_code"},
                                                              {"!!!", ""},
                                                              {"", ""}};
    for (const auto& [in, out] : normalised) EXPECT_EQ(detail::norm_attr_name(in), out) << in;

    // Normalises first and then repairs what could still be invalid: an empty result becomes
    // "attr", and a leading digit gets the prefix "attr_".
    const std::pair<std::string, std::string> safe[] = {
        {"", "attr"}, {"1st Gobo", "attr_1st_gobo"}, {"Pan Fine", "pan_fine"}, {"..", "attr"}};
    for (const auto& [in, out] : safe) {
        EXPECT_EQ(detail::safe_attr_name(in), out) << in;
        EXPECT_TRUE(matches_attr_name(detail::safe_attr_name(in))) << in;
    }

    // The first character has to be an ASCII letter, and the whole text has to match. "pan\n"
    // guards the second rule, since in many pattern languages an end anchor also matches before a
    // final line break.
    const std::pair<std::string, bool> names[] = {
        {"pan", true},   {"Color_Wheel", true}, {"a/b\\c-d_1", true}, {"1pan", false},
        {"_pan", false}, {"-pan", false},       {"pan tilt", false},  {"pan.x", false},
        {"", false},     {"pan\n", false},      {"päan", false}};
    for (const auto& [name, ok] : names) EXPECT_EQ(matches_attr_name(name), ok) << name;
}

TEST(FixtureNames, ChannelCountOfAttributes) {
    // The result is the highest channel in use, not the number of channels: 1, 2 and 5 give 5
    // although 3 and 4 are free. Coarse and fine count alike, and 0 means that no channel is
    // assigned.
    EXPECT_EQ(channels_from_attrs({attr("a", 1, 2), attr("b", 5)}), 5);
    EXPECT_EQ(channels_from_attrs({attr("a", 3, 9)}), 9);
    EXPECT_EQ(channels_from_attrs({attr("a", NONE, 4), attr("b", 2)}), 4);
    EXPECT_EQ(channels_from_attrs({attr("a", NONE)}), 0);
    EXPECT_EQ(channels_from_attrs({}), 0);
}

TEST(ValidateMode, ReportsTheFirstProblem) {
    struct Case {
        const char* what;
        ModeDef mode;
        // Empty when the mode is valid; otherwise the one problem found first.
        std::optional<std::string> message;
    };
    // The presence of pan and tilt is checked over the whole list first, then the attributes one
    // after another. So pan's bad range is reported before tilt's missing channel in "first
    // attribute wins". Presence ignores case and outer spaces, but the rule that pan and tilt need
    // a coarse channel goes by the exact name, which is why "TILT" with only a fine channel
    // passes. When both channels of an attribute are taken, the message names the coarse one.
    const Case cases[] = {
        {"valid", mode({attr("pan", 1, 2), attr("tilt", 3, 4), attr("dim", NONE, 5)}, 5), NONE},
        {"empty", mode({}), "At least one attribute is required."},
        {"missing pan", mode({attr("tilt", 1), attr("zoom", 2)}), "Missing required attributes: pan"},
        {"missing both", mode({attr("zoom", 2)}), "Missing required attributes: pan, tilt"},
        {"presence trims and folds case", mode({attr(" pan", 1), attr("TILT", 2)}),
         "Invalid attribute name:  pan"},
        {"bad name", mode({attr("pan", 1), attr("tilt", 2), attr("2x", 3)}), "Invalid attribute name: 2x"},
        {"no channel", mode({attr("pan", 1), attr("tilt", 2), attr("zoom", NONE)}),
         "zoom: assign at least Coarse or Fine channel."},
        {"required needs coarse", mode({attr("pan", 1), attr("tilt", NONE, 2)}),
         "tilt: Coarse channel is required."},
        {"exact name only", mode({attr("pan", 1), attr("TILT", NONE, 2)}), NONE},
        {"no default", mode({attr("pan", 1), attr("tilt", 2, NONE, NONE)}),
         "Default value required for: tilt"},
        {"coarse 0", mode({attr("pan", 0), attr("tilt", 2)}), "pan: Coarse out of range (1..512)"},
        {"coarse 513", mode({attr("pan", 513), attr("tilt", 2)}), "pan: Coarse out of range (1..512)"},
        {"fine -1", mode({attr("pan", 1, -1), attr("tilt", 2)}), "pan: Fine out of range (1..512)"},
        {"fine 513", mode({attr("pan", 1, 513), attr("tilt", 2)}), "pan: Fine out of range (1..512)"},
        {"edges", mode({attr("pan", 1, 512), attr("tilt", 2)}), NONE},
        {"fine equals coarse", mode({attr("pan", 5, 5), attr("tilt", 2)}), "pan: Fine cannot equal Coarse"},
        {"shared channel", mode({attr("pan", 1, 2), attr("tilt", 2)}),
         "Channel 2 used by both 'pan' and 'tilt'"},
        {"fine taken", mode({attr("pan", 1, 2), attr("tilt", 3, 1)}),
         "Channel 1 used by both 'pan' and 'tilt'"},
        {"both taken names coarse", mode({attr("pan", 1, 2), attr("tilt", 2, 1)}),
         "Channel 2 used by both 'pan' and 'tilt'"},
        {"same name apart", mode({attr("pan", 1), attr("tilt", 2), attr("x", 3), attr("x", 4)}), NONE},
        {"same name shared", mode({attr("pan", 1), attr("tilt", 2), attr("x", 3), attr("x", 3)}),
         "Channel 3 used by both 'x' and 'x'"},
        {"first attribute wins", mode({attr("pan", 0), attr("tilt", NONE)}),
         "pan: Coarse out of range (1..512)"},
        {"default 0 passes, no range", mode({attr("pan", 1, NONE, 0), attr("tilt", 2, NONE, 999)}), NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_mode(c.mode), c.message) << c.what;
}

// A channel count below the channels in use would let the engine write into the next fixture.
TEST(ValidateMode, RefusesAttributesBeyondTheChannelCount) {
    EXPECT_EQ(validate_mode(mode({attr("pan", 1, 2), attr("tilt", 3, 4), attr("zoom", 5)}, 4)),
              "zoom: Channel 5 exceeds the mode's channel count (4)");
    // The fine channel counts too: coarse 1 fits into 5 channels but fine 6 does not.
    EXPECT_EQ(validate_mode(mode({attr("pan", 1, 6), attr("tilt", 3)}, 5)),
              "pan: Channel 6 exceeds the mode's channel count (5)");
    EXPECT_EQ(validate_mode(mode({attr("pan", 1), attr("tilt", 2)}, 0)),
              "pan: Channel 1 exceeds the mode's channel count (0)");
    // The highest channel may equal the count; only a channel above it is refused.
    EXPECT_EQ(validate_mode(mode({attr("pan", 1), attr("tilt", 2)}, 2)), NONE);
    // The attribute checks still come first.
    EXPECT_EQ(validate_mode(mode({attr("pan", 9), attr("tilt", 9)}, 4)),
              "Channel 9 used by both 'pan' and 'tilt'");
}

TEST(ValidateLibrary, PrefixesTheProblemWithLabelAndMode) {
    // Tilt on channel 2 needs a count of at least 2, so this mode passes and a message has to come
    // from another part of the definition.
    const ModeDef good = mode({attr("pan", 1), attr("tilt", 2)}, 2);
    struct Case {
        const char* what;
        FixtureDef def;
        std::optional<std::string> message;
    };
    // The label is manufacturer, space, model, trimmed only at its outer ends. " Acme  Co " and "
    // Spot " therefore keep three spaces between "Co" and "Spot". A blank label becomes "Fixture".
    // Modes are checked in order, so the good first mode passes before the second is reported. An
    // empty type id is no problem here.
    const Case cases[] = {
        {"valid", {"", "Acme", "Spot", {good}}, NONE},
        {"blank both", {"x", " ", "  ", {good}}, "Fixture: fixture model is required."},
        {"blank model", {"x", "Acme", " ", {good}}, "Acme: fixture model is required."},
        {"no modes", {"x", "", "Spot", {}}, "Spot: must have at least one mode."},
        {"inner spacing kept",
         {"x", " Acme  Co ", " Spot ", {}},
         "Acme  Co   Spot: must have at least one mode."},
        {"mode problem",
         {"x", "Acme", "Spot", {good, ModeDef{"Default", 1, {}}}},
         "Acme Spot / Default: At least one attribute is required."},
        {"empty mode name",
         {"x", "Acme", "Spot", {ModeDef{"", 1, {attr("tilt", 1)}}}},
         "Acme Spot / : Missing required attributes: pan"},
    };
    // Compares the whole message, so the label, the mode name and the text from validate_mode all
    // have to match.
    for (const auto& c : cases) EXPECT_EQ(validate_library(c.def), c.message) << c.what;
}

}  // namespace
}  // namespace spotwright::core::fixture_builder
