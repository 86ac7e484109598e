/*
 * Drives the bridge's XY pad input and checks the pan and tilt values it leaves, in 8-bit and
 * 16-bit fixture modes with coarse and fine stepping. A table runs sequences of movements on a
 * fresh bridge per scenario, since the fraction left by one movement feeds the next. The
 * fixture-based tests cover inversion, sensitivity, input that is not finite, mode switching and
 * fixtures without a usable pan. They share a bridge with fixture 1 loaded in its 8-bit mode, both
 * axes at 100. A fixture is loaded before its values are set, and a test peer reads the pending
 * fractions and factors.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "selected_fixture_test_support.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::selected_fixture;
using ui::qml_shell::SelectedFixtureBridge;
using ui::qml_shell::SelectedFixtureBridgeTestPeer;

// One XY pad movement and what it must leave behind.
struct Step {
    // Movements are fractions of the pad, scaled by the mode: with sensitivity 1, a whole unit is
    // 255 steps in coarse, 256 in 16-bit fine and 32 in 8-bit fine.
    double dx;
    double dy;
    // Absolute values expected after the movement, not differences.
    std::int64_t pan;
    std::int64_t tilt;
    // True expects exactly one stateChanged for the movement, false expects none.
    bool announced;
    const char* key;                  // the remainder to check, or null
    std::optional<double> remainder;  // none: the key holds nothing
};

struct Scenario {
    const char* name;
    const char* mode_name;  // "Default": 16-bit pan and tilt, "Narrow": 8-bit
    bool coarse;
    std::int64_t pan;
    std::int64_t tilt;
    // Run in order on one bridge, so each step starts from the values and remainders of the one
    // before. In the first scenario 0.01 * 255 = 2.55 moves 2 and keeps 0.55; the next gives 3.1,
    // moves 3 and keeps 0.1.
    std::vector<Step> steps;
};

// Some rows pin down less obvious arithmetic. In 16-bit fine, 2.5 moves 2 and 3.5 moves 4, so
// halves go to the even number. In 16-bit coarse, 1.02 moves one high byte: 4779 + 256 = 5035,
// with the low byte still 171. At the top, 0.765 + 0.765 = 1.53 still spends its whole step
// although the value cannot rise, leaving 0.53. The sum -2.7 moves -2 and keeps -0.7, where
// rounding down would move -3.
TEST(SelectedFixtureXY, PadMovementsStepAndCarryFractions) {
    const std::vector<Scenario> scenarios = {
        {"8-bit coarse carries the rest",
         "Narrow",
         true,
         100,
         100,
         {{0.01, 0, 102, 100, true, "pan_xy", 0.55}, {0.01, 0, 105, 100, true, "pan_xy", 0.1}}},
        {"8-bit fine moves on the fourth",
         "Narrow",
         false,
         100,
         100,
         {{0, 0.01, 100, 100, false, "tilt_xy", 0.32},
          {0, 0.01, 100, 100, false, "tilt_xy", 0.64},
          {0, 0.01, 100, 100, false, "tilt_xy", 0.96},
          {0, 0.01, 100, 101, true, "tilt_xy", 0.28}}},
        {"16-bit fine rounds per movement and keeps nothing",
         "Default",
         false,
         30000,
         30000,
         {{0.001, 0, 30000, 30000, false, "pan_xy", std::nullopt},
          {0.001, 0, 30000, 30000, false, "pan_xy", std::nullopt},
          {0.002, 0, 30001, 30000, true, "pan_xy", std::nullopt},
          {2.5 / 256, 0, 30003, 30000, true, nullptr, std::nullopt},
          {3.5 / 256, 0, 30007, 30000, true, nullptr, std::nullopt}}},
        {"16-bit coarse moves the high byte and keeps the low",
         "Default",
         true,
         4779,
         30000,
         {{0.004, 0, 5035, 30000, true, "pan_xy_coarse", 0.02}}},
        {"16-bit coarse at the top builds nothing up",
         "Default",
         true,
         30000,
         65535,
         {{0, 0.003, 30000, 65535, false, "tilt_xy_coarse", 0.765},
          {0, 0.003, 30000, 65535, false, "tilt_xy_coarse", 0.53},
          {0, 0.003, 30000, 65535, false, "tilt_xy_coarse", 0.295}}},
        {"a negative sum truncates toward zero",
         "Narrow",
         true,
         100,
         100,
         {{-2.7 / 255, 0, 98, 100, true, "pan_xy", -0.7}}},
        {"8-bit at 0 pushed lower", "Narrow", true, 0, 0, {{-0.1, -0.1, 0, 0, false, nullptr, std::nullopt}}},
        {"a tilt-only change announces once",
         "Narrow",
         true,
         100,
         100,
         {{0, 0.1, 100, 125, true, nullptr, {}}}},
    };
    const auto catalog = std::make_shared<FixtureCatalog>(catalog_of({spot_type()}));
    for (const Scenario& s : scenarios) {
        SelectedFixtureBridge bridge(nullptr, provider_of(catalog));
        SelectedFixtureBridgeTestPeer peer(bridge);
        bridge.load_fixture(patch_row("1", "spot", s.mode_name));
        // Set after the load, because loading a fixture brings in the mode remembered for it.
        bridge.setXyModeCoarse(s.coarse);
        bridge.update_attr_display("pan", s.pan);
        bridge.update_attr_display("tilt", s.tilt);
        QSignalSpy state(&bridge, &SelectedFixtureBridge::stateChanged);
        int n = 0;
        for (const Step& step : s.steps) {
            const std::string at = std::string(s.name) + ", step " + std::to_string(++n);
            // Cleared per step, so that the count below belongs to this movement alone.
            state.clear();
            bridge.onXYDelta(step.dx, step.dy);
            EXPECT_EQ(bridge.get_attr_value("pan"), step.pan) << at;
            EXPECT_EQ(bridge.get_attr_value("tilt"), step.tilt) << at;
            // The model row is checked beside the bridge's own value, as the two must not drift
            // apart.
            EXPECT_EQ(bridge.std_model().get_row("pan")->value, step.pan) << at;
            EXPECT_EQ(bridge.std_model().get_row("tilt")->value, step.tilt) << at;
            EXPECT_EQ(state.count(), step.announced ? 1 : 0) << at;
            if (!step.key) continue;
            const std::optional<double> remainder = peer.pending(step.key);
            // With presence equal on both sides, testing one of them is enough before both are
            // dereferenced below.
            ASSERT_EQ(remainder.has_value(), step.remainder.has_value()) << at;
            if (remainder) {
                // Sums such as 2.55 + 0.55 are not exact in binary, hence a tolerance.
                EXPECT_NEAR(*remainder, *step.remainder, 1e-9) << at;
            }
        }
    }
}

class SelectedFixtureXYTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.load_fixture(patch_row("1", "spot", "Narrow"));
        bridge.update_attr_display("pan", 100);
        bridge.update_attr_display("tilt", 100);
    }
    // The declaration order matters: the bridge's provider takes the catalog and the peer takes
    // the bridge, so each must be constructed before the next.
    std::shared_ptr<FixtureCatalog> catalog = std::make_shared<FixtureCatalog>(catalog_of(
        {spot_type(),
         one_mode_type("tilt_only", R"([{"attr": "tilt", "coarse": 1}, {"attr": "pan", "coarse": null}])")}));
    SelectedFixtureBridge bridge{nullptr, provider_of(catalog)};
    SelectedFixtureBridgeTestPeer peer{bridge};
};

// Coarse 0.1 is 25.5, so 25 whole steps: the inverted pan goes down to 75 while tilt goes up to
// 125.
TEST_F(SelectedFixtureXYTest, InvertReversesThePadAxis) {
    bridge.onInvertToggled("pan", true);
    bridge.onXYDelta(0.1, 0.1);
    EXPECT_EQ(bridge.get_attr_value("pan"), 75);
    EXPECT_EQ(bridge.get_attr_value("tilt"), 125);
}

// The fine factor multiplies the 8-bit fine scale: 0.5 * 32 * 2.0 = 32, so pan goes from 100 to
// 132. After the NaN the coarse factor must still read 0.1.
TEST_F(SelectedFixtureXYTest, SensitivityIsRaisedToATenthAndScalesTheMode) {
    bridge.set_xy_sensitivity(0.05, 2.0);
    EXPECT_DOUBLE_EQ(peer.coarse_sensitivity(), 0.1);
    EXPECT_DOUBLE_EQ(peer.fine_sensitivity(), 2.0);
    bridge.setXyModeCoarse(false);
    bridge.onXYDelta(0.5, 0);
    EXPECT_EQ(bridge.get_attr_value("pan"), 132);
    bridge.set_xy_sensitivity(std::nan(""), 1.0);
    EXPECT_DOUBLE_EQ(peer.coarse_sensitivity(), 0.1);
}

TEST_F(SelectedFixtureXYTest, InputThatIsNotFiniteDoesNothing) {
    bridge.onXYDelta(0.001, 0);  // leaves a remainder behind
    const double before = *peer.pending("pan_xy");
    QSignalSpy state(&bridge, &SelectedFixtureBridge::stateChanged);
    const double inf = std::numeric_limits<double>::infinity();
    // One bad axis drops the whole movement: in the first pair the tilt part, 0.1, would otherwise
    // give 125. The first pair names its type because bare braces give the loop nothing to deduce
    // from.
    for (const auto& [dx, dy] : {std::pair{std::nan(""), 0.1}, {0.1, inf}, {-inf, -inf}})
        bridge.onXYDelta(dx, dy);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(bridge.get_attr_value("pan"), 100);
    EXPECT_EQ(bridge.get_attr_value("tilt"), 100);
    EXPECT_DOUBLE_EQ(*peer.pending("pan_xy"), before);

    bridge.set_xy_sensitivity(inf, inf);  // a factor without bound cannot make a step count either
    bridge.onXYDelta(0.5, 0.5);
    EXPECT_EQ(state.count(), 0);
    bridge.set_xy_sensitivity(1e300, 1.0);  // huge but finite: the range bounds it
    bridge.onXYDelta(0.5, -0.5);
    EXPECT_EQ(bridge.get_attr_value("pan"), 255);
    EXPECT_EQ(bridge.get_attr_value("tilt"), 0);
}

TEST_F(SelectedFixtureXYTest, ModeSwitchClearsRemaindersAndIsRememberedPerFixture) {
    bridge.onXYDelta(0.001, 0.001);
    // One remainder per axis: 0.001 * 255 = 0.255 is below a whole step.
    ASSERT_EQ(peer.pending_count(), 2u);
    std::vector<std::string> order;
    QObject::connect(&bridge, &SelectedFixtureBridge::_xyModeChanged, [&] { order.push_back("xyMode"); });
    QObject::connect(&bridge, &SelectedFixtureBridge::stateChanged, [&] { order.push_back("state"); });
    bridge.setXyModeCoarse(true);  // unchanged: nothing at all
    EXPECT_EQ(peer.pending_count(), 2u);
    EXPECT_TRUE(order.empty());
    bridge.setXyModeCoarse(false);
    EXPECT_EQ(order, (std::vector<std::string>{"xyMode", "state"}));
    EXPECT_EQ(peer.pending_count(), 0u);
    EXPECT_EQ((*bridge.state_map().find("1"))->xy_mode, "fine");

    bridge.load_fixture(patch_row("2", "spot", "Narrow"));
    EXPECT_TRUE(bridge.xyModeCoarse());  // never switched: coarse
    bridge.load_fixture(patch_row("1", "spot", "Narrow"));
    EXPECT_FALSE(bridge.xyModeCoarse());

    // With a null row no fixture is loaded, but the fine mode of fixture 1 stays in force, so the
    // switch to coarse is a real change and is announced. It must neither alter fixture 1's record
    // nor create one under an empty id.
    bridge.load_fixture(Json());
    order.clear();
    bridge.setXyModeCoarse(true);
    EXPECT_EQ(order, (std::vector<std::string>{"xyMode", "state"}));
    EXPECT_EQ((*bridge.state_map().find("1"))->xy_mode, "fine");
    EXPECT_FALSE(bridge.state_map().contains(""));
}

// The type has a tilt channel but a null pan channel. The pad needs both axes, so even tilt stays
// at 0.
TEST_F(SelectedFixtureXYTest, APadWithoutPanOrTiltDoesNothing) {
    bridge.load_fixture(patch_row("3", "tilt_only"));
    QSignalSpy state(&bridge, &SelectedFixtureBridge::stateChanged);
    bridge.onXYDelta(0.5, 0.5);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(bridge.get_attr_value("tilt"), 0);
    bridge.load_fixture(Json());
    bridge.onXYDelta(0.5, 0.5);
    EXPECT_EQ(state.count(), 0);
}

}  // namespace
