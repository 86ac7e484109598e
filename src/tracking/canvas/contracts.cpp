/*
 * Computes the hashes of the canvas records, which std::hash and qHash both take from here. Each
 * overload starts from a number of its own and folds in its fields in declaration order.
 */
#include "tracking/canvas/contracts.h"

#include <QHash>

namespace spotwright::tracking::canvas {

namespace {

std::size_t combine(std::size_t seed, std::size_t value) {
    // The shifted seed makes order count, so a position run alone and a beam run alone do not
    // simply cancel to one hash.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t text_hash(const QString& text) {
    return ::qHash(text);
}

}  // namespace

std::size_t hash_value(const FeedSelection& record) {
    return combine(1, text_hash(record.zone_id));
}

std::size_t hash_value(const CalibrationMode& record) {
    return combine(combine(2, record.position_active ? 1 : 0), record.beam_active ? 1 : 0);
}

std::size_t hash_value(const MeshPointSelection& record) {
    return combine(3, std::hash<int>{}(record.index));
}

std::size_t hash_value(const CanvasInteractionMode& record) {
    return combine(4, text_hash(record.mode));
}

std::size_t hash_value(const MeshViewState& record) {
    std::size_t seed = 5;
    for (const auto& [x, y] : record.points) {
        seed = combine(seed, std::hash<double>{}(x));
        seed = combine(seed, std::hash<double>{}(y));
    }
    seed = combine(seed, std::hash<int>{}(record.selected_index));
    for (int index : record.calibrated_indices) seed = combine(seed, std::hash<int>{}(index));
    return combine(seed, text_hash(record.mode));
}

std::size_t hash_value(const ZoneReloadIntent& record) {
    std::size_t seed = 6;
    // A std::set is walked in sorted order, so equal sets hash alike however they were filled.
    for (const QString& zone_id : record.surviving_zone_ids) seed = combine(seed, text_hash(zone_id));
    return seed;
}

}  // namespace spotwright::tracking::canvas
