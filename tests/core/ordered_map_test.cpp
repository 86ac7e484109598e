// The ordered map's revision: a new one for every change of its keys and none for a change of a
// value, kept by a copy, so that one revision means one sequence of keys.
#include "core/ordered_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace spotwright::core {
namespace {

using Map = OrderedMap<std::string, int>;

Map sample() {
    Map map;
    map.set("pan", 1);
    map.set("tilt", 2);
    return map;
}

TEST(OrderedMapRevision, ChangesWithTheKeysOnlyAndACopyKeepsIt) {
    struct Step {
        const char* name;
        std::function<void(Map&)> step;
        bool keys_change;
    };
    const Step steps[] = {
        {"value set", [](Map& m) { m.set("pan", 7); }, false},
        {"value written in place", [](Map& m) { *m.find("tilt") = 9; }, false},
        {"existing key by []", [](Map& m) { m["pan"] = 3; }, false},
        {"key added", [](Map& m) { m.set("zoom", 0); }, true},
        {"key added by []", [](Map& m) { m["iris"]; }, true},
        {"key erased", [](Map& m) { m.erase("pan"); }, true},
        {"absent key erased", [](Map& m) { m.erase("gobo"); }, false},
        {"renamed with the same count",
         [](Map& m) {
             m.erase("tilt");
             m.set("zoom", 2);
         },
         true},
        {"cleared", [](Map& m) { m.clear(); }, true},
    };
    for (const Step& s : steps) {
        Map map = sample();
        const Map copy = map;
        EXPECT_EQ(copy.revision(), map.revision()) << s.name;
        s.step(map);
        EXPECT_EQ(map.revision() != copy.revision(), s.keys_change) << s.name;
    }

    // Two maps built alike are still two sequences of keys, and a moved-from map holds none.
    Map moved_from = sample();
    EXPECT_NE(moved_from.revision(), sample().revision());
    const std::uint64_t revision = moved_from.revision();
    const Map moved_to = std::move(moved_from);
    EXPECT_EQ(moved_to.revision(), revision);
    EXPECT_TRUE(moved_from.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_NE(moved_from.revision(), revision);
}

}  // namespace
}  // namespace spotwright::core
