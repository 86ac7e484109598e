/*
 * Compares attribute_label's result with the wording expected for each id: separators become
 * spaces, a trailing digit is split off, CTC, UV and CMY are capitalised, and "__" and "" come
 * back unchanged.
 */
#include "core/fixtures/attribute_label.h"

#include <gtest/gtest.h>

namespace spotwright::core {
namespace {

TEST(AttributeLabel, IdsReadAsTheOperatorsWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"color_wheel", "Colour wheel"},
        {"gobo1", "Gobo 1"},
        {"gobo_rot", "Gobo rotation"},
        {"ctc", "CTC"},
        {"intensity", "Intensity"},
        {"prism2", "Prism 2"},
        {"Zoom", "Zoom"},
        {"uv", "UV"},
        {"cmy-cyan", "CMY cyan"},
        {"__", "__"},
        {"", ""},
    };
    for (const auto& [id, label] : cases) EXPECT_EQ(attribute_label(id), label) << id;
}

}  // namespace
}  // namespace spotwright::core
