// An overlay runtime for tests that hands every call on as its name and its arguments in QVariants:
// "set_trackers" {names}; "set_tracker_color" {name, [r, g, b]}; "set_tracker_visibility_map"
// {name -> visible}; "set_intensity_masks" {the mask vector}; "reset_active_tracker_rise" {}; the
// others their arguments in order.
#pragma once

#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

#include "core/intensity_masks.h"
#include "tracking/canvas/model.h"

namespace spotwright::test {

// Turns each overlay call into one synchronous call of a single stored function, on the caller's
// thread and before the override returns. Nothing is recorded or queued here, so a test that wants
// a history must keep it in that function, which sees the calls in the order they were made.
class OverlayCalls : public tracking::canvas::OverlayRuntime {
public:
    using Call = std::function<void(const QString& kind, const QVariantList& args)>;

    // The function must not be empty: std::function throws std::bad_function_call when an empty
    // one is called.
    explicit OverlayCalls(Call call) : _call(std::move(call)) {}

    void set_trackers(const QStringList& names) override { _call("set_trackers", {names}); }
    void set_trackers_live(bool active) override { _call("set_trackers_live", {active}); }
    void set_tracker_color(const QString& name, const tracking::canvas::Rgb& rgb) override {
        // The inner list keeps the colour as one argument, so args holds two entries, not four.
        _call("set_tracker_color", {name, QVariantList{rgb[0], rgb[1], rgb[2]}});
    }
    void set_tracker_visibility(const QString& name, bool visible) override {
        _call("set_tracker_visibility", {name, visible});
    }
    void set_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& visibility) override {
        QVariantMap map;
        // insert replaces an earlier value and the map sorts by name: (b, true), (a, false), (b,
        // false) arrives as {a: false, b: false}.
        for (const auto& [name, visible] : visibility) map.insert(name, visible);
        _call("set_tracker_visibility_map", {map});
    }
    void set_tracker_position(const QString& name, double nx, double ny) override {
        _call("set_tracker_position", {name, nx, ny});
    }
    void set_tracker_rise(const QString& name, int value) override {
        _call("set_tracker_rise", {name, value});
    }
    void set_rise_sensitivity(int dmx_per_notch) override { _call("set_rise_sensitivity", {dmx_per_notch}); }
    void set_intensity_masks(const std::vector<core::IntensityMask>& masks) override {
        // The variant holds its own copy of the vector; read it back with value() and the same
        // vector type.
        _call("set_intensity_masks", {QVariant::fromValue(masks)});
    }
    void set_mask_edit(bool active) override { _call("set_mask_edit", {active}); }
    void select_mask(int idx) override { _call("select_mask", {idx}); }
    void reset_active_tracker_rise() override { _call("reset_active_tracker_rise", {}); }

private:
    Call _call;
};

}  // namespace spotwright::test
