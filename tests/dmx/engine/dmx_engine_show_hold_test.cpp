// Live in standalone the program changes only the allowed attributes of the fixtures it drives:
// going live changes no channel on the wire, every other channel holds what it carried (the value
// the fixture had, never 0), an idle or released fixture keeps what it last showed, the panic
// release freezes the output, and a console that goes while merging leaves its values held.
#include <gtest/gtest.h>

#include "runtime_test_support.h"

namespace spotwright::dmx::engine::testing {
namespace {

// 16-bit pan (1, 2) and tilt (3, 4), intensity (5), shutter (6), zoom (7).
const char* HEAD = R"([
    {"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4},
    {"attr": "intensity", "coarse": 5}, {"attr": "shutter", "coarse": 6}, {"attr": "zoom", "coarse": 7}])";
constexpr int DRIVEN_AT = 1;  // fixture "1", tracked
constexpr int IDLE_AT = 21;   // fixture "2", nobody's

// Controls as the home page keeps them: every attribute with a value, the type's defaults included
// (shutter 255 is open).
std::string controls(int pan, int tilt, int intensity, int shutter, int zoom, int idle_zoom = 30) {
    const auto attrs = [](int p, int t, int i, int s, int z) {
        return R"({"attrs": {"pan": {"value": )" + std::to_string(p) + R"(}, "tilt": {"value": )" +
               std::to_string(t) + R"(}, "intensity": {"value": )" + std::to_string(i) +
               R"(}, "shutter": {"value": )" + std::to_string(s) + R"(}, "zoom": {"value": )" +
               std::to_string(z) + "}}}";
    };
    return R"({"1": )" + attrs(pan, tilt, intensity, shutter, zoom) + R"(, "2": )" +
           attrs(5000, 6000, 180, 255, idle_zoom) + "}";
}

// The bytes of one fixture's attributes at its first channel.
void put(DmxFrame& frame, int at, const std::map<std::string, int>& values) {
    const int start = at - 1;
    for (const auto& [attr, value] : values) {
        if (attr == "pan" || attr == "tilt") {
            const int coarse = start + (attr == "pan" ? 0 : 2);
            frame[coarse] = static_cast<std::uint8_t>(value >> 8);
            frame[coarse + 1] = static_cast<std::uint8_t>(value & 0xFF);
        } else {
            const int offset = attr == "intensity" ? 4 : attr == "shutter" ? 5 : 6;
            frame[start + offset] = static_cast<std::uint8_t>(value);
        }
    }
}

class ShowHold : public ::testing::Test {
protected:
    ShowHold() {
        engine.set_network_cfg(network_of({out_row("artnet", 1, 1)}));
        engine.set_patch(
            PatchPlan::from_json(patch_of({patched("1", 1, DRIVEN_AT), patched("2", 1, IDLE_AT)})));
        set_controls(controls(10000, 20000, 200, 255, 40));
        engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
    }
    void set_controls(const std::string& record) {
        engine.set_fixture_controls(FixtureControlsInput::from_json(J(record)));
    }
    void go_live(const std::string& allowed, const char* mode = "standalone") {
        engine.set_show_mode(ShowModeInput::from_json(J(std::string(R"({"enabled": true, "mode": ")") + mode +
                                                        R"(", "allowed_attrs": )" + allowed + "}")));
    }
    // What the next pass puts on the wire: the standalone tick, or in merge mode the flush of a
    // change to universe 1. A tick after no change hands nothing over: the sender goes on sending
    // the frame it holds.
    DmxFrame sent() {
        SenderRecord& sender = *transports->open_senders().at(0);
        sender.sends.clear();
        if (engine._is_merge_mode()) {
            engine.scheduler().mark(std::set<int>{1});
            engine.scheduler().flush();
        } else {
            engine.scheduler().tick();
        }
        EXPECT_LE(sender.sends.size(), 1u);
        if (!sender.sends.empty()) _on_the_wire = sender.sends.back().second;
        return _on_the_wire;
    }
    DmxFrame _on_the_wire{};

    std::shared_ptr<FakeTransports> transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine{transports, catalog_with_mode(HEAD)};
};

TEST_F(ShowHold, GoingLiveChangesNoChannelAndOnlyTheDrivenAttributesMoveAfter) {
    struct Case {
        const char* allowed;
        std::map<std::string, int> driven;  // fixture 1's new values that reach the wire
    };
    const Case cases[] = {
        {"[]", {}},
        {R"(["pan", "tilt", "intensity"])", {{"pan", 40000}, {"tilt", 1000}, {"intensity", 50}}},
        {R"(["intensity", "pan", "tilt", "zoom", "iris", "focus", "shutter"])",
         {{"pan", 40000}, {"tilt", 1000}, {"intensity", 50}, {"shutter", 0}, {"zoom", 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        engine.set_show_mode(ShowModeInput{});
        set_controls(controls(10000, 20000, 200, 255, 40));
        const DmxFrame before = sent();
        EXPECT_EQ(before[DRIVEN_AT + 4], 255) << "the shutter is open before going live";

        go_live(c.allowed);
        EXPECT_EQ(sent(), before) << "a channel changed at go-live";

        // The trackers and the panels move every control of both fixtures.
        set_controls(controls(40000, 1000, 50, 0, 9, 99));
        DmxFrame expected = before;
        put(expected, DRIVEN_AT, c.driven);
        EXPECT_EQ(nonzero(sent()), nonzero(expected));
    }
}

TEST_F(ShowHold, IdleAndReleasedFixturesKeepWhatTheyLastShowedAndPanicFreezesTheOutput) {
    go_live(R"(["pan", "tilt", "intensity"])");
    set_controls(controls(40000, 1000, 50, 0, 9));
    const DmxFrame driven = sent();

    // The tracker lets go of fixture 1: it stays where it was driven to, lit.
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J("{}")));
    set_controls(controls(123, 456, 7, 0, 9));
    EXPECT_EQ(sent(), driven);

    // Panic while driving: every channel stays as it is, whatever the controls do meanwhile.
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
    EXPECT_EQ(nonzero(sent()), [&] {
        DmxFrame frame = driven;
        put(frame, DRIVEN_AT, {{"pan", 123}, {"tilt", 456}, {"intensity", 7}});
        return nonzero(frame);
    }());
    const DmxFrame at_panic = sent();
    engine.set_release_control(true);
    set_controls(controls(60000, 60000, 255, 0, 9));
    EXPECT_EQ(sent(), at_panic);
    engine.set_release_control(false);
    DmxFrame resumed = at_panic;
    put(resumed, DRIVEN_AT, {{"pan", 60000}, {"tilt", 60000}, {"intensity", 255}});
    EXPECT_EQ(nonzero(sent()), nonzero(resumed));

    // Leaving show mode: the program drives every attribute from its control again.
    engine.set_show_mode(ShowModeInput{});
    DmxFrame outside = resumed;
    put(outside, DRIVEN_AT, {{"shutter", 0}, {"zoom", 9}});
    EXPECT_EQ(nonzero(sent()), nonzero(outside));
}

// Merging, the console's rows go while live: the channels hold what the merge put out last.
TEST_F(ShowHold, AConsoleThatGoesWhileMergingLeavesItsValuesHeld) {
    engine.set_network_cfg(network_of({out_row("artnet", 1, 1), in_row("artnet", 1, 7)}));
    go_live(R"(["pan", "tilt"])", "merge");
    DmxFrame desk = frame_with({{DRIVEN_AT + 3, 0x44}, {DRIVEN_AT + 4, 222}, {IDLE_AT + 5, 17}, {300, 9}});
    transports->open_receivers().at(0)->frames = {{7, desk}};
    const DmxFrame merged = sent();
    DmxFrame expected = desk;
    put(expected, DRIVEN_AT, {{"pan", 10000}, {"tilt", 20000}});
    ASSERT_EQ(nonzero(merged), nonzero(expected));

    engine.set_network_cfg(network_of({out_row("artnet", 1, 1)}));
    set_controls(controls(40000, 1000, 50, 0, 9));
    expected = merged;
    put(expected, DRIVEN_AT, {{"pan", 40000}, {"tilt", 1000}});
    EXPECT_EQ(nonzero(sent()), nonzero(expected));
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
