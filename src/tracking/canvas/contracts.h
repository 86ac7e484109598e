// Small immutable records passed between the canvas's calibration wiring and its QML-facing bridge.
// Each is built with all its fields; fields cannot be assigned afterwards. Records of one kind are
// equal when all fields are, and equal records hash alike (std::hash and qHash).
#pragma once

#include <QHashFunctions>
#include <QPointF>
#include <QString>
#include <cstddef>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace spotwright::tracking::canvas {

// Identifies the feed (zone) that becomes the active calibration target.
struct FeedSelection {
    const QString zone_id;
    friend bool operator==(const FeedSelection&, const FeedSelection&) = default;
};

// The calibration runs in progress; both may run at once.
struct CalibrationMode {
    const bool position_active;
    const bool beam_active;
    friend bool operator==(const CalibrationMode&, const CalibrationMode&) = default;
};

// Point index selected on the active mesh, or -1 for none.
struct MeshPointSelection {
    const int index;
    friend bool operator==(const MeshPointSelection&, const MeshPointSelection&) = default;
};

// Semantic interaction mode for the Home canvas QML layer.
struct CanvasInteractionMode {
    const QString mode;
    friend bool operator==(const CanvasInteractionMode&, const CanvasInteractionMode&) = default;
};

// The interaction mode strings.
namespace interaction_mode {
inline constexpr const char* NONE = "none";
inline constexpr const char* FEED_SELECT_FOR_POSITION = "feed_select_for_position";
inline constexpr const char* POSITION_CALIBRATION = "position_calibration";
inline constexpr const char* MESH_EDIT = "mesh_edit";
inline constexpr const char* FEED_SELECT_FOR_BEAM = "feed_select_for_beam";
inline constexpr const char* BEAM_CALIBRATION = "beam_calibration";
inline constexpr const char* TRACKER_IDLE = "tracker_idle";
inline constexpr const char* MASK_EDIT = "mask_edit";
inline constexpr const char* LAYOUT_EDIT = "layout_edit";
}  // namespace interaction_mode

// Mesh view-model snapshot exposed to the Home canvas QML layer.
struct MeshViewState {
    const std::vector<std::pair<double, double>> points;  // (x, y), compared exactly
    const int selected_index;
    const std::vector<int> calibrated_indices;
    const QString mode;
    friend bool operator==(const MeshViewState&, const MeshViewState&) = default;
};

// Set of zone ids that will remain after the upcoming reload.
struct ZoneReloadIntent {
    const std::set<QString> surviving_zone_ids;
    friend bool operator==(const ZoneReloadIntent&, const ZoneReloadIntent&) = default;
};

std::size_t hash_value(const FeedSelection& record);
std::size_t hash_value(const CalibrationMode& record);
std::size_t hash_value(const MeshPointSelection& record);
std::size_t hash_value(const CanvasInteractionMode& record);
std::size_t hash_value(const MeshViewState& record);
std::size_t hash_value(const ZoneReloadIntent& record);

template <typename Record>
size_t qHash(const Record& record, size_t seed = 0) requires requires {
    hash_value(record);
}
{ return hash_value(record) ^ seed; }

}  // namespace spotwright::tracking::canvas

template <>
struct std::hash<spotwright::tracking::canvas::FeedSelection> {
    std::size_t operator()(const spotwright::tracking::canvas::FeedSelection& r) const noexcept {
        return spotwright::tracking::canvas::hash_value(r);
    }
};
template <>
struct std::hash<spotwright::tracking::canvas::CalibrationMode> {
    std::size_t operator()(const spotwright::tracking::canvas::CalibrationMode& r) const noexcept {
        return spotwright::tracking::canvas::hash_value(r);
    }
};
template <>
struct std::hash<spotwright::tracking::canvas::MeshPointSelection> {
    std::size_t operator()(const spotwright::tracking::canvas::MeshPointSelection& r) const noexcept {
        return spotwright::tracking::canvas::hash_value(r);
    }
};
template <>
struct std::hash<spotwright::tracking::canvas::CanvasInteractionMode> {
    std::size_t operator()(const spotwright::tracking::canvas::CanvasInteractionMode& r) const noexcept {
        return spotwright::tracking::canvas::hash_value(r);
    }
};
template <>
struct std::hash<spotwright::tracking::canvas::MeshViewState> {
    std::size_t operator()(const spotwright::tracking::canvas::MeshViewState& r) const noexcept {
        return spotwright::tracking::canvas::hash_value(r);
    }
};
template <>
struct std::hash<spotwright::tracking::canvas::ZoneReloadIntent> {
    std::size_t operator()(const spotwright::tracking::canvas::ZoneReloadIntent& r) const noexcept {
        return spotwright::tracking::canvas::hash_value(r);
    }
};
