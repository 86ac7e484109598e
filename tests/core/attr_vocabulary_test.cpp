#include "core/fixtures/attr_vocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/fixtures/fixture_builder.h"

namespace spotwright::core {
namespace {

using Names = std::vector<std::string_view>;

// Each role gives its reader exactly the list that reader showed before the vocabulary: the
// network page's show-mode ticks (iris ahead of focus, then the shutter), the beam values the beam
// calibration follows, the mapping targets of a patched fixture and the panel's standard sliders.
TEST(AttrVocabulary, EachRoleHoldsItsMembersInItsOrder) {
    const struct {
        AttrRole role;
        const char* reader;
        Names members;
    } cases[] = {
        {AttrRole::ShowModeCandidate,
         "network page",
         {"intensity", "pan", "tilt", "zoom", "iris", "focus", "shutter"}},
        {AttrRole::Beam, "beam calibration", {"zoom", "focus", "iris"}},
        {AttrRole::MappingTarget, "mapping targets", {"intensity", "pan", "tilt", "zoom", "focus", "iris"}},
        {AttrRole::PanelRow, "selected-fixture panel", {"intensity", "pan", "tilt", "zoom", "focus", "iris"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attrs_with_role(c.role), c.members) << c.reader;
        for (const VocabularyAttr& attr : ATTR_VOCABULARY) {
            const bool member = std::find(c.members.begin(), c.members.end(), attr.name) != c.members.end();
            EXPECT_EQ(attr_has_role(attr.name, c.role), member) << c.reader << ": " << attr.name;
        }
    }
}

// A role is asked of a name exactly as given: its readers normalise first, and a name outside the
// vocabulary has no role.
TEST(AttrVocabulary, RolesAreAskedOfExactNames) {
    for (const std::string_view name : {"Pan", " pan", "PAN", "", "gobo1", "pan_offset"})
        EXPECT_FALSE(attr_has_role(name, AttrRole::PanelRow)) << "'" << name << "'";
    EXPECT_FALSE(attr_has_role("shutter", AttrRole::MappingTarget));
    EXPECT_TRUE(attr_has_role("shutter", AttrRole::ShowModeCandidate));
}

// The fixture type editor offers the whole vocabulary, in its order.
TEST(AttrVocabulary, EditorPresetsAreTheVocabularyInOrder) {
    const Names expected = {"intensity", "pan",   "tilt",   "zoom",   "focus",       "iris",    "shutter",
                            "frost",     "red",   "green",  "blue",   "white",       "amber",   "lime",
                            "uv",        "cto",   "ctb",    "ctc",    "cyan",        "magenta", "yellow",
                            "gobo1",     "gobo2", "prism1", "prism2", "color_wheel", "function"};
    EXPECT_EQ(Names(fixture_builder::PRESET_ATTR_NAMES.begin(), fixture_builder::PRESET_ATTR_NAMES.end()),
              expected);
}

}  // namespace
}  // namespace spotwright::core
